import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { CodeBlock } from '../../components/code-block';
import { errorMessage } from '../../lib/error-message';
import { callEndpoint } from '../../lib/gateway';
import type { CallResult, Endpoint } from '../../lib/gateway-types';
import { useRequest } from '../../lib/use-request';
import { bodyText, statusLine } from './call-result-text';
import { placeholderOf, seededValues, sendBlocker } from './send-check';

export interface TryOutPanelProps {
  slug: string;
  ep: Endpoint;
  apiKey: string;
}

const releaseImage = (result: CallResult | null) => {
  if (result?.imageUrl !== undefined) URL.revokeObjectURL(result.imageUrl);
};

/** The trial-request form of one endpoint and the answer of its last request. */
export function TryOutPanel({ slug, ep, apiKey }: TryOutPanelProps) {
  const [values, setValues] = useState(() => seededValues(ep.params));
  const [result, setResult] = useState<CallResult | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  // A panel that is discarded while its request is out drops the answer.
  const request = useRequest('latest');

  // The image a result holds is released when the result is replaced or the panel goes.
  const shownResult = useRef<CallResult | null>(null);
  useEffect(() => {
    const previous = shownResult.current;
    shownResult.current = result;
    if (previous !== result) releaseImage(previous);
  }, [result]);
  useEffect(() => () => releaseImage(shownResult.current), []);

  const send = () => {
    const blocker = sendBlocker(apiKey, ep.params, values);
    if (blocker !== '') {
      setMessage(blocker);
      return;
    }
    setMessage('');
    setBusy(true);
    setResult(null);
    request(() => callEndpoint(slug, ep.operationId, values, apiKey), {
      onValue: (answer) => {
        setResult(answer);
        setBusy(false);
      },
      onFailure: (failure) => {
        setMessage(errorMessage(failure));
        setBusy(false);
      },
      onDropped: (answer) => releaseImage(answer),
    });
  };

  const setValue = (name: string, value: string) =>
    setValues((current) => new Map(current).set(name, value));

  return (
    <div class="mt-3 flex flex-col gap-3 border-t border-grid pt-3">
      {ep.params.map((param) => {
        const id = `param-${ep.operationId}-${param.name}`;
        return (
          <div key={param.name}>
            <label for={id} class="mb-1 block text-[11px] text-muted">
              {param.name}
              {param.required === true && <span class="text-primary">*</span>}{' '}
              <span class="not-italic opacity-50">{param.in}</span>
            </label>
            <input
              id={id}
              type="text"
              class="field"
              value={values.get(param.name) ?? ''}
              placeholder={placeholderOf(param)}
              onInput={(event) => setValue(param.name, event.currentTarget.value)}
              // Only the button sends; Enter in a field does nothing.
              onKeyDown={(event) => {
                if (event.key === 'Enter') event.preventDefault();
              }}
            />
          </div>
        );
      })}
      <div class="flex items-center gap-3">
        <button type="button" class="btn-primary" disabled={busy} onClick={send}>
          {busy ? 'Sending…' : 'Send request'}
        </button>
        {message !== '' && (
          <span role="alert" class="text-xs text-danger">
            {message}
          </span>
        )}
      </div>
      {result !== null && <ResultView result={result} />}
    </div>
  );
}

function ResultView({ result }: { result: CallResult }) {
  // Typing in the form re-renders the panel; the body is formatted once per result.
  const body = useMemo(() => (result.text === undefined ? '' : bodyText(result.text)), [result]);
  return (
    <div>
      <p class={`mb-1 font-mono text-xs ${result.status < 400 ? 'text-ok' : 'text-danger'}`}>{statusLine(result)}</p>
      {result.imageUrl !== undefined ? (
        <img src={result.imageUrl} alt="The answer's image" class="max-w-full rounded-lg border border-grid" />
      ) : (
        <CodeBlock kind="response" label="The answer's body" text={body} />
      )}
    </div>
  );
}
