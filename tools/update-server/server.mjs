#!/usr/bin/env node
// A small HTTPS update server for tests and demonstrations, on loopback only.
//
//   node server.mjs --cert leaf.pem --key leaf.key --root DIR [--port 0]
//
// GET /files/<name>    the file DIR/<name>, with Content-Length
// GET /downloads/<name> the same: the path of the product website's releases
// GET /stream/<name>   the same bytes in several chunks, without Content-Length
// GET /status/<code>   an empty answer with that status (204, 404, 500 ...)
// GET /requests        what was asked so far: method, path, accept, user agent
// Prints "listening on https://127.0.0.1:<port>" once it accepts connections.
import { createServer } from 'node:https';
import { readFileSync, existsSync, statSync } from 'node:fs';
import { join, resolve, sep } from 'node:path';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: {
    port: { type: 'string', default: '0' },
    cert: { type: 'string' },
    key: { type: 'string' },
    root: { type: 'string', default: '.' },
  },
});
if (!options.cert || !options.key) {
  console.error('usage: server.mjs --cert leaf.pem --key leaf.key --root DIR [--port N]');
  process.exit(2);
}

const root = resolve(options.root);
const requests = [];

// Only names inside the root: no "..", no absolute paths.
function fileFor(name) {
  const path = resolve(root, decodeURIComponent(name));
  if (!path.startsWith(root + sep) || !existsSync(path) || !statSync(path).isFile()) return null;
  return path;
}

function notFound(response) {
  response.writeHead(404, { 'content-type': 'text/plain' });
  response.end('not found');
}

const server = createServer({ cert: readFileSync(options.cert), key: readFileSync(options.key) }, (request, response) => {
  const url = new URL(request.url, 'https://127.0.0.1');
  if (url.pathname !== '/requests')
    requests.push({
      method: request.method,
      path: url.pathname + url.search,
      accept: request.headers.accept ?? null,
      userAgent: request.headers['user-agent'] ?? null,
    });
  const [, kind, ...rest] = url.pathname.split('/');
  const name = rest.join('/');
  if (request.method !== 'GET') {
    response.writeHead(405);
    response.end();
  } else if (kind === 'requests') {
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify(requests));
  } else if (kind === 'status' && /^[1-5][0-9][0-9]$/.test(name)) {
    response.writeHead(Number(name));
    response.end();
  } else if (kind === 'files' || kind === 'downloads' || kind === 'stream') {
    const path = fileFor(name);
    if (!path) return notFound(response);
    const body = readFileSync(path);
    const type = name.endsWith('.json') ? 'application/json' : 'application/octet-stream';
    if (kind !== 'stream') {
      response.writeHead(200, { 'content-type': type, 'content-length': body.length });
      response.end(body);
      return;
    }
    // Chunked transfer: no Content-Length, the body in a few pieces.
    response.writeHead(200, { 'content-type': type });
    const piece = Math.max(1, Math.ceil(body.length / 4));
    for (let at = 0; at < body.length; at += piece) response.write(body.subarray(at, at + piece));
    response.end();
  } else {
    notFound(response);
  }
});

server.listen(Number(options.port), '127.0.0.1', () => {
  console.log(`listening on https://127.0.0.1:${server.address().port}`);
});
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => server.close(() => process.exit(0)));
