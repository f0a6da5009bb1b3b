import { websiteUrl } from '../../lib/config';
import { TONE_CLASS } from './action-outcome';
import { AssistantList } from './assistant-list';
import { useSettings } from './use-settings';

export interface SettingsPageProps {
  apiKey: string;
  onKeyChange: (key: string) => void;
}

/** The start that the gateway gives every live key. */
const LIVE_KEY_PREFIX = 'kvx_live_';

/** The Korvex key (save, clear, get one), the registration with Claude Desktop and with the other assistants. */
export function SettingsPage({ apiKey, onKeyChange }: SettingsPageProps) {
  const settings = useSettings(apiKey, onKeyChange);
  const { keyError, assistant } = settings;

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
          value={settings.typed}
          onInput={(event) => settings.setTyped(event.currentTarget.value)}
        />
        <div class="flex flex-wrap gap-2">
          <button type="button" class="btn-primary" onClick={settings.save}>
            {settings.saved ? 'Saved ✓' : 'Save key'}
          </button>
          {apiKey !== '' && (
            <button type="button" class="btn-ghost" onClick={settings.clear}>
              Clear
            </button>
          )}
          <button type="button" class="btn-ghost text-primary" onClick={settings.openDashboard}>
            Get a key →
          </button>
        </div>
        {keyError !== null && (
          <p role="alert" class={`text-xs ${TONE_CLASS[keyError.tone]}`}>
            {keyError.text}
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
          <button type="button" class="btn-ghost border border-grid" onClick={settings.register}>
            Add to Claude Desktop
          </button>
        </div>
        {assistant !== null && assistant.text !== '' && (
          <p role="status" class={`text-xs ${TONE_CLASS[assistant.tone]}`}>
            {assistant.text}
          </p>
        )}
        <AssistantList />
      </div>
      <p class="mt-6 text-center text-[11px] text-muted">KorvexLine Desktop · {new URL(websiteUrl).hostname}</p>
    </section>
  );
}
