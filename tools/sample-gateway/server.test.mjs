// Runs the real server process: `node --test tools/sample-gateway/`.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const SERVER = fileURLToPath(new URL('./server.mjs', import.meta.url));
const KEY = 'kvx_live_demo_4f7c2a9e1b3d5a60';

let child;
let base;

before(async () => {
  child = spawn(process.execPath, [SERVER, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const [line] = await once(createInterface({ input: child.stdout }), 'line');
  assert.match(line, /^listening on http:\/\/127\.0\.0\.1:\d+$/);
  base = line.slice('listening on '.length);
});

after(async () => {
  if (child.exitCode === null) {
    child.kill('SIGTERM');
    await once(child, 'exit');
  }
});

const setFaults = (faults) =>
  fetch(`${base}/__faults`, { method: 'POST', body: JSON.stringify(faults) }).then((response) => response.json());

test('answers the page origin\'s preflight for the key and client headers', async () => {
  const preflight = (origin) =>
    fetch(`${base}/v1/call/echo/reflect`, {
      method: 'OPTIONS',
      headers: {
        origin,
        'access-control-request-method': 'GET',
        'access-control-request-headers': 'x-korvex-key,x-korvex-client',
      },
    });

  const admitted = await preflight('korvex://localhost');
  assert.equal(admitted.status, 204);
  assert.equal(admitted.headers.get('access-control-allow-origin'), 'korvex://localhost');
  const allowed = admitted.headers.get('access-control-allow-headers').split(/,\s*/);
  assert.ok(allowed.includes('x-korvex-key') && allowed.includes('x-korvex-client'));

  const stranger = await preflight('https://elsewhere.example');
  assert.equal(stranger.headers.get('access-control-allow-origin'), null);
});

test('counts every call that reaches an API in the key\'s usage', async () => {
  const lookup = (key) => fetch(`${base}/v1/keys`, { headers: { 'x-korvex-key': key } });
  const usage = async () => (await (await lookup(KEY)).json()).data.keys[0].usage;
  const call = (path, key = KEY) => fetch(`${base}/v1/call/${path}`, { headers: { 'x-korvex-key': key } });

  const before = await usage();
  assert.equal((await call('echo/status?code=503')).status, 503);
  assert.equal((await call('echo/plainText')).status, 200);
  assert.equal((await call('echo/no-such-operation')).status, 404);
  assert.equal((await call('echo/plainText', 'kvx_live_wrong')).status, 401);
  assert.equal(await usage(), before + 2);

  assert.equal((await lookup('kvx_live_wrong')).status, 401);
  assert.deepEqual(await (await lookup('kvx_live_norecord_0000000000')).json(), { data: { keys: [] } });
});

test('fault switches turn answers into an error status or a dropped connection, then off again', async () => {
  await setFaults({ status: 503, path: '/health' });
  assert.equal((await fetch(`${base}/health`)).status, 503);
  assert.equal((await fetch(`${base}/v1/apis`)).status, 200);

  await setFaults({ unreachable: true });
  await assert.rejects(fetch(`${base}/v1/apis`), TypeError);

  assert.deepEqual(await setFaults({}), {});
  assert.equal((await fetch(`${base}/health`)).status, 200);
  assert.equal((await fetch(`${base}/__faults`, { method: 'POST', body: '{"speed":1}' })).status, 400);
});

test('an answer override replaces one path\'s answer, optionally for one query, until cleared', async () => {
  const override = (body) =>
    fetch(`${base}/__answers`, { method: 'POST', body: JSON.stringify(body) }).then((response) => response.status);
  assert.equal(await override({ path: '/v1/apis/echo/sdk', query: 'lang=go', body: '{"data":null}', type: 'application/json' }), 200);
  assert.equal(await override({ path: '/v1/apis', body: 'not json', status: 200 }), 200);
  assert.equal(await override({ path: '/__faults', body: '' }), 400);

  const go = await fetch(`${base}/v1/apis/echo/sdk?lang=go`);
  assert.deepEqual(await go.json(), { data: null });
  const python = await fetch(`${base}/v1/apis/echo/sdk?lang=python`);
  assert.equal(typeof (await python.json()).data.code, 'string');
  const list = await fetch(`${base}/v1/apis`);
  assert.equal(list.headers.get('content-type'), null);
  assert.equal(await list.text(), 'not json');

  await fetch(`${base}/__answers`, { method: 'DELETE' });
  assert.ok(Array.isArray((await (await fetch(`${base}/v1/apis`)).json()).data));
});

test('a health reading set through /__health shows in the list and the record until reset', async () => {
  const set = (body) => fetch(`${base}/__health`, { method: 'POST', body: JSON.stringify(body) });
  assert.equal((await set({ slug: 'weather-now', uptime: 12.5, uptimeStatus: 'down' })).status, 200);
  assert.equal((await set({ slug: 'no-such-api', uptime: 1 })).status, 404);
  assert.equal((await set({ slug: 'weather-now', uptime: 'high' })).status, 400);
  const listed = (await (await fetch(`${base}/v1/apis`)).json()).data.find((api) => api.slug === 'weather-now');
  assert.deepEqual([listed.uptime, listed.uptimeStatus], [12.5, 'down']);
  const record = (await (await fetch(`${base}/v1/apis/weather-now`)).json()).data;
  assert.deepEqual([record.uptime, record.uptimeStatus], [12.5, 'down']);
  await fetch(`${base}/__reset`, { method: 'POST' });
  const restored = (await (await fetch(`${base}/v1/apis`)).json()).data.find((api) => api.slug === 'weather-now');
  assert.deepEqual([restored.uptime, restored.uptimeStatus], [99.98, 'operational']);
});

test('stops cleanly on SIGTERM', async () => {
  child.kill('SIGTERM');
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
});

test('--log-requests prints the method and path of each request, never the query', async () => {
  const logging = spawn(process.execPath, [SERVER, '--port', '0', '--log-requests'], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const lines = createInterface({ input: logging.stdout })[Symbol.asyncIterator]();
    const ready = (await lines.next()).value;
    const origin = ready.slice('listening on '.length);
    await fetch(`${origin}/v1/apis?q=private+words`);
    await fetch(`${origin}/health`);
    assert.deepEqual([(await lines.next()).value, (await lines.next()).value], ['GET /v1/apis', 'GET /health']);
  } finally {
    logging.kill('SIGTERM');
    await once(logging, 'exit');
  }
});
