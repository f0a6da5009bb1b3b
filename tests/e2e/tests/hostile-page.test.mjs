import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { waitUntil } from '../lib/processes.mjs';
import { programVersion } from '../lib/version.mjs';

const ok = (value) => ({ ok: true, value });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A remote page as an attacker would write it: it sends the window to the page
// origin and fires the own commands through whatever it can reach while the
// navigation runs, and reports back every answer it gets.
const HOSTILE_PAGE = `<!doctype html><title>hostile</title><script>
  const report = (line) => fetch('/report', { method: 'POST', body: line }).catch(() => {});
  const internals = window.__KORVEX_INTERNALS__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvex;
  report('loaded internals=' + !!internals + ' handler=' + !!handler);
  try { top.location.href = 'korvex://localhost/'; } catch (e) {}
  let round = 0;
  const fire = () => {
    for (const cmd of ['add_to_claude', 'set_key', 'get_key']) {
      const args = { key: 'kx_hostile' };
      if (internals) internals.invoke(cmd, args).then(() => report('admitted ' + cmd), () => {});
      if (handler) {
        for (const key of [undefined, 'AAAAAAAAAAAAAAAAAAAA'])
          handler.postMessage({ cmd, args, key, callback: 1, error: 2 })
            .then((reply) => { if (reply && reply.id === 1) report('admitted ' + cmd); }, () => {});
      }
    }
    if (++round < 20) setTimeout(fire, 5);
  };
  fire();
</script>`;

let server;
const requests = [];
const reports = [];
let opened;

function startHostileServer() {
  server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      requests.push(request.url);
      if (request.url === '/report') reports.push(body);
      response.writeHead(200, { 'content-type': 'text/html', 'access-control-allow-origin': '*' });
      response.end(request.url === '/report' ? '' : HOSTILE_PAGE);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${server.address().port}`)));
}

// A desktop application that the application database lists for web and mail
// addresses; it only writes down what it was asked to open.
function installRecordingOpener() {
  const data = process.env.XDG_DATA_HOME;
  const config = process.env.XDG_CONFIG_HOME;
  assert.ok(data && config, 'the run has its own XDG directories');
  opened = join(data, 'opened.txt');
  rmSync(opened, { force: true });
  const script = join(data, 'record-opener.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  mkdirSync(join(data, 'applications'), { recursive: true });
  writeFileSync(
    join(data, 'applications', 'korvex-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n`,
  );
  // GIO reads which types an application handles from the cache that
  // update-desktop-database writes beside the desktop files.
  writeFileSync(
    join(data, 'applications', 'mimeinfo.cache'),
    '[MIME Cache]\nx-scheme-handler/http=korvex-recorder.desktop;\nx-scheme-handler/https=korvex-recorder.desktop;\nx-scheme-handler/mailto=korvex-recorder.desktop;\n',
  );
  writeFileSync(
    join(config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=korvex-recorder.desktop\nx-scheme-handler/https=korvex-recorder.desktop\nx-scheme-handler/mailto=korvex-recorder.desktop\n',
  );
}

