import { useEffect, useRef, useState } from 'preact/hooks';
import { websiteUrl } from '../../lib/config';
import { errorMessage } from '../../lib/error-message';
import { addToClaude, deleteKey, openUrl, setKey } from '../../lib/native';
import { useRequest } from '../../lib/use-request';

export interface SettingsPageProps {
  apiKey: string;
  onKeyChange: (key: string) => void;
}

/** The start that the gateway gives every live key. */
const LIVE_KEY_PREFIX = 'kvx_live_';
const SAVED_FOR_MS = 1400;

/** An error object's own message, or the fallback (native failures are plain strings). */
function failureText(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message !== '' ? failure.message : fallback;
}

/** The Korvex key (save, clear, get one) and the registration with Claude Desktop. */
export function SettingsPage({ apiKey, onKeyChange }: SettingsPageProps) {
  // Taken once: the input does not follow later changes of the shell's key.
  const [typed, setTyped] = useState(apiKey);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState('');
  const [assistantResult, setAssistantResult] = useState('');
  const request = useRequest('every');

  const timers = useRef<number[]>([]);
  useEffect(() => () => timers.current.forEach((timer) => clearTimeout(timer)), []);

  const save = () => {
    setError('');
    const key = typed.trim();
    const stored = setKey(key);
    // The shell's key follows the store even when the answer comes after the page was left.
    stored.then(() => onKeyChange(key), () => {});
    request(() => stored, {
      onValue: () => {
        setSaved(true);
        // Each save has its own timer; a later save does not postpone an earlier one.
        timers.current.push(window.setTimeout(() => setSaved(false), SAVED_FOR_MS));
      },
      onFailure: (failure) => setError(failureText(failure, 'Failed to save key')),
    });
  };

  const clear = () => {
    setError('');
    const cleared = deleteKey();
    cleared.then(() => onKeyChange(''), () => {});
    request(() => cleared, {
      onValue: () => setTyped(''),
      onFailure: (failure) => setError(failureText(failure, 'Failed to clear key')),
    });
  };

  const addAssistant = () => {
    const key = typed.trim() || apiKey;
    // The last result stays on show until this attempt ends.
    request(() => addToClaude(key), {
      onValue: setAssistantResult,
      onFailure: (failure) => setAssistantResult(errorMessage(failure)),
    });
  };

  const getKey = () => {
    openUrl(`${websiteUrl}/dashboard`).catch(() => {});
  };

  return (
    <section class="mx-auto max-w-2xl animate-fadeup p-6">
      <h1 class="font-display text-2xl tracking-tight">Settings</h1>
      <p class="text-sm text-muted">Your key is stored in the OS keychain, never in a plain file.</p>
      <div class="card mt-5 flex flex-col gap-3 p-5">
        <label for="korvex-key" class="text-sm font-medium">
          Korvex key
        </label>
        <input
          id="korvex-key"
          type="password"
          autocomplete="off"
          spellcheck={false}
          class="field font-mono"
          placeholder={`${LIVE_KEY_PREFIX}…`}
          value={typed}
          onInput={(event) => setTyped(event.currentTarget.value)}
        />
        <div class="flex flex-wrap gap-2">
          <button type="button" class="btn-primary" onClick={save}>
            {saved ? 'Saved ✓' : 'Save key'}
          </button>
          {apiKey !== '' && (
            <button type="button" class="btn-ghost" onClick={clear}>
              Clear
            </button>
          )}
          <button type="button" class="btn-ghost text-primary" onClick={getKey}>
            Get a key →
          </button>
        </div>
        {error !== '' && (
          <p role="alert" class="text-xs text-[#f87171]">
            {error}
          </p>
        )}
      </div>
      <div class="card mt-4 flex flex-col gap-3 p-5">
        <h2 class="text-sm font-medium">AI assistants (MCP)</h2>
        <p class="text-sm text-muted">
          Add the KorvexLine MCP server to Claude Desktop so your AI can browse and call every API - using this key, never
          exposing it.
        </p>
        <div>
          <button type="button" class="btn-ghost border border-grid" onClick={addAssistant}>
            Add to Claude Desktop
          </button>
        </div>
        {assistantResult !== '' && (
          <p role="status" class="text-xs text-ok">
            {assistantResult}
          </p>
        )}
      </div>
      <p class="mt-6 text-center text-[11px] text-muted">KorvexLine Desktop · {new URL(websiteUrl).hostname}</p>
    </section>
  );
}
