#!/usr/bin/env node
// A stand-in for the marketplace gateway on loopback: the catalogue, the call
// proxy, key lookup with usage counting, health, CORS for the page origin and
// fault switches for tests. Dependency-free; README.md tells how to use it.
import http from 'node:http';
import { parseArgs } from 'node:util';
import { buildCatalogue, detailOf, json, summaryOf } from './catalogue.mjs';

const PAGE_ORIGIN = 'korvex://localhost';
const DEFAULT_PORT = 41780;
const CONTROL_BODY_LIMIT = 64 * 1024;

// Keys the gateway knows. The last one is accepted by the call proxy but its
// lookup lists no record, which the page treats like an unknown key.
const SAMPLE_KEYS = [
  { key: 'kvx_live_demo_4f7c2a9e1b3d5a60', plan: 'Free', usage: 1234 },
  { key: 'kvx_live_pro_8d2e6b0c5a71f394', plan: 'Pro', usage: 98765 },
  { key: 'kvx_live_norecord_0000000000', plan: null, usage: 0 },
];

const freshKeys = () => new Map(SAMPLE_KEYS.map((record) => [record.key, { ...record }]));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function wholeNumber(text, flag, high) {
  if (!/^\d+$/.test(text) || Number(text) > high) {
    throw new Error(`${flag} takes a whole number from 0 to ${high}, not "${text}"`);
  }
  return Number(text);
}

function readCommandLine(argv) {
  const { values } = parseArgs({
    args: argv,
    options: {
      port: { type: 'string', default: String(DEFAULT_PORT) },
      apis: { type: 'string' },
      'allow-origin': { type: 'string', multiple: true, default: [] },
      'log-requests': { type: 'boolean', default: false },
    },
  });
  return {
    port: wholeNumber(values.port, '--port', 65535),
    apis: values.apis === undefined ? undefined : wholeNumber(values.apis, '--apis', 1_000_000),
    origins: new Set([PAGE_ORIGIN, ...values['allow-origin']]),
    logRequests: values['log-requests'],
  };
}

/** Checks a fault set posted to /__faults; gives the error text, or "" when it is sound. */
function faultError(faults) {
  if (faults === null || typeof faults !== 'object' || Array.isArray(faults)) return 'a JSON object is expected';
  for (const [name, value] of Object.entries(faults)) {
    const sound = {
      delayMs: () => Number.isInteger(value) && value >= 0 && value <= 120_000,
      status: () => Number.isInteger(value) && value >= 100 && value <= 599,
      unreachable: () => typeof value === 'boolean',
      path: () => typeof value === 'string' && value.startsWith('/'),
    }[name];
    if (!sound) return `unknown fault "${name}"`;
    if (!sound()) return `bad value for "${name}"`;
  }
  return '';
}

/** Checks an answer override posted to /__answers; gives the error text, or "" when it is sound. */
function overrideError(override) {
  if (override === null || typeof override !== 'object' || Array.isArray(override)) return 'a JSON object is expected';
  const { path, query, status, type, body } = override;
  if (typeof path !== 'string' || !path.startsWith('/') || path.startsWith('/__')) return '"path" must be a gateway path';
  if (query !== undefined && typeof query !== 'string') return '"query" must be a string';
  if (status !== undefined && !(Number.isInteger(status) && status >= 200 && status <= 599)) return 'bad value for "status"';
  if (type !== undefined && typeof type !== 'string') return '"type" must be a string';
  if (typeof body !== 'string') return '"body" must be a string';
  return '';
}

