import { describe, expect, it } from 'vitest';
import { fakeGatewayPerTest } from '../test/fake-gateway';
import { detail, list, lookupKey, sdk, search } from './gateway';

const gateway = fakeGatewayPerTest();
/** Every request gets the envelope around `data`. */
const answerWith = (data: unknown) => gateway().on('', new Response(JSON.stringify({ data }), { status: 200 }));

describe('catalogue shape', () => {
  it('leaves out entries that cannot be shown and repairs the other fields', async () => {
    answerWith([
      { slug: 'ok', title: 'Fine', description: 'd', category: 'c', endpointCount: 2, uptime: 0, uptimeStatus: 'down', keyIncluded: true },
      { slug: 'no-title', description: 'd', category: 'c' },
      { slug: 'numeric-title', title: 42 },
      'a string',
      null,
      { slug: 'sparse', title: 'Sparse', uptime: 'high' },
    ]);
    await expect(list()).resolves.toEqual([
      { slug: 'ok', title: 'Fine', description: 'd', category: 'c', endpointCount: 2, uptime: 0, uptimeStatus: 'down', keyIncluded: true },
      { slug: 'sparse', title: 'Sparse', description: '', category: '', endpointCount: 0, uptime: null, keyIncluded: false },
    ]);
  });

  it.each([{ data: { apis: [] } }, { data: null }, { data: undefined }])('fails for a catalogue that is no list: $data', async ({ data }) => {
    answerWith(data);
    await expect(list()).rejects.toThrow('The gateway sent a catalogue of an unexpected shape');
  });
});

describe('record shape', () => {
  it('fills in missing lists and drops endpoints without an id or with a repeated one', async () => {
    answerWith({
      title: 'T',
      baseUrl: 'https://t.example',
      endpoints: [
        { operationId: 'a', method: 'GET', path: '/a' },
        { method: 'GET', path: '/nameless' },
        { operationId: 'a', method: 'POST', path: '/again' },
        { operationId: 'b', method: 'PUT', path: '/b', params: [{ name: 'n', in: 'query', example: 3 }, { in: 'query' }] },
      ],
    });
    const record = await detail('t');
    expect(record.endpoints).toEqual([
      { operationId: 'a', method: 'GET', path: '/a', params: [] },
      { operationId: 'b', method: 'PUT', path: '/b', params: [{ name: 'n', in: 'query', required: false, example: '3' }] },
    ]);
    expect(record.description).toBe('');
  });

  it('fails for a record that is not an object', async () => {
    answerWith([1, 2]);
    await expect(detail('t')).rejects.toThrow("The gateway sent an API's record of an unexpected shape");
  });
});

describe('key record shape', () => {
  it.each([
    { name: 'a sound record', data: { keys: [{ usage: 1234, plan: 'Pro' }] }, info: { usage: 1234, plan: 'Pro' } },
    { name: 'the first of several', data: { keys: [{ usage: 0, plan: 'Free' }, { usage: 9, plan: 'Pro' }] }, info: { usage: 0, plan: 'Free' } },
    { name: 'extra members', data: { keys: [{ usage: 5, plan: 'Free', key: 'kvx_live_x' }] }, info: { usage: 5, plan: 'Free' } },
    { name: 'a plan that is no text', data: { keys: [{ usage: 7, plan: 3 }] }, info: { usage: 7, plan: '' } },
    { name: 'no plan', data: { keys: [{ usage: 7 }] }, info: { usage: 7, plan: '' } },
    { name: 'usage as text', data: { keys: [{ usage: '1234', plan: 'Pro' }] }, info: null },
    { name: 'usage null', data: { keys: [{ usage: null, plan: 'Pro' }] }, info: null },
    { name: 'no usage', data: { keys: [{ plan: 'Pro' }] }, info: null },
    { name: 'a record that is no object', data: { keys: ['kvx'] }, info: null },
    { name: 'a record that is a list', data: { keys: [[1234]] }, info: null },
    { name: 'an empty list', data: { keys: [] }, info: null },
    { name: 'keys that are no list', data: { keys: { usage: 1 } }, info: null },
    { name: 'no keys', data: {}, info: null },
    { name: 'data that is no object', data: 'keys', info: null },
    { name: 'no data', data: undefined, info: null },
  ])('$name gives $info', async ({ data, info }) => {
    answerWith(data);
    await expect(lookupKey('kvx_live_k')).resolves.toEqual(info);
  });

  it.each(['null', '[]', '"text"', '{"data":null}', 'not json'])('a body of %s gives null', async (body) => {
    gateway().on('', new Response(body, { status: 200 }));
    await expect(lookupKey('kvx_live_k')).resolves.toBeNull();
  });
});

describe('arguments that cannot be encoded', () => {
  it.each([
    ['detail', () => detail('\ud800')],
    ['sdk', () => sdk('\udfff', 'go')],
    ['search', () => search('a\ud800b')],
  ])('%s rejects instead of throwing, and sends nothing', async (_name, call) => {
    let promise: Promise<unknown> | undefined;
    expect(() => (promise = call())).not.toThrow();
    await expect(promise).rejects.toThrow(URIError);
    expect(gateway().requests).toEqual([]);
  });
});
