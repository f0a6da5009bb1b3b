#!/usr/bin/env node
// An HTTP proxy on loopback that answers CONNECT for one host only, tunnelling
// it to a local port: a program whose update host is compiled in reaches the
// local update server through its https_proxy setting, with TLS end to end.
//
//   node tunnel.mjs --host korvexline.example:443 --to 42420 [--port 0]
//
// Every other request is refused with 403. Prints "listening on
// http://127.0.0.1:<port>" when ready and "CONNECT <host>" for each tunnel.
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: { host: { type: 'string' }, to: { type: 'string' }, port: { type: 'string', default: '0' } },
});
if (!options.host || !options.to) {
  console.error('usage: tunnel.mjs --host HOST:PORT --to LOCALPORT [--port N]');
  process.exit(2);
}

const server = createServer((request, response) => {
  response.writeHead(403);
  response.end();
});
server.on('connect', (request, client, head) => {
  console.log(`CONNECT ${request.url}`);
  if (request.url !== options.host) {
    client.end('HTTP/1.1 403 Forbidden\r\n\r\n');
    return;
  }
  const upstream = connect(Number(options.to), '127.0.0.1', () => {
    client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    upstream.write(head);
    upstream.pipe(client);
    client.pipe(upstream);
  });
  const close = () => {
    upstream.destroy();
    client.destroy();
  };
  upstream.on('error', close);
  client.on('error', close);
});
server.listen(Number(options.port), '127.0.0.1', () => {
  console.log(`listening on http://127.0.0.1:${server.address().port}`);
});
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(0));