function sdkPayload(api, lang, origin) {
  const [endpoint] = api.endpoints;
  if (!endpoint) return { available: false, reason: 'No SDK snippets are published for this API.' };
  const examples = new URLSearchParams(
    endpoint.params.filter((param) => param.example).map((param) => [param.name, param.example]),
  ).toString();
  const url = `${origin}/v1/call/${encodeURIComponent(api.slug)}/${encodeURIComponent(endpoint.operationId)}${examples ? `?${examples}` : ''}`;
  switch (lang) {
    case 'typescript':
      return [
        `// ${api.title}: ${endpoint.summary ?? endpoint.operationId}`,
        `const response = await fetch(${JSON.stringify(url)}, {`,
        `  headers: { 'x-korvex-key': process.env.KORVEX_KEY ?? '' },`,
        '});',
        'console.log(await response.json());',
      ].join('\n');
    case 'python':
      return {
        language: 'python',
        code: ['import os', 'import requests', '', `response = requests.get(${JSON.stringify(url)},`, '    headers={"x-korvex-key": os.environ["KORVEX_KEY"]})', 'print(response.json())'].join('\n'),
      };
    case 'rust':
      return {
        files: [
          { path: 'Cargo.toml', content: '[dependencies]\nreqwest = { version = "0.12", features = ["blocking"] }' },
          {
            path: 'src/main.rs',
            content: ['fn main() -> Result<(), reqwest::Error> {', `    let body = reqwest::blocking::Client::new().get(${JSON.stringify(url)})`, '        .header("x-korvex-key", std::env::var("KORVEX_KEY").unwrap_or_default())', '        .send()?.text()?;', '    println!("{body}");', '    Ok(())', '}'].join('\n'),
          },
        ],
      };
    case 'go': {
      const code = ['package main', '', 'import (', '\t"fmt"', '\t"io"', '\t"net/http"', '\t"os"', ')', '', 'func main() {', `\treq, _ := http.NewRequest("GET", ${JSON.stringify(url)}, nil)`, '\treq.Header.Set("x-korvex-key", os.Getenv("KORVEX_KEY"))', '\tres, err := http.DefaultClient.Do(req)', '\tif err != nil {', '\t\tpanic(err)', '\t}', '\tbody, _ := io.ReadAll(res.Body)', '\tfmt.Println(string(body))', '}'].join('\n');
      // Both members on purpose: the page shows `code` when both are present.
      return { code, files: [{ path: 'main.go', content: code }] };
    }
    default:
      return undefined;
  }
}

