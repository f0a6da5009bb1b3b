import { act, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppShell } from './app-shell';
import { gatewayBaseUrl } from './lib/gateway';
import type { ApiSummary } from './lib/gateway-types';

/** Does `step`, then lets every answer given so far run through its promise chain and render. */
function settle(step: () => void = () => {}) {
  return act(async () => {
    step();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

interface BridgeCall {
  cmd: string;
  args?: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (failure: unknown) => void;
}

/** Stands in for the host's injected bridge; every call waits until the test answers it. */
function installBridge() {
  const calls: BridgeCall[] = [];
  window.__KORVEX_INTERNALS__ = {
    invoke: (cmd, args) => new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject })),
  };
  const pending = (cmd: string) => {
    const call = calls.find((candidate) => candidate.cmd === cmd);
    if (!call) throw new Error(`no ${cmd} call was made`);
    return call;
  };
  return {
    calls,
    answer: (cmd: string, value: unknown) => settle(() => pending(cmd).resolve(value)),
    fail: (cmd: string, text: string) => settle(() => pending(cmd).reject(text)),
  };
}

const CATALOGUE: ApiSummary[] = [
  { slug: 'weather-now', title: 'Weather Now', description: 'Forecasts', category: 'Weather', endpointCount: 2, keyIncluded: true },
  { slug: 'fx-rates', title: 'FX Rates', description: 'Currency rates', category: 'Finance', endpointCount: 1, keyIncluded: false },
];

function answerFor(path: string): Response {
  const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
  if (path === '/v1/apis') return json({ data: CATALOGUE });
  if (path.startsWith('/v1/apis/')) {
    return json({ data: { ...CATALOGUE[0], baseUrl: 'https://api.weather.example', endpoints: [] } });
  }
  if (path === '/health') return json({ status: 'ok' });
  return json({ error: 'not found' }, 404);
}

/** The gateway behind fetch. Held requests wait for `release`; the others are answered at once. */
function installGateway({ hold = false } = {}) {
  const requests: { path: string; release: (answer: Response) => void }[] = [];
  vi.stubGlobal('fetch', (input: RequestInfo | URL) => {
    const path = String(input).slice(gatewayBaseUrl.length);
    return new Promise<Response>((resolve) => {
      requests.push({ path, release: resolve });
      if (!hold) resolve(answerFor(path));
    });
  });
  return {
    paths: () => requests.map((request) => request.path),
    release: (index: number, answer: Response) => settle(() => requests[index]!.release(answer)),
  };
}


const nav = (label: string) => screen.getByRole('button', { name: label });
const currentEntries = () =>
  ['Marketplace', 'Status', 'Settings'].filter((label) => nav(label).getAttribute('aria-current') === 'page');

let bridge: ReturnType<typeof installBridge>;

beforeEach(() => {
  bridge = installBridge();
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__KORVEX_INTERNALS__;
});

