import { fireEvent, render, screen } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { AppShell } from './app-shell';
import type { ApiSummary } from './lib/gateway-types';
import { fakeBridgePerTest } from './test/fake-bridge';
import { fakeGatewayPerTest } from './test/fake-gateway';
import { settle } from './test/settle';

const CATALOGUE: ApiSummary[] = [
  { slug: 'weather-now', title: 'Weather Now', description: 'Forecasts', category: 'Weather', endpointCount: 2, keyIncluded: true },
  { slug: 'fx-rates', title: 'FX Rates', description: 'Currency rates', category: 'Finance', endpointCount: 1, keyIncluded: false },
];

const bridge = fakeBridgePerTest();
const gateway = fakeGatewayPerTest({
  '/v1/apis': Response.json({ data: CATALOGUE }),
  '/v1/apis/': Response.json({ data: { ...CATALOGUE[0], baseUrl: 'https://api.weather.example', endpoints: [] } }),
  '/health': Response.json({ status: 'ok' }),
});

const nav = (label: string) => screen.getByRole('button', { name: label });
const currentEntries = () =>
  ['Marketplace', 'Status', 'Settings'].filter((label) => nav(label).getAttribute('aria-current') === 'page');

describe('AppShell start-up', () => {
  it('asks for key and version together and applies each answer when it comes', async () => {
    render(<AppShell />);
    expect(screen.getByRole('banner')).toBeTruthy();
    expect(screen.getByRole('navigation', { name: 'Main' })).toBeTruthy();
    expect(screen.getByRole('main')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Marketplace' })).toBeTruthy();
    // The update banner asks for an update at the same time.
    expect(bridge().calls.map((call) => call.cmd).sort()).toEqual(['app.version', 'get_key', 'updater.check']);
    expect(screen.getByRole('button', { name: 'Set your Korvex key →' })).toBeTruthy();
    expect(screen.queryByTestId('app-version')).toBeNull();

    await bridge().answer('app.version', '0.1.4');
    expect(screen.getByTestId('app-version').textContent).toBe('v0.1.4');
    expect(screen.getByRole('button', { name: 'Set your Korvex key →' })).toBeTruthy();

    await bridge().answer('get_key', 'kvx_live_demo');
    expect(screen.getByTestId('key-status').textContent).toBe('● Key connected');
  });

  it.each([
    { case: 'a failed key read', settleKey: () => bridge().fail('get_key', 'Platform secure storage failure: locked') },
    { case: 'a null key', settleKey: () => bridge().answer('get_key', null) },
    { case: 'an empty key', settleKey: () => bridge().answer('get_key', '') },
  ])('keeps asking for a key after $case, and no version after a failed version read', async ({ settleKey }) => {
    render(<AppShell />);
    await settleKey();
    await bridge().fail('app.version', 'Command app.version not allowed');
    await settle();
    expect(screen.getByTestId('key-status').textContent).toBe('Set your Korvex key →');
    expect(screen.queryByTestId('app-version')).toBeNull();
  });
});

describe('AppShell navigation', () => {
  it('highlights Marketplace on an API page and sends "← Marketplace" to the marketplace', async () => {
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
        render(<AppShell />);
    await settle();
    const search = () => screen.getByRole('searchbox', { name: 'Search the marketplace' }) as HTMLInputElement;
    fireEvent.input(search(), { target: { value: 'fx' } });

    fireEvent.click(nav('Marketplace'));
    await settle();
    expect(search().value).toBe('fx');
    expect(gateway().paths()).toEqual(['/v1/apis']);

    fireEvent.click(screen.getByRole('button', { name: /^FX Rates/ }));
    await screen.findByRole('heading', { name: 'Weather Now' });
    fireEvent.click(nav('Marketplace'));
    await settle();
    expect(search().value).toBe('');
    expect(gateway().paths()).toEqual(['/v1/apis', '/v1/apis/fx-rates', '/v1/apis']);
  });

  it('ignores an answer that arrives after its view was left', async () => {
    for (const path of ['/v1/apis', '/health']) gateway().on(path, 'hold');
    render(<AppShell />);
    fireEvent.click(nav('Status'));
    await gateway().requests[0]!.answer(Response.json({ error: 'boom' }, { status: 500 }));
    await settle();
    expect(screen.queryByText('Gateway 500')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Status' })).toBeTruthy();

    fireEvent.click(nav('Marketplace'));
    await settle();
    expect(screen.getByText('Loading the marketplace…')).toBeTruthy();
    expect(gateway().paths().filter((path) => path === '/v1/apis')).toHaveLength(3);
  });

  it('hands the key saved in settings to the sidebar', async () => {
    render(<AppShell />);
    await bridge().answer('get_key', '');
    fireEvent.click(nav('Settings'));
    fireEvent.input(screen.getByLabelText('Korvex key'), { target: { value: '  kvx_live_new  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save key' }));
    expect(bridge().calls.at(-1)).toMatchObject({ cmd: 'set_key', args: { key: 'kvx_live_new' } });

    await bridge().answer('set_key', null);
    expect(screen.getByTestId('key-status').textContent).toBe('● Key connected');
  });
});

describe('TitleBar', () => {
  it.each([
    ['Minimize', 'window.minimize'],
    ['Maximize', 'window.toggle_maximize'],
    ['Close', 'window.close'],
  ])('%s asks the host for %s on the own window and shrugs off a refusal', async (label, cmd) => {
    render(<AppShell />);
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(bridge().calls.at(-1)).toMatchObject({ cmd, args: { label: 'main' } });

    await bridge().fail(cmd, 'window not found');
    expect(screen.getByRole('button', { name: label })).toBeTruthy();
  });

  it('marks the strip and its left group, and nothing inside them, as the drag region', () => {
    render(<AppShell />);
    const marked = [...document.querySelectorAll('[data-korvex-drag-region]')];
    const strip = screen.getByRole('banner');
    expect(marked).toEqual([strip, strip.firstElementChild]);
  });
});
