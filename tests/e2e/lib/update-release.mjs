// Releases on the local HTTPS update server for the update tests: the test
// build's endpoint, a throw-away certificate authority, signed packages and
// their manifest, and a driver whose program trusts that authority.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { get as httpsGet } from 'node:https';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, run, startProcess, stopProcess, waitUntil } from './processes.mjs';
import { Session } from './webdriver.mjs';
import { nextVersion } from './version.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const serverDir = join(root, 'tools/update-server');

// The update endpoint the test build was configured with (scripts/test.sh).
export function configuredEndpoint(buildDir) {
  const cache = readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8');
  const line = cache.split('\n').find((entry) => entry.startsWith('KORVEX_UPDATE_ENDPOINT:'));
  const url = new URL(line.slice(line.indexOf('=') + 1));
  assert.equal(url.hostname, '127.0.0.1', 'the test build must look for updates on loopback');
  return url;
}

// The key the test build trusts, and a fresh one it does not.
export const trustedKeyDir = (buildDir) => join(buildDir, 'update-test-key');
export async function makeOtherKey(dir, env) {
  mkdirSync(dir, { recursive: true });
  await run('minisign', ['-G', '-W', '-f', '-p', join(dir, 'test.pub'), '-s', join(dir, 'test.key')], { env });
  return dir;
}

// A "new program": a script that writes its own path and each argument on a
// line of `marker`, padded so that it arrives in several chunks.
export const recorderScript = (marker) =>
  `#!/bin/sh\nprintf '%s\\n' "started" "$0" "$@" > '${marker}'\n#${'x'.repeat(3 * 1024 * 1024)}\n`;

// Signs `bytes` as files/<name> with `comment` as the trusted comment (the
// release form by default, which the updater requires) and
// publishes it as `version` under `platform` (by default linux-x86_64, which
// every program falls back to).
export async function publishRelease({ keyDir, dir, port, bytes, name = 'KorvexLine.AppImage', version = nextVersion, comment = `korvexline-desktop ${version}`, platform = 'linux-x86_64', env }) {
  const files = join(dir, 'files');
  mkdirSync(files, { recursive: true });
  writeFileSync(join(files, name), bytes);
  const signature = join(dir, `${name}.minisig`);
  // A whole AppImage of the test build is tens of MiB: time to hash it on a busy machine.
  await run('minisign', ['-S', '-s', join(keyDir, 'test.key'), '-m', join(files, name), '-x', signature, '-t', comment], { env, timeoutMs: 60000 });
  writeFileSync(
    join(files, 'latest.json'),
    JSON.stringify({
      version,
      notes: 'End-to-end release',
      pub_date: '2026-12-16T08:00:00Z',
      platforms: {
        [platform]: {
          url: `https://127.0.0.1:${port}/files/${name}`,
          signature: readFileSync(signature).toString('base64'),
        },
      },
    }),
  );
}

