#!/usr/bin/env node
// A small HTTPS update server for tests and demonstrations, on loopback only.
//
//   node server.mjs --cert leaf.pem --key leaf.key --root DIR [--port 0] [--proxy-port N]
//
// GET /files/<name>    the file DIR/<name>, with Content-Length
// GET /downloads/<name> the same: the path of the product website's releases
// GET /stream/<name>   the same bytes in several chunks, without Content-Length
// GET /gzip/<name>     the file gzip-compressed, sent as Content-Encoding: gzip
// GET /status/<code>   an empty answer with that status (204, 404, 500 ...)
// GET /redirect?to=<url>[&hops=N]  302 to <url>, after N-1 more redirects to itself
// GET /endless/<kind>  a body that never ends: "manifest" (a manifest whose notes
//                      never close) or "package" (bytes), without Content-Length;
//                      ?delay=<ms> waits that long between 64 KiB pieces;
//                      ?length=<n> announces n bytes and ends after them
// GET /slow-headers?every=<ms>  a status line and headers sent one byte every
//                      <ms>, never finished
// GET /processing?every=<ms>    "102 Processing" every <ms>, never a final answer
// GET /bursts?bytes=<n>&every=<ms>&count=<k>  <k> bursts of <n> bytes, <ms> apart
//                      (chunked, no Content-Length)
// GET /bytewise/<name>[?hold=<n>,...]  the file as chunks of one byte each, at
//                      line speed; after byte <n> of the file it stops until
//                      /release (each such stop counts in /holds)
// GET /holds           {"waiting": k}: bytewise downloads stopped at a hold
// GET /release         resumes every one of them: {"released": k}
// GET /requests        what was asked so far: method, path, accept, user agent,
//                      authorization (and each CONNECT the proxy tunnelled)
// Prints "listening on https://127.0.0.1:<port>" once it accepts connections.
// With --proxy-port it is also an HTTP CONNECT proxy on that port (0: any free
// one), announced first as "proxy on http://127.0.0.1:<port>".
import { createServer } from 'node:https';
import { createServer as createHttpServer } from 'node:http';
import { connect } from 'node:net';
import { gzipSync } from 'node:zlib';
import { readFileSync, existsSync, statSync } from 'node:fs';
import { join, resolve, sep } from 'node:path';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: {
    port: { type: 'string', default: '0' },
    cert: { type: 'string' },
    key: { type: 'string' },
    root: { type: 'string', default: '.' },
    'proxy-port': { type: 'string' },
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

// Writes 64 KiB pieces until the client goes away, each after the previous one
// has drained (and after `delay` ms), so memory stays flat on this side.
function sendEndless(response, kind, delay, length) {
  const headers = { 'content-type': kind === 'manifest' ? 'application/json' : 'application/octet-stream' };
  if (length !== null) headers['content-length'] = length;
  response.writeHead(200, headers);
  let piece = Buffer.alloc(64 * 1024, kind === 'manifest' ? 'x' : 0x5a);
  let left = length ?? Infinity;
  const head = '{"version":"0.2.0","url":"https://127.0.0.1/p","signature":"s","notes":"';
  if (kind === 'manifest') {
    response.write(head);
    left -= head.length;
  }
  let stopped = false;
  response.on('close', () => (stopped = true));
  const more = () => {
    if (stopped) return;
    if (left <= 0) return response.end();
    if (left < piece.length) piece = piece.subarray(0, left);
    left -= piece.length;
    const next = () => (delay > 0 ? setTimeout(more, delay) : setImmediate(more));
    if (response.write(piece)) next();
    else response.once('drain', next);
  };
  more();
}

// Writes `piece` every `every` ms on the raw connection until the client goes away.
function trickle(socket, first, piece, every) {
  let stopped = false;
  socket.on('close', () => (stopped = true));
  socket.on('error', () => (stopped = true));
  socket.write(first);
  const timer = setInterval(() => {
    if (stopped) return clearInterval(timer);
    socket.write(piece);
  }, every);
}

// Bytewise downloads stopped at one of their holds: each entry resumes one.
const holding = [];

// The file as HTTP chunks of one byte each ("1\r\nX\r\n"), written straight to
// the connection in large pieces as fast as it drains. At each offset in
// `holds` it stops until /release is asked for.
function sendBytewise(socket, body, holds) {
  socket.write('HTTP/1.1 200 OK\r\ncontent-type: application/octet-stream\r\ntransfer-encoding: chunked\r\n\r\n');
  const perPiece = 16 * 1024;
  // Whole offsets inside the file, each once: anything else would split a byte or hold twice.
  const stops = [...new Set(holds)].filter((at) => Number.isInteger(at) && at > 0 && at < body.length).sort((a, b) => a - b);
  let at = 0;
  let stopped = false;
  const more = () => {
    while (at < body.length && !stopped) {
      const end = Math.min(body.length, at + perPiece, stops[0] ?? Infinity);
      const piece = Buffer.alloc((end - at) * 6);
      for (let i = at, o = 0; i < end; i += 1, o += 6) {
        piece[o] = 0x31;
        piece[o + 1] = 0x0d;
        piece[o + 2] = 0x0a;
        piece[o + 3] = body[i];
        piece[o + 4] = 0x0d;
        piece[o + 5] = 0x0a;
      }
      at = end;
      const flowing = socket.write(piece);
      if (at === stops[0]) {
        stops.shift();
        holding.push(more);
        return;
      }
      if (!flowing) return socket.once('drain', more);
    }
    if (!stopped) socket.end('0\r\n\r\n');
  };
  socket.on('error', () => {});
  socket.on('close', () => {
    stopped = true;
    const mine = holding.indexOf(more);
    if (mine >= 0) holding.splice(mine, 1);
  });
  more();
}

const server = createServer({ cert: readFileSync(options.cert), key: readFileSync(options.key) }, (request, response) => {
  const url = new URL(request.url, 'https://127.0.0.1');
  if (!['/requests', '/holds', '/release'].includes(url.pathname))
    requests.push({
      method: request.method,
      path: url.pathname + url.search,
      accept: request.headers.accept ?? null,
      userAgent: request.headers['user-agent'] ?? null,
      authorization: request.headers.authorization ?? null,
    });
  const [, kind, ...rest] = url.pathname.split('/');
  const name = rest.join('/');
  if (request.method !== 'GET') {
    response.writeHead(405);
    response.end();
  } else if (kind === 'holds' || kind === 'release') {
    const waiting = holding.length;
    if (kind === 'release') for (const resume of holding.splice(0)) resume();
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify(kind === 'release' ? { released: waiting } : { waiting }));
  } else if (kind === 'requests') {
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify(requests));
  } else if (kind === 'status' && /^[1-5][0-9][0-9]$/.test(name)) {
    response.writeHead(Number(name));
    response.end();
  } else if (kind === 'redirect') {
    const hops = Number(url.searchParams.get('hops') ?? '1');
    const to = url.searchParams.get('to') ?? '/';
    const next = hops > 1 ? `/redirect?to=${encodeURIComponent(to)}&hops=${hops - 1}` : to;
    response.writeHead(302, { location: next });
    response.end();
  } else if (kind === 'slow-headers') {
    // Bytes of a header that never ends, written on the raw connection.
    trickle(request.socket, 'HTTP/1.1 200 OK\r\nx-slow: ', 'x', Number(url.searchParams.get('every') ?? '1000'));
  } else if (kind === 'processing') {
    const interim = 'HTTP/1.1 102 Processing\r\n\r\n';
    trickle(request.socket, interim, interim, Number(url.searchParams.get('every') ?? '1000'));
  } else if (kind === 'bursts') {
    const bytes = Number(url.searchParams.get('bytes') ?? '1024');
    const every = Number(url.searchParams.get('every') ?? '1000');
    let left = Number(url.searchParams.get('count') ?? '1');
    response.writeHead(200, { 'content-type': 'application/octet-stream' });
    let stopped = false;
    response.on('close', () => (stopped = true));
    const burst = () => {
      if (stopped) return;
      response.write(Buffer.alloc(bytes, 0x42));
      left -= 1;
      if (left <= 0) return response.end();
      setTimeout(burst, every);
    };
    burst();
  } else if (kind === 'bytewise') {
    const path = fileFor(name);
    if (!path) return notFound(response);
    const holds = (url.searchParams.get('hold') ?? '').split(',').filter(Boolean).map(Number);
    sendBytewise(request.socket, readFileSync(path), holds);
  } else if (kind === 'endless') {
    const length = url.searchParams.get('length');
    sendEndless(response, name, Number(url.searchParams.get('delay') ?? '0'), length === null ? null : Number(length));
  } else if (kind === 'gzip') {
    const path = fileFor(name);
    if (!path) return notFound(response);
    const body = gzipSync(readFileSync(path));
    response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-encoding': 'gzip', 'content-length': body.length });
    response.end(body);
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

// A plain HTTP proxy that only tunnels (CONNECT), as corporate proxies do for
// https addresses; every tunnel is recorded with the requests.
function startProxy(port) {
  const proxy = createHttpServer((request, response) => {
    response.writeHead(405);
    response.end();
  });
  proxy.on('connect', (request, client, head) => {
    requests.push({ method: 'CONNECT', path: request.url, accept: null, userAgent: request.headers['user-agent'] ?? null });
    const [host, targetPort] = request.url.split(':');
    const upstream = connect(Number(targetPort), host, () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on('error', () => client.destroy());
    client.on('error', () => upstream.destroy());
  });
  return new Promise((resolve) => proxy.listen(port, '127.0.0.1', () => resolve(proxy)));
}

const proxy = options['proxy-port'] === undefined ? null : await startProxy(Number(options['proxy-port']));
if (proxy) console.log(`proxy on http://127.0.0.1:${proxy.address().port}`);
server.listen(Number(options.port), '127.0.0.1', () => {
  console.log(`listening on https://127.0.0.1:${server.address().port}`);
});
// At once: an endless answer still being sent would keep a graceful close waiting.
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(0));