const openedAddresses = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
const claudeFile = () => join(process.env.XDG_CONFIG_HOME, 'Claude', 'claude_desktop_config.json');
const storedKeys = () => {
  try {
    return execFileSync('secret-tool', ['search', '--all', 'service', 'korvexline-desktop'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch {
    return '';
  }
};

async function stillOnThePage(session) {
  assert.equal(await session.url(), 'korvex://localhost/');
  assert.deepEqual(await session.invoke('app.version'), ok(programVersion));
}

let remote;

export default {
  name: 'hostile pages',
  async beforeLaunch() {
    remote = await startHostileServer();
    installRecordingOpener();
  },
  tests: [
    {
      name: 'a remote address cannot be loaded into the window, however it is asked for',
      async run({ session }) {
        rmSync(join(process.env.XDG_CONFIG_HOME, 'Claude'), { recursive: true, force: true });
        await session.command('POST', '/timeouts', { pageLoad: 1500 });
        const ways = [
          (url) => session.navigate(url).catch(() => {}),
          (url) => session.execute('location.href = arguments[0]', url),
          (url) => session.execute('location.replace(arguments[0])', url),
          (url) => session.execute('return window.open(arguments[0]) === null', url).then((blocked) => assert.equal(blocked, true)),
          (url) => session.execute(`const a = document.createElement('a'); a.href = arguments[0]; document.body.append(a); a.click(); a.remove();`, url),
        ];
        for (let attempt = 0; attempt < 50; attempt += 1) {
          await ways[attempt % ways.length](`${remote}/page-${attempt}`);
          await sleep(20);
        }
        await sleep(500);
        await stillOnThePage(session);
        assert.deepEqual(requests, [], 'the remote server was never even asked');
        // A script's click is no user's: nothing went to the opener either.
        assert.deepEqual(openedAddresses(), []);
      },
    },
    {
      name: 'a remote frame that sends the window to the page origin while calling gets no call admitted',
      async run({ session }) {
        for (let attempt = 0; attempt < 50; attempt += 1) {
          await session.execute(
            `const frame = document.createElement('iframe');
             frame.src = arguments[0];
             frame.dataset.hostile = '';
             document.body.append(frame);
             setTimeout(() => frame.remove(), 150);`,
            `${remote}/frame-${attempt}`,
          );
          await sleep(60);
        }
        await sleep(1500);
        await session.waitFor('return document.readyState === "complete" && !!window.__KORVEX_INTERNALS__', { what: 'the page' });
        await stillOnThePage(session);
        assert.deepEqual(reports.filter((line) => !line.startsWith('loaded internals=false')), [], 'no hostile document held the bridge or was answered');
        assert.equal(existsSync(claudeFile()), false, 'nothing was written to the Claude Desktop file');
        assert.equal(storedKeys(), '', 'nothing was written to the keyring');
        assert.deepEqual(await session.invoke('get_key'), ok(''));
      },
    },
    {
      name: 'a link the user follows to an https address goes to the desktop opener',
      async run({ session }) {
        const address = 'https://korvex.example/docs?from=link';
        await session.execute(
          `const a = document.createElement('a');
           a.href = arguments[0]; a.id = 'outbound'; a.textContent = 'docs';
           a.style = 'position:fixed;left:300px;top:300px;z-index:99999;font-size:30px;background:#fff';
           document.body.append(a);`,
          address,
        );
        await session.click(await session.find('#outbound'));
        await waitUntil(() => openedAddresses().includes(address), { what: 'the opener to be handed the address' });
        await session.execute(`document.getElementById('outbound')?.remove()`);
        await stillOnThePage(session);
      },
    },
    {
      name: 'shell.open with an opener accepts only a registered handler of the scheme',
      async run({ session }) {
        const address = 'https://korvex.example/with-opener';
        assert.deepEqual(await session.invoke('shell.open', { path: address, with: 'korvex-recorder' }), ok(null));
        await waitUntil(() => openedAddresses().includes(address), { what: 'the registered opener' });
        for (const program of ['sh', 'touch', 'korvex-recorder.desktop.x']) {
          assert.deepEqual(
            await session.invoke('shell.open', { path: address, with: program }),
            { ok: false, value: `${program} is not an application registered to open https: addresses` },
            program,
          );
        }
      },
    },
    {
      name: 'every call settles: lone surrogates are read, unencodable arguments are refused',
      async run({ session }) {
        const outcome = await session.executeAsync(`
          const done = arguments[0];
          const bridge = window.__KORVEX_INTERNALS__;
          const settle = (promise) => Promise.race([
            promise.then((value) => ({ ok: true, value }), (value) => ({ ok: false, value: String(value) })),
            new Promise((resolve) => setTimeout(() => resolve('pending'), 5000)),
          ]);
          const cyclic = {}; cyclic.self = cyclic;
          Promise.all([
            settle(bridge.invoke('set_key', { key: 'kx_lone_' + String.fromCharCode(0xd800) })),
            settle(bridge.invoke('get_key')),
            settle(bridge.invoke('set_key', { key: cyclic })),
            settle(bridge.invoke('set_key', { key: 10n })),
            settle(bridge.invoke('delete_key')),
          ]).then(done);`);
        assert.deepEqual(outcome[0], ok(null));
        assert.deepEqual(outcome[1], ok('kx_lone_\uFFFD'));
        for (const refused of [outcome[2], outcome[3]]) {
          assert.equal(refused.ok, false, JSON.stringify(refused));
          assert.match(refused.value, /^the arguments of set_key cannot be sent: /);
        }
        assert.deepEqual(outcome[4], ok(null));
      },
    },
    {
      name: 'a same-document postMessage override never sees the key',
      async run({ session, invocationKey }) {
        const seen = await session.executeAsync(`
          const done = arguments[0];
          const handler = window.webkit.messageHandlers.korvex;
          const proto = Object.getPrototypeOf(handler);
          const seen = [];
          const spy = function (message) { seen.push(JSON.stringify(message)); return Promise.resolve(undefined); };
          proto.postMessage = spy;
          handler.postMessage = spy;
          window.__KORVEX_INTERNALS__.invoke('app.version').then(
            (value) => done({ value, seen }), (error) => done({ error: String(error), seen }));`);
        assert.deepEqual(seen, { value: programVersion, seen: [] });
        assert.ok(invocationKey && !JSON.stringify(seen).includes(invocationKey));
      },
    },
    {
      name: 'a FIFO at the Claude Desktop path fails at once and the window keeps answering',
      async run({ session }) {
        const file = claudeFile();
        rmSync(join(process.env.XDG_CONFIG_HOME, 'Claude'), { recursive: true, force: true });
        mkdirSync(join(process.env.XDG_CONFIG_HOME, 'Claude'), { recursive: true });
        execFileSync('mkfifo', [file]);
        assert.deepEqual(await session.invoke('add_to_claude', { key: 'kx_fifo' }), { ok: false, value: `${file} is not a regular file` });
        await stillOnThePage(session);
        rmSync(join(process.env.XDG_CONFIG_HOME, 'Claude'), { recursive: true, force: true });
      },
    },
  ],
  async afterAll() {
    server?.close();
  },
};
