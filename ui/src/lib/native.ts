// The only code that talks to the native host. The host injects the bridge
// before the page's own script runs; its failures are plain strings.

/** The page end of a channel: the host's messages reach `onmessage` in order. */
interface NativeChannel {
  onmessage: (message: unknown) => void;
}

interface KorvexInternals {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  Channel?: new (onmessage?: (message: unknown) => void) => NativeChannel;
}

declare global {
  interface Window {
    __KORVEX_INTERNALS__?: KorvexInternals;
  }
}

// Window operations address the page's own window by its label.
const OWN_WINDOW = { label: 'main' } as const;

function invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  const bridge = window.__KORVEX_INTERNALS__;
  if (!bridge) return Promise.reject('The native bridge is not available');
  return args === undefined ? bridge.invoke(cmd) : bridge.invoke(cmd, args);
}

function ignoreValue(): void {}

/** The stored Korvex key; no key, a null answer and any failure all read as "". */
export function getKey(): Promise<string> {
  return invoke('get_key').then(
    (value) => (typeof value === 'string' ? value : ''),
    () => '',
  );
}

export function setKey(key: string): Promise<void> {
  return invoke('set_key', { key }).then(ignoreValue);
}

export function deleteKey(): Promise<void> {
  return invoke('delete_key').then(ignoreValue);
}

/** Registers the marketplace's MCP server; resolves with the host's confirmation text. */
export function addToClaude(key: string): Promise<string> {
  return invoke('add_to_claude', { key }).then((value) => (typeof value === 'string' ? value : String(value)));
}

/** Whether our server is in an assistant's file, or the assistant was not found at all. */
export type AssistantPresence = 'added' | 'not_added' | 'not_found';

/** One supported assistant as the host found it on this computer. */
export interface AssistantStatus {
  id: string;
  name: string;
  presence: AssistantPresence;
  /** Why its file cannot be used (it names the file), or null. */
  problem: string | null;
}

const PRESENCES: readonly string[] = ['added', 'not_added', 'not_found'];

function isAssistantStatus(value: unknown): value is AssistantStatus {
  const row = value as Record<string, unknown> | null;
  return (
    typeof row === 'object' &&
    row !== null &&
    typeof row.id === 'string' &&
    typeof row.name === 'string' &&
    typeof row.presence === 'string' &&
    PRESENCES.includes(row.presence) &&
    (row.problem === null || typeof row.problem === 'string')
  );
}

/** The supported assistants in their fixed order; rejects an answer of another shape. */
export function listAssistants(): Promise<AssistantStatus[]> {
  return invoke('list_assistants').then((value) => {
    if (!Array.isArray(value) || !value.every(isAssistantStatus)) {
      throw new Error('The list of assistants could not be read');
    }
    return value;
  });
}

/** Adds the key-less server entry to the assistant `id`; resolves with the host's text. */
export function addToAssistant(id: string): Promise<string> {
  return invoke('add_to_assistant', { id }).then(String);
}

/** Removes our entry, and only ours, from the assistant `id`'s file. */
export function removeFromAssistant(id: string): Promise<string> {
  return invoke('remove_from_assistant', { id }).then(String);
}

export function appVersion(): Promise<string> {
  return invoke('app.version').then((value) => (typeof value === 'string' ? value : ''));
}

export function windowMinimize(): Promise<void> {
  return invoke('window.minimize', OWN_WINDOW).then(ignoreValue);
}

export function windowToggleMaximize(): Promise<void> {
  return invoke('window.toggle_maximize', OWN_WINDOW).then(ignoreValue);
}

export function windowClose(): Promise<void> {
  return invoke('window.close', OWN_WINDOW).then(ignoreValue);
}

/** Opens an address in the user's default browser. */
export function openUrl(path: string): Promise<void> {
  return invoke('shell.open', { path }).then(ignoreValue);
}

/** The host's record of a newer release, as the update check answers. */
export interface UpdateRecord {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** Progress of a download, in the order the host sent it. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** A found update and the one thing that can be done with it. */
export interface UpdateHandle extends UpdateRecord {
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
}

function isUpdateRecord(value: unknown): value is UpdateRecord {
  const record = value as UpdateRecord | null;
  return typeof record === 'object' && record !== null && typeof record.rid === 'number' && typeof record.version === 'string';
}

/** Asks the host for a newer release; null when there is none. */
export function checkForUpdate(): Promise<UpdateHandle | null> {
  return invoke('updater.check').then((value) => {
    if (!isUpdateRecord(value)) return null;
    const record = value;
    return {
      ...record,
      downloadAndInstall(onEvent) {
        const Channel = window.__KORVEX_INTERNALS__?.Channel;
        if (!Channel) return Promise.reject('The native bridge is not available');
        const channel = new Channel((message) => onEvent(message as DownloadEvent));
        return invoke('updater.download_and_install', { rid: record.rid, onEvent: channel }).then(ignoreValue);
      },
    };
  });
}

/** Ends the program and starts it again (after an update is installed). */
export function restartApp(): Promise<void> {
  return invoke('process.restart').then(ignoreValue);
}