// The update server on the build's endpoint port, serving `files`, with a
// certificate authority made in `dir`; resolves once it listens.
// `session({ binary, args, env })` starts a driver of its own (the program
// inherits the driver's environment, here made to trust that authority) and
// a session running `binary`; `stop()` ends the session, driver and server.
export async function startUpdateServer({ buildDir, dir, logDir, env, files = join(dir, 'files'), name = 'update' }) {
  const endpoint = configuredEndpoint(buildDir);
  mkdirSync(dir, { recursive: true });
  await run('sh', [join(serverDir, 'make-test-pki.sh'), join(dir, 'pki')], { env });
  const caFile = join(dir, 'pki/ca.pem');
  const server = startProcess(`${name}-server`, process.execPath, [join(serverDir, 'server.mjs'), '--port', endpoint.port,
    '--cert', join(dir, 'pki/leaf.pem'), '--key', join(dir, 'pki/leaf.key'), '--root', files], { logDir, env });
  let driver;
  let driverPort;
  let opened;
  const sessions = [];
  const stop = async () => {
    for (const session of [...sessions, opened]) if (session) await session.delete().catch(() => {});
    await stopProcess(driver);
    await stopProcess(server);
  };
  try {
    await waitUntil(() => readFileSync(join(logDir, `${name}-server.log`), 'utf8').includes('listening on'), { what: 'the update server' });
  } catch (error) {
    await stop();
    throw error;
  }
  return {
    endpoint,
    async session({ binary, args = ['--automation'], env: programEnv = env }) {
      driverPort = await freePort();
      driver = startProcess(`${name}-webdriver`, 'WebKitWebDriver', [`--port=${driverPort}`], {
        logDir,
        env: { ...programEnv, SSL_CERT_FILE: caFile },
      });
      const driverUrl = `http://127.0.0.1:${driverPort}`;
      await waitUntil(async () => (await fetch(`${driverUrl}/status`)).ok, { what: 'WebKitWebDriver' });
      opened = await Session.create(driverUrl, {
        browserName: 'korvexline-desktop',
        'webkitgtk:browserOptions': { binary, args },
      });
      return opened;
    },
    // A session on a program the driver did not start (one that restarted
    // itself, say), through the inspector address it listens on.
    async attach(address) {
      // The driver holds one session at a time: the one whose program ended goes first.
      if (opened) await opened.delete().catch(() => {});
      opened = null;
      const driverUrl = `http://127.0.0.1:${driverPort}`;
      const attached = await Session.create(driverUrl, {
        browserName: 'korvexline-desktop',
        'webkitgtk:browserOptions': { targetAddress: address },
      });
      sessions.push(attached);
      return attached;
    },
    // A GET to the update server itself (its /holds and /release): the JSON answer.
    ask(path) {
      return new Promise((resolve, reject) => {
        const request = httpsGet(`https://127.0.0.1:${endpoint.port}${path}`, { ca: readFileSync(caFile) }, (response) => {
          let body = '';
          response.setEncoding('utf8');
          response.on('data', (piece) => (body += piece));
          response.on('end', () => {
            try {
              resolve(JSON.parse(body));
            } catch (error) {
              reject(error);
            }
          });
        });
        request.on('error', reject);
      });
    },
    stop,
  };
}

// Presses the banner's button and gives every text the banner shows, in order,
// until it shows `stop`. The texts travel through the sample gateway's request
// log, not back through the driver: after "Restarting…" the program ends the
// page, and a driver script still waiting then would lose them. Each text is
// sent by a synchronous request from the mutation callback, so it is in the
// log before the page can do anything else (the restart included).
let watches = 0;
export async function pressUpdateAndWatch(session, stop, { gatewayUrl, logDir }) {
  const tag = `banner-${process.pid}-${(watches += 1)}`;
  const log = join(logDir, 'sample-gateway.log');
  const prefix = `GET /e2e-record/${tag}/`;
  const recorded = () =>
    readFileSync(log, 'utf8')
      .split('\n')
      .filter((line) => line.startsWith(prefix))
      .map((line) => decodeURIComponent(line.slice(prefix.length)));
  await session.execute(
    `const [gateway, tag] = arguments;
     const strip = document.querySelector('[data-testid=update-banner]');
     let last;
     new MutationObserver(() => {
       const text = strip.lastElementChild.textContent;
       if (text === last) return;
       last = text;
       const request = new XMLHttpRequest();
       request.open('GET', gateway + '/e2e-record/' + tag + '/' + encodeURIComponent(text), false);
       try { request.send(); } catch {}
     }).observe(strip, { subtree: true, childList: true, characterData: true });
     strip.querySelector('button').click();`,
    gatewayUrl,
    tag,
  );
  const texts = await waitUntil(() => {
    const seen = recorded();
    return seen.includes(stop) && seen.slice(0, seen.indexOf(stop) + 1);
  }, { what: `the banner to show "${stop}"`, timeoutMs: 60000 });
  return texts;
}
