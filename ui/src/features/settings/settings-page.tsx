import { useEffect, useRef, useState } from 'preact/hooks';
import { deleteKey, setKey } from '../../lib/native';

export interface SettingsPageProps {
  apiKey: string;
  onKeyChange: (key: string) => void;
}

/** Stand-in settings until the full page lands: saves and clears the key in the secret store. */
export function SettingsPage({ apiKey, onKeyChange }: SettingsPageProps) {
  const [typed, setTyped] = useState(apiKey);
  const [error, setError] = useState('');
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  // The shell's key follows the store even when the answer comes after the page was left.
  const save = () => {
    setError('');
    const key = typed.trim();
    setKey(key).then(
      () => onKeyChange(key),
      () => {
        if (alive.current) setError('Failed to save key');
      },
    );
  };

  const clear = () => {
    setError('');
    deleteKey().then(
      () => {
        if (alive.current) setTyped('');
        onKeyChange('');
      },
      () => {
        if (alive.current) setError('Failed to clear key');
      },
    );
  };

  return (
    <section class="mx-auto max-w-2xl animate-fadeup p-6">
      <h1 class="font-display text-2xl tracking-tight">Settings</h1>
      <div class="card mt-5 flex flex-col gap-3 p-5">
        <label class="flex flex-col gap-3 text-sm font-medium">
          Korvex key
          <input
            type="password"
            class="field font-mono"
            value={typed}
            onInput={(event) => setTyped(event.currentTarget.value)}
          />
        </label>
        <div class="flex gap-2">
          <button type="button" class="btn-primary" onClick={save}>
            Save key
          </button>
          {apiKey !== '' && (
            <button type="button" class="btn-ghost" onClick={clear}>
              Clear
            </button>
          )}
        </div>
        {error !== '' && <p class="text-xs text-[#f87171]">{error}</p>}
      </div>
    </section>
  );
}
