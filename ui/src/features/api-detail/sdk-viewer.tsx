import { useEffect, useRef, useState } from 'preact/hooks';
import { Chip } from '../../components/chip';
import { CodeBlock } from '../../components/code-block';
import { errorMessage } from '../../lib/error-message';
import { sdk } from '../../lib/gateway';
import { useRequest } from '../../lib/use-request';
import { snippetText } from './snippet-text';

export const SDK_LANGUAGES = ['typescript', 'python', 'rust', 'go'] as const;
type Language = (typeof SDK_LANGUAGES)[number];

const COPIED_FOR_MS = 1200;

export interface SdkViewerProps {
  slug: string;
}

/** Ready-made client code for the API in one of four languages, with a copy button. */
export function SdkViewer({ slug }: SdkViewerProps) {
  const [language, setLanguage] = useState<Language>('typescript');
  const [text, setText] = useState('');
  const [copied, setCopied] = useState(false);
  // A late answer for an earlier language must never replace the current one.
  const request = useRequest('latest');

  useEffect(() => {
    setText('');
    // A payload that cannot be reduced fails like a request.
    request(() => sdk(slug, language).then(snippetText), {
      onValue: setText,
      onFailure: (failure) => setText(`// ${errorMessage(failure)}`),
    });
  }, [slug, language, request]);

  // Each press starts its own timer, and whichever runs out first shows "Copy" again.
  const timers = useRef<number[]>([]);
  useEffect(() => () => timers.current.forEach((timer) => clearTimeout(timer)), []);
  const copy = () => {
    // Not awaited: a refused write is not reported.
    void navigator.clipboard?.writeText(text).catch(() => {});
    setCopied(true);
    timers.current.push(window.setTimeout(() => setCopied(false), COPIED_FOR_MS));
  };

  return (
    <div class="card p-4">
      <div class="mb-3 flex items-center justify-between">
        <div role="group" aria-label="Language" class="flex gap-1">
          {SDK_LANGUAGES.map((word) => (
            <Chip key={word} selected={language === word} onPress={() => setLanguage(word)}>
              {word}
            </Chip>
          ))}
        </div>
        <button type="button" class="btn-ghost text-xs" onClick={copy}>
          {copied ? 'Copied' : 'Copy'}
        </button>
      </div>
      <CodeBlock kind="snippet" label="Client code" text={text === '' ? 'Loading SDK…' : text} />
    </div>
  );
}
