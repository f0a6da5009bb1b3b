import { describe, expect, it } from 'vitest';
import { fakeGatewayPerTest, type Reply } from '../test/fake-gateway';
import { callEndpoint, checkHealth, detail, list, lookupKey, sdk, search } from './gateway';

const gateway = fakeGatewayPerTest();
/** Every request gets `reply`. */
const answerEvery = (reply: Reply) => gateway().on('', reply);

function jsonAnswer(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
}

const unreachable = new TypeError('Could not connect to the server.');

describe('GatewayClient requests', () => {
  const accept = { accept: 'application/json' };
  const proxy = { 'x-korvex-key': 'kvx key', 'x-korvex-client': 'desktop' };
  const cases: { name: string; send: () => Promise<unknown>; path: string; headers: Record<string, string> }[] = [
    { name: 'list', send: () => list(), path: '/v1/apis', headers: accept },
    {
      name: 'search encodes the query as a component',
      send: () => search('sun & rain/snow?'),
      path: '/v1/search?q=sun%20%26%20rain%2Fsnow%3F&limit=80',
      headers: accept,
    },
    {
      name: 'detail keeps a slug with "/", "?" and a blank in one segment',
      send: () => detail('a/b?c d'),
      path: '/v1/apis/a%2Fb%3Fc%20d',
      headers: accept,
    },
    {
      name: 'sdk inserts the language unchanged',
      send: () => sdk('my api', 'typescript'),
      path: '/v1/apis/my%20api/sdk?lang=typescript',
      headers: accept,
    },
    { name: 'checkHealth sends no header', send: () => checkHealth(), path: '/health', headers: {} },
    {
      name: 'lookupKey sends only the key',
      send: () => lookupKey('kvx key'),
      path: '/v1/keys',
      headers: { 'x-korvex-key': 'kvx key' },
    },
    {
      name: 'callEndpoint encodes slug and operationId as segments',
      send: () => callEndpoint('a/b?c d', 'get/one?x y', {}, 'kvx key'),
      path: '/v1/call/a%2Fb%3Fc%20d/get%2Fone%3Fx%20y',
      headers: proxy,
    },
    {
      name: 'callEndpoint writes the query form-urlencoded, untrimmed, without empty values',
      send: () =>
        callEndpoint('s', 'op', { q: 'two words', gap: '  ', empty: '', mix: 'a&b=c+d/é*-._~' }, 'kvx key'),
      path: '/v1/call/s/op?q=two+words&gap=++&mix=a%26b%3Dc%2Bd%2F%C3%A9*-._%7E',
      headers: proxy,
    },
    {
      name: 'callEndpoint keeps the order of a Map, numeric names included',
      send: () => callEndpoint('s', 'op', new Map([['2', 'b'], ['1', 'a']]), 'kvx key'),
      path: '/v1/call/s/op?2=b&1=a',
      headers: proxy,
    },
    {
      name: 'callEndpoint with only empty values has no "?"',
      send: () => callEndpoint('s', 'op', { a: '', b: '' }, 'kvx key'),
      path: '/v1/call/s/op',
      headers: proxy,
    },
  ];

  it.each(cases)('$name', async ({ send, path, headers }) => {
    answerEvery(jsonAnswer({ data: { keys: [] } }));
    // Only the request matters here; the answer's shape may not suit the operation.
    await send().catch(() => undefined);
    const sent = gateway().requests.map(({ path, method, body, headers }) => ({ path, method, body, headers }));
    expect(sent).toEqual([{ path, method: 'GET', body: undefined, headers }]);
  });
});

describe('fetchData', () => {
  it('returns the data member of the envelope', async () => {
    answerEvery(() => jsonAnswer({ data: { code: 'fetch()' }, total: 1 }));
    await expect(sdk('weather-now', 'go')).resolves.toEqual({ code: 'fetch()' });
  });

  it('fails with "Gateway {status}" without reading the body', async () => {
    const answer = jsonAnswer({ error: 'not found' }, 404);
    answerEvery(() => answer);
    await expect(detail('missing')).rejects.toThrow(new Error('Gateway 404'));
    expect(answer.bodyUsed).toBe(false);
  });

  it('fails with the engine message when the gateway cannot be reached', async () => {
    answerEvery(unreachable);
    await expect(list()).rejects.toThrow('Could not connect to the server.');
  });
});

describe('checkHealth', () => {
  it.each([
    { answer: () => new Response(null, { status: 204 }), healthy: true },
    { answer: () => jsonAnswer({ status: 'down' }, 503), healthy: false },
    { answer: unreachable, healthy: false },
  ])('gives $healthy', async ({ answer, healthy }) => {
    answerEvery(answer);
    await expect(checkHealth()).resolves.toBe(healthy);
  });
});

describe('lookupKey', () => {
  it('gives the first record of keys', async () => {
    answerEvery(() => jsonAnswer({ data: { keys: [{ usage: 1234, plan: 'Free' }, { usage: 1, plan: 'Pro' }] } }));
    await expect(lookupKey('kvx')).resolves.toEqual({ usage: 1234, plan: 'Free' });
  });

  it.each([
    { case: 'a 401 answer', answer: () => jsonAnswer({ data: { keys: [{ usage: 1, plan: 'Free' }] } }, 401) },
    { case: 'an empty keys array', answer: () => jsonAnswer({ data: { keys: [] } }) },
    { case: 'no data member', answer: () => jsonAnswer({ keys: [{ usage: 1, plan: 'Free' }] }) },
    { case: 'a body that is not JSON', answer: () => new Response('<html>', { status: 200 }) },
    { case: 'an unreachable gateway', answer: unreachable },
  ])('gives null for $case', async ({ answer }) => {
    answerEvery(answer);
    await expect(lookupKey('kvx')).resolves.toBeNull();
  });
});

describe('callEndpoint results', () => {
  const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);

  it.each(['image/png', 'IMAGE/PNG', 'Image/Png; charset=binary'])('reads %s as an image', async (type) => {
    answerEvery(() => new Response(bytes, { status: 200, headers: { 'content-type': type } }));
    const result = await callEndpoint('s', 'op', {}, 'kvx');
    expect(result).toEqual({ status: 200, contentType: type, imageUrl: expect.stringMatching(/^blob:/) });
    expect('text' in result).toBe(false);
  });

  it.each([
    {
      case: 'a 401 with a JSON body is a result',
      answer: () => jsonAnswer({ error: 'invalid key' }, 401),
      result: { status: 401, contentType: 'application/json', text: '{"error":"invalid key"}' },
    },
    {
      case: 'application/pdf is read as text',
      answer: () => new Response('%PDF-1.4', { status: 200, headers: { 'content-type': 'application/pdf' } }),
      result: { status: 200, contentType: 'application/pdf', text: '%PDF-1.4' },
    },
    {
      case: 'an answer without a content type',
      answer: () => new Response(null, { status: 204 }),
      result: { status: 204, contentType: '', text: '' },
    },
    {
      case: 'a gateway error status is a result',
      answer: () => new Response('upstream timed out', { status: 502, headers: { 'content-type': 'text/plain' } }),
      result: { status: 502, contentType: 'text/plain', text: 'upstream timed out' },
    },
  ])('$case', async ({ answer, result }) => {
    answerEvery(answer);
    await expect(callEndpoint('s', 'op', {}, 'kvx')).resolves.toEqual(result);
  });

  it('fails with the engine message when no answer arrives', async () => {
    answerEvery(unreachable);
    await expect(callEndpoint('s', 'op', {}, 'kvx')).rejects.toThrow('Could not connect to the server.');
  });
});
