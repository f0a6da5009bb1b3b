// The only code that talks to the native host. The host injects the bridge
// before the page's own script runs; its failures are plain strings.

interface KorvexInternals {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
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
