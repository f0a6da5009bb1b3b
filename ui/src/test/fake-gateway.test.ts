import { describe, expect, it } from 'vitest';
import { gatewayBaseUrl } from '../lib/config';
import { fakeGatewayPerTest } from './fake-gateway';

// The page tests lean on these rules; a fault here would let them pass for the wrong reason.
const gateway = fakeGatewayPerTest({
  '/v1/apis': Response.json({ data: 'list' }),
  '/v1/apis/': Response.json({ data: 'record' }),
  '/health': 'hold',
});
const get = (path: string, init?: RequestInit) => fetch(gatewayBaseUrl + path, init);
const bodyOf = async (path: string) => ((await (await get(path)).json()) as { data: unknown }).data;

describe('the fake gateway', () => {
  it('answers by the longest matching prefix, a fresh copy each time, and 404 elsewhere', async () => {
    expect(await bodyOf('/v1/apis')).toBe('list');
    expect(await bodyOf('/v1/apis')).toBe('list');
    expect(await bodyOf('/v1/apis/x?y=1')).toBe('record');
    expect((await get('/v1/other')).status).toBe(404);
    gateway().on('/v1/apis/', new TypeError('Could not connect to the server.'));
    await expect(get('/v1/apis/x')).rejects.toThrow('Could not connect to the server.');
  });

  it('records each request with its path, method and lower-case headers', async () => {
    await get('/v1/apis', { headers: { 'X-Korvex-Key': 'k' } });
    expect(gateway().requests.map(({ path, method, headers }) => ({ path, method, headers }))).toEqual([
      { path: '/v1/apis', method: 'GET', headers: { 'x-korvex-key': 'k' } },
    ]);
  });

  it('holds requests until the test takes and answers them, oldest first, once', async () => {
    const first = get('/health');
    const second = get('/health');
    expect(gateway().waiting().map((request) => request.path)).toEqual(['/health', '/health']);
    const taken = gateway().take('/health');
    expect(gateway().waiting()).toHaveLength(1);
    await taken.answer(new Response(null, { status: 503 }));
    expect((await first).status).toBe(503);
    expect(() => taken.answer(new Response(null))).toThrow('answered already');
    const secondFails = expect(second).rejects.toThrow('gone');
    await gateway().take('/health').answer(new Error('gone'));
    await secondFails;
    expect(() => gateway().take('/health')).toThrow('no waiting request');
  });

  it('lets a reply take its time', async () => {
    let release!: () => void;
    gateway().on('/slow', async () => {
      await new Promise<void>((resolve) => (release = resolve));
      return new Response('late');
    });
    const answer = get('/slow');
    await Promise.resolve();
    expect(gateway().requests[0]!.answered).toBe(false);
    release();
    expect(await (await answer).text()).toBe('late');
  });
});