describe('AppShell start-up', () => {
  it('asks for key and version together and applies each answer when it comes', async () => {
    installGateway();
    render(<AppShell />);
    expect(screen.getByRole('banner')).toBeTruthy();
    expect(screen.getByRole('navigation', { name: 'Main' })).toBeTruthy();
    expect(screen.getByRole('main')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Marketplace' })).toBeTruthy();
    // The update banner asks for an update at the same time.
    expect(bridge.calls.map((call) => call.cmd).sort()).toEqual(['app.version', 'get_key', 'updater.check']);
    expect(screen.getByRole('button', { name: 'Set your Korvex key →' })).toBeTruthy();
    expect(screen.queryByTestId('app-version')).toBeNull();

    await bridge.answer('app.version', '0.1.4');
    expect(screen.getByTestId('app-version').textContent).toBe('v0.1.4');
    expect(screen.getByRole('button', { name: 'Set your Korvex key →' })).toBeTruthy();

    await bridge.answer('get_key', 'kvx_live_demo');
    expect(screen.getByTestId('key-status').textContent).toBe('● Key connected');
  });

  it.each([
    { case: 'a failed key read', settleKey: () => bridge.fail('get_key', 'Platform secure storage failure: locked') },
    { case: 'a null key', settleKey: () => bridge.answer('get_key', null) },
    { case: 'an empty key', settleKey: () => bridge.answer('get_key', '') },
  ])('keeps asking for a key after $case, and no version after a failed version read', async ({ settleKey }) => {
    installGateway();
    render(<AppShell />);
    await settleKey();
    await bridge.fail('app.version', 'Command app.version not allowed');
    await settle();
    expect(screen.getByTestId('key-status').textContent).toBe('Set your Korvex key →');
    expect(screen.queryByTestId('app-version')).toBeNull();
  });
});

describe('AppShell navigation', () => {
  it('highlights Marketplace on an API page and sends "← Marketplace" to the marketplace', async () => {
    installGateway();
    render(<AppShell />);
    expect(currentEntries()).toEqual(['Marketplace']);

    fireEvent.click(nav('Status'));
    expect(currentEntries()).toEqual(['Status']);
    fireEvent.click(await screen.findByRole('button', { name: /^FX Rates/ }));
    expect(currentEntries()).toEqual(['Marketplace']);

    fireEvent.click(await screen.findByRole('button', { name: '← Marketplace' }));
    expect(currentEntries()).toEqual(['Marketplace']);
    expect(screen.getByRole('heading', { name: 'Marketplace' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Set your Korvex key →' }));
    expect(currentEntries()).toEqual(['Settings']);
    expect(screen.getByRole('heading', { name: 'Settings' })).toBeTruthy();
  });

  it('keeps the shown view when its entry is pressed and starts afresh when it is entered again', async () => {
    const gateway = installGateway();
    render(<AppShell />);
    await settle();
    const search = () => screen.getByRole('searchbox', { name: 'Search the marketplace' }) as HTMLInputElement;
    fireEvent.input(search(), { target: { value: 'fx' } });

    fireEvent.click(nav('Marketplace'));
    await settle();
    expect(search().value).toBe('fx');
    expect(gateway.paths()).toEqual(['/v1/apis']);

    fireEvent.click(screen.getByRole('button', { name: /^FX Rates/ }));
    await screen.findByRole('heading', { name: 'Weather Now' });
    fireEvent.click(nav('Marketplace'));
    await settle();
    expect(search().value).toBe('');
    expect(gateway.paths()).toEqual(['/v1/apis', '/v1/apis/fx-rates', '/v1/apis']);
  });

  it('ignores an answer that arrives after its view was left', async () => {
    const gateway = installGateway({ hold: true });
    render(<AppShell />);
    fireEvent.click(nav('Status'));
    await gateway.release(0, new Response(JSON.stringify({ error: 'boom' }), { status: 500 }));
    await settle();
    expect(screen.queryByText('Gateway 500')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Status' })).toBeTruthy();

    fireEvent.click(nav('Marketplace'));
    expect(screen.getByText('Loading the marketplace…')).toBeTruthy();
    expect(gateway.paths().filter((path) => path === '/v1/apis')).toHaveLength(3);
  });

  it('hands the key saved in settings to the sidebar', async () => {
    installGateway();
    render(<AppShell />);
    await bridge.answer('get_key', '');
    fireEvent.click(nav('Settings'));
    fireEvent.input(screen.getByLabelText('Korvex key'), { target: { value: '  kvx_live_new  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save key' }));
    expect(bridge.calls.at(-1)).toMatchObject({ cmd: 'set_key', args: { key: 'kvx_live_new' } });

    await bridge.answer('set_key', null);
    expect(screen.getByTestId('key-status').textContent).toBe('● Key connected');
  });
});

describe('TitleBar', () => {
  it.each([
    ['Minimize', 'window.minimize'],
    ['Maximize', 'window.toggle_maximize'],
    ['Close', 'window.close'],
  ])('%s asks the host for %s on the own window and shrugs off a refusal', async (label, cmd) => {
    installGateway();
    render(<AppShell />);
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(bridge.calls.at(-1)).toMatchObject({ cmd, args: { label: 'main' } });

    await bridge.fail(cmd, 'window not found');
    expect(screen.getByRole('button', { name: label })).toBeTruthy();
  });

  it('marks the strip and its left group, and nothing inside them, as the drag region', () => {
    installGateway();
    render(<AppShell />);
    const marked = [...document.querySelectorAll('[data-korvex-drag-region]')];
    const strip = screen.getByRole('banner');
    expect(marked).toEqual([strip, strip.firstElementChild]);
  });
});