function createGateway({ apis, origins = new Set([PAGE_ORIGIN]) } = {}) {
  const catalogue = buildCatalogue(apis);
  const bySlug = new Map(catalogue.map((api) => [api.slug, api]));
  let keys = freshKeys();
  let faults = {};
  // Answers that replace the gateway's own for one path (and, optionally, a
  // query that the request's must contain), to show a view's odd cases.
  let overrides = [];
  // Health readings set through /__health, by slug; they win over the catalogue's.
  let health = new Map();
  const withHealth = (api) => (health.has(api.slug) ? { ...api, ...health.get(api.slug) } : api);

  function corsHeaders(origin) {
    return origin !== undefined && origins.has(origin)
      ? { 'access-control-allow-origin': origin, vary: 'Origin' }
      : { vary: 'Origin' };
  }

  function send(res, answer, headers) {
    const body = Buffer.from(answer.body ?? '');
    const all = { ...headers, 'cache-control': 'no-store' };
    if (answer.type) all['content-type'] = answer.type;
    if (answer.status !== 204) all['content-length'] = String(body.length);
    res.writeHead(answer.status, all);
    res.end(answer.status === 204 ? undefined : body);
  }

  async function readJson(req) {
    let text = '';
    for await (const piece of req) {
      text += piece;
      if (text.length > CONTROL_BODY_LIMIT) throw new Error('body too large');
    }
    return text.trim() === '' ? {} : JSON.parse(text);
  }

  async function control(req, rawPath) {
    if (rawPath === '/__reset' && req.method === 'POST') {
      faults = {};
      overrides = [];
      health = new Map();
      keys = freshKeys();
      return json({ reset: true });
    }
    if (rawPath === '/__answers') return answersControl(req);
    if (rawPath === '/__health') return healthControl(req);
    if (rawPath !== '/__faults') return json({ error: 'Not found' }, 404);
    if (req.method === 'DELETE') faults = {};
    if (req.method === 'POST') {
      let posted;
      try {
        posted = await readJson(req);
      } catch (error) {
        return json({ error: `Unreadable fault set: ${error.message}` }, 400);
      }
      const error = faultError(posted);
      if (error) return json({ error }, 400);
      faults = posted;
    }
    if (!['GET', 'POST', 'DELETE'].includes(req.method)) return json({ error: 'Method not allowed' }, 405);
    return json(faults);
  }

  async function answersControl(req) {
    if (req.method === 'DELETE') overrides = [];
    else if (req.method === 'POST') {
      let posted;
      try {
        posted = await readJson(req);
      } catch (error) {
        return json({ error: `Unreadable override: ${error.message}` }, 400);
      }
      const error = overrideError(posted);
      if (error) return json({ error }, 400);
      overrides = [...overrides.filter((o) => o.path !== posted.path || o.query !== posted.query), posted];
    } else if (req.method !== 'GET') return json({ error: 'Method not allowed' }, 405);
    return json(overrides);
  }

  async function healthControl(req) {
    if (req.method === 'DELETE') health = new Map();
    else if (req.method === 'POST') {
      let posted;
      try {
        posted = await readJson(req);
      } catch (error) {
        return json({ error: `Unreadable health reading: ${error.message}` }, 400);
      }
      const { slug, uptime, uptimeStatus } = posted ?? {};
      if (!bySlug.has(slug)) return json({ error: `Unknown API "${slug}"` }, 404);
      if (uptime !== undefined && uptime !== null && !(typeof uptime === 'number' && uptime >= 0 && uptime <= 100)) {
        return json({ error: 'bad value for "uptime"' }, 400);
      }
      if (uptimeStatus !== undefined && typeof uptimeStatus !== 'string') return json({ error: 'bad value for "uptimeStatus"' }, 400);
      const reading = { ...health.get(slug) };
      if (uptime !== undefined) reading.uptime = uptime;
      if (uptimeStatus !== undefined) reading.uptimeStatus = uptimeStatus;
      health.set(slug, reading);
    } else if (req.method !== 'GET') return json({ error: 'Method not allowed' }, 405);
    return json(Object.fromEntries(health));
  }

  function overrideFor(rawPath, rawQuery) {
    const found = overrides.findLast((o) => o.path === rawPath && (o.query === undefined || rawQuery.includes(o.query)));
    return found && { status: found.status ?? 200, type: found.type ?? '', body: found.body };
  }

  function keyLookup(key) {
    const record = key === undefined ? undefined : keys.get(key);
    if (!record) return json({ error: 'Invalid or missing Korvex key' }, 401);
    return json({ data: { keys: record.plan === null ? [] : [{ usage: record.usage, plan: record.plan }] } });
  }

  async function callProxy(req, slug, operationId, query, request) {
    const record = keys.get(req.headers['x-korvex-key'] ?? '');
    if (!record) return json({ error: 'Invalid or missing Korvex key' }, 401);
    const api = bySlug.get(slug);
    if (!api) return json({ error: `Unknown API "${slug}"` }, 404);
    const endpoint = api.endpoints.find((candidate) => candidate.operationId === operationId);
    if (!endpoint) return json({ error: `Unknown operation "${operationId}" of ${slug}` }, 404);
    const params = Object.fromEntries(query);
    const missing = endpoint.params.filter((param) => param.required && (params[param.name] ?? '').trim() === '');
    if (missing.length > 0) {
      return json({ error: `Missing required parameter: ${missing.map((param) => param.name).join(', ')}` }, 400);
    }
    // Every call that reaches an API counts, whatever the API answers.
    record.usage += 1;
    return endpoint.answer(params, request);
  }

  async function route(req, rawPath, rawQuery) {
    let segments;
    try {
      // Split before decoding, so an encoded "/" stays inside its segment.
      segments = rawPath.split('/').slice(1).map(decodeURIComponent);
    } catch {
      return json({ error: 'Malformed path' }, 400);
    }
    const query = new URLSearchParams(rawQuery);
    const [first, second, third, fourth, ...rest] = segments;
    const tail = rest.length === 0;
    if (segments.length === 1 && first === 'health') return json({ data: { status: 'ok', apis: catalogue.length } });
    if (first !== 'v1') return json({ error: 'Not found' }, 404);
    if (segments.length === 2 && second === 'apis') return json({ data: catalogue.map((api) => summaryOf(withHealth(api))) });
    if (segments.length === 2 && second === 'keys') return keyLookup(req.headers['x-korvex-key']);
    if (segments.length === 2 && second === 'search') {
      const needle = (query.get('q') ?? '').trim().toLowerCase();
      const limit = Math.min(100, Math.max(1, Number.parseInt(query.get('limit') ?? '20', 10) || 20));
      const found = catalogue.filter((api) =>
        [api.title, api.description, api.category].some((field) => field.toLowerCase().includes(needle)));
      return json({ data: found.slice(0, limit).map(summaryOf) });
    }
    if (second === 'apis' && (segments.length === 3 || (fourth === 'sdk' && tail))) {
      const api = bySlug.get(third);
      if (!api) return json({ error: `Unknown API "${third}"` }, 404);
      if (segments.length === 3) return json({ data: detailOf(withHealth(api)) });
      const payload = sdkPayload(api, query.get('lang'), `http://${req.headers.host}`);
      return payload === undefined ? json({ error: 'Unsupported language' }, 400) : json({ data: payload });
    }
    if (second === 'call' && segments.length === 4) {
      const request = { method: req.method, rawPath, rawQuery, headers: req.headers };
      return callProxy(req, third, fourth, query, request);
    }
    return json({ error: 'Not found' }, 404);
  }

  async function handle(req, res) {
    const target = req.url ?? '/';
    const mark = target.indexOf('?');
    const rawPath = mark < 0 ? target : target.slice(0, mark);
    const rawQuery = mark < 0 ? '' : target.slice(mark + 1);
    if (rawPath.startsWith('/__')) return send(res, await control(req, rawPath), {});

    const faulted = faults.path === undefined || rawPath.startsWith(faults.path);
    if (faulted && faults.unreachable) {
      // As if nothing listened: the connection drops without an answer.
      req.socket.destroy();
      return;
    }
    if (faulted && faults.delayMs) await sleep(faults.delayMs);

    const cors = corsHeaders(req.headers.origin);
    if (req.method === 'OPTIONS') {
      if (!cors['access-control-allow-origin']) return send(res, { status: 403 }, cors);
      return send(res, { status: 204 }, {
        ...cors,
        'access-control-allow-methods': 'GET',
        'access-control-allow-headers': 'accept, x-korvex-key, x-korvex-client',
        'access-control-max-age': '600',
      });
    }
    // Injected statuses keep the CORS headers, so the page can read them.
    if (faulted && faults.status) return send(res, json({ error: 'Injected fault' }, faults.status), cors);
    if (req.method !== 'GET') return send(res, json({ error: 'Method not allowed' }, 405), { ...cors, allow: 'GET, OPTIONS' });
    send(res, overrideFor(rawPath, rawQuery) ?? (await route(req, rawPath, rawQuery)), cors);
  }

  return http.createServer((req, res) => {
    handle(req, res).catch((error) => {
      process.stderr.write(`sample gateway: ${error.stack ?? error}\n`);
      if (res.headersSent) res.destroy();
      else send(res, json({ error: 'Internal error' }, 500), {});
    });
  });
}

function main() {
  let options;
  try {
    options = readCommandLine(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`sample gateway: ${error.message}\nusage: node server.mjs [--port N] [--apis N] [--allow-origin ORIGIN]... [--log-requests]\n`);
    process.exit(2);
  }
  const server = createGateway(options);
  server.on('error', (error) => {
    process.stderr.write(`sample gateway: ${error.message}\n`);
    process.exit(1);
  });
  if (options.logRequests) {
    // Method and path only: the query may carry a caller's parameters.
    server.on('request', (req) => process.stdout.write(`${req.method} ${req.url.split('?')[0]}\n`));
  }
  server.listen(options.port, '127.0.0.1', () => {
    process.stdout.write(`listening on http://127.0.0.1:${server.address().port}\n`);
  });
  const stop = () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main();
