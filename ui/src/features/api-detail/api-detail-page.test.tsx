import { fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { asApiDetail } from '../../lib/gateway-shapes';
import { readChecked } from '../../lib/kept-records';
import { fakeGatewayPerTest } from '../../test/fake-gateway';
import { keptStoragePerTest, storedKey, writeRaw } from '../../test/kept-storage';
import { settle } from '../../test/settle';
import { ApiDetailPage } from './api-detail-page';

const RECORD = {
  title: 'Weather Now',
  description: 'Forecasts',
  category: 'Weather',
  keyIncluded: false,
  uptime: 99.5,
  uptimeStatus: 'down',
  baseUrl: 'https://api.weather.example',
  endpoints: [
    {
      operationId: 'getCurrent',
      method: 'GET',
      path: '/current',
      summary: 'Now',
      params: [
        { name: 'city', in: 'query', required: true, example: 'Lisbon' },
        { name: 'units', in: 'query', description: 'metric or imperial' },
        { name: 'lang', in: 'query', required: true, type: 'string' },
      ],
    },
    { operationId: 'remove', method: 'DELETE', path: '/thing', params: [] },
  ],
};

const gateway = fakeGatewayPerTest({ '/v1/apis/weather-now': Response.json({ data: RECORD }) });
keptStoragePerTest();
const calls = () => gateway().paths().filter((path) => path.startsWith('/v1/call'));

beforeEach(() => {
  vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:one'), revokeObjectURL: vi.fn() }));
});
afterEach(() => vi.unstubAllGlobals());

// Opens the page and waits until it shows something: storage is read first.
async function openPage(apiKey = 'kvx_key') {
  const { container } = render(<ApiDetailPage slug="weather-now" apiKey={apiKey} onBack={() => {}} />);
  await vi.waitFor(() => expect(container.firstChild).not.toBeNull());
  await settle();
}
const header = (path: string) => screen.getByRole('button', { name: new RegExp(path) });
const send = async () => {
  fireEvent.click(screen.getByRole('button', { name: 'Send request' }));
  await settle();
};

describe('ApiDetailPage', () => {
  it('says "Loading…" while the record is out and nothing was kept', async () => {
    gateway().on('/v1/apis/weather-now', 'hold');
    await openPage();
    expect(screen.getByText('Loading…')).toBeTruthy();
    await gateway().take('/v1/apis/weather-now').answer(Response.json({ data: RECORD }));
    expect(screen.getByRole('heading').textContent).toBe('Weather Now');
  });

  it('shows only the message after a failed load', async () => {
    gateway().on('/v1/apis/weather-now', new Response('', { status: 404 }));
    await openPage();
    expect(screen.getByRole('alert').textContent).toBe('Gateway 404');
    expect(screen.queryByText('← Marketplace')).toBeNull();
  });

  it('shows the facts, the tabs and the method colours', async () => {
    await openPage();
    expect(screen.getByRole('heading').textContent).toBe('Weather Now');
    expect(screen.getByText('bring your own key')).toBeTruthy();
    expect(screen.getByText('99.5% uptime').className).toContain('text-danger');
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual(['endpoints', 'sdk']);
    expect(screen.getByText('GET').className).toContain('text-ok');
    expect(screen.getByText('DELETE').className).toContain('text-danger');
  });

  it('expands one endpoint at a time and keeps it across tab switches with a fresh panel', async () => {
    await openPage();
    fireEvent.click(header('/current'));
    const city = screen.getByLabelText(/^city/) as HTMLInputElement;
    expect(city.value).toBe('Lisbon');
    fireEvent.input(city, { target: { value: 'Porto' } });
    fireEvent.click(header('/thing'));
    expect(screen.queryByLabelText(/^city/)).toBeNull();
    fireEvent.click(header('/current'));
    fireEvent.input(screen.getByLabelText(/^city/), { target: { value: 'Porto' } });

    fireEvent.click(screen.getByRole('tab', { name: 'sdk' }));
    fireEvent.click(screen.getByRole('tab', { name: 'endpoints' }));
    expect(header('/current').getAttribute('aria-expanded')).toBe('true');
    expect((screen.getByLabelText(/^city/) as HTMLInputElement).value).toBe('Lisbon');
  });

  it('checks before sending: the key first, then the required fields in order', async () => {
    await openPage('');
    fireEvent.click(header('/current'));
    fireEvent.input(screen.getByLabelText(/^city/), { target: { value: '  ' } });
    await send();
    expect(screen.getByRole('alert').textContent).toBe('Set your Korvex key in Settings first.');
    expect(calls()).toEqual([]);
  });

  it('names the empty required fields, sends untrimmed values and shows the answer', async () => {
    await openPage();
    fireEvent.click(header('/current'));
    fireEvent.input(screen.getByLabelText(/^city/), { target: { value: ' ' } });
    await send();
    expect(screen.getByRole('alert').textContent).toBe('Fill in: city, lang');

    gateway().on('/v1/call/', new Response('{"temp":18.50,"ok":true}', { status: 404, headers: { 'content-type': 'application/json; charset=utf-8' } }));
    fireEvent.input(screen.getByLabelText(/^city/), { target: { value: ' Lisbon ' } });
    fireEvent.input(screen.getByLabelText(/^lang/), { target: { value: 'en' } });
    fireEvent.keyDown(screen.getByLabelText(/^lang/), { key: 'Enter' });
    expect(calls()).toEqual([]);
    await send();
    expect(calls()).toEqual(['/v1/call/weather-now/getCurrent?city=+Lisbon+&lang=en']);
    expect(screen.queryByRole('alert')).toBeNull();
    const status = screen.getByText('status 404 · application/json');
    expect(status.className).toContain('text-danger');
    expect(screen.getByLabelText("The answer's body").textContent).toBe('{\n  "temp": 18.5,\n  "ok": true\n}');

    // A failed check keeps the earlier result on show.
    fireEvent.input(screen.getByLabelText(/^lang/), { target: { value: '' } });
    await send();
    expect(screen.getByRole('alert').textContent).toBe('Fill in: lang');
    expect(screen.getByText('status 404 · application/json')).toBeTruthy();
  });

  it('shows an image answer and releases it when the panel goes', async () => {
    gateway().on('/v1/call/', new Response(new Uint8Array([137, 80]), { status: 200, headers: { 'content-type': 'IMAGE/PNG' } }));
    await openPage();
    fireEvent.click(header('/thing'));
    await send();
    expect(screen.getByRole('img').getAttribute('src')).toBe('blob:one');
    expect(screen.getByText('status 200 · IMAGE/PNG').className).toContain('text-ok');
    fireEvent.click(header('/thing'));
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:one');
  });

  it('shows a request that gets no answer beside the button', async () => {
    gateway().on('/v1/call/', new TypeError('Could not connect to the server.'));
    await openPage();
    fireEvent.click(header('/thing'));
    await send();
    expect(screen.getByRole('alert').textContent).toBe('Could not connect to the server.');
    expect(screen.getByRole('button', { name: 'Send request' })).toBeTruthy();
  });

  it('drops the answer of a panel that was discarded while its request was out', async () => {
    gateway().on('/v1/call/', 'hold');
    await openPage();
    fireEvent.click(header('/thing'));
    await send();
    expect(screen.getByRole('button', { name: 'Sending…' })).toBeTruthy();
    fireEvent.click(header('/thing'));
    fireEvent.click(header('/thing'));
    await gateway().take('/v1/call/weather-now/remove').answer(new Response(new Uint8Array([1]), { headers: { 'content-type': 'image/png' } }));
    expect(screen.queryByRole('img')).toBeNull();
    expect(screen.getByRole('button', { name: 'Send request' })).toBeTruthy();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:one');
  });
});

describe('ApiDetailPage with a kept record', () => {
  const keepRecord = (record: unknown, savedAt = Date.now()) =>
    writeRaw(storedKey('api', 'weather-now'), { text: JSON.stringify(record), savedAt });
  const open = () => render(<ApiDetailPage slug="weather-now" apiKey="kvx_key" onBack={() => {}} />);

  it('shows the record kept from an earlier visit at once, then the gateway’s in place with the open endpoint kept', async () => {
    gateway().on('/v1/apis/weather-now', 'hold');
    await keepRecord(RECORD);
    open();
    expect(await screen.findByRole('heading')).toBeTruthy();
    expect(screen.queryByText('Loading…')).toBeNull();
    fireEvent.click(header('/current'));
    await gateway().take('/v1/apis/weather-now').answer(Response.json({ data: { ...RECORD, title: 'Weather Now 2' } }));
    expect(screen.getByRole('heading').textContent).toBe('Weather Now 2');
    expect((screen.getByLabelText(/^city/) as HTMLInputElement).value).toBe('Lisbon');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('stays on the kept record, offline, when the gateway fails, until "Retry" gets an answer', async () => {
    gateway().on('/v1/apis/weather-now', 'hold');
    await keepRecord(RECORD, Date.now() - 2 * 3600_000);
    open();
    await gateway().take('/v1/apis/weather-now').answer(new TypeError('Load failed'));
    expect((await screen.findByRole('status')).textContent).toBe('Offline · saved 2 hours ago');
    expect(screen.getByRole('heading').textContent).toBe('Weather Now');
    expect(screen.queryByRole('alert')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await gateway().take('/v1/apis/weather-now').answer(new Response('', { status: 500 }));
    expect(screen.getByRole('status').textContent).toBe('Offline · saved 2 hours ago');
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await gateway().take('/v1/apis/weather-now').answer(Response.json({ data: RECORD }));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('refuses a kept record of the wrong shape and loads afresh', async () => {
    gateway().on('/v1/apis/weather-now', 'hold');
    await keepRecord(['not', 'a', 'record']);
    open();
    expect(await screen.findByText('Loading…')).toBeTruthy();
    await gateway().take('/v1/apis/weather-now').answer(Response.json({ data: RECORD }));
    expect(screen.getByRole('heading').textContent).toBe('Weather Now');
    await vi.waitFor(async () => expect((await readChecked('api', 'weather-now', asApiDetail))?.value.title).toBe('Weather Now'));
  });
});
