import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, run, startProcess, stopProcess, waitUntil } from '../lib/processes.mjs';
import { Session } from '../lib/webdriver.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const serverDir = join(root, 'tools/update-server');

// The update endpoint the test build was configured with (scripts/test.sh).
function configuredEndpoint(buildDir) {
  const cache = readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8');
  const line = cache.split('\n').find((entry) => entry.startsWith('KORVEX_UPDATE_ENDPOINT:'));
  const url = new URL(line.slice(line.indexOf('=') + 1));
  assert.equal(url.hostname, '127.0.0.1', 'the test build must look for updates on loopback');
  return url;
}

// A release: the "new AppImage" is a script that records that it was started
// (and with what), padded so that it arrives in several chunks.
async function publishRelease({ keyDir, dir, port, marker, env }) {
  const files = join(dir, 'files');
  mkdirSync(files, { recursive: true });
  const script = `#!/bin/sh\nprintf '%s\\n' "started $*" > '${marker}'\n#${'x'.repeat(3 * 1024 * 1024)}\n`;
  writeFileSync(join(files, 'KorvexLine.AppImage'), script);
  await run('minisign', ['-S', '-s', join(keyDir, 'test.key'), '-m', join(files, 'KorvexLine.AppImage'), '-x', join(dir, 'release.minisig'), '-t', 'e2e release'], { env });
  writeFileSync(
    join(files, 'latest.json'),
    JSON.stringify({
      version: '0.1.5',
      notes: 'End-to-end release',
      pub_date: '2026-12-16T08:00:00Z',
      platforms: {
        'linux-x86_64': {
          url: `https://127.0.0.1:${port}/files/KorvexLine.AppImage`,
          signature: readFileSync(join(dir, 'release.minisig')).toString('base64'),
        },
      },
    }),
  );
  return script;
}


// Presses the banner's button and gives every text the banner shows, in order,
// until it shows `stop`.
const pressUpdateAndWatch = (session, stop) =>
  session.executeAsync(
    `const [stop, done] = arguments;
     const strip = document.querySelector('[data-testid=update-banner]');
     const seen = [];
     new MutationObserver(() => {
       const text = strip.lastElementChild.textContent;
       if (seen.at(-1) !== text) seen.push(text);
       if (text === stop) done(seen);
     }).observe(strip, { subtree: true, childList: true, characterData: true });
     strip.querySelector('button').click();`,
    stop,
  );

export default {
  name: 'update',
  launch: false,
  tests: [
    {
      name: 'a foreign signature changes nothing; a trusted newer release replaces the AppImage and the new program starts',
      async run({ buildDir, program, env, logDir }) {
        const endpoint = configuredEndpoint(buildDir);
        const dir = join(buildDir, 'e2e', 'update');
        mkdirSync(dir, { recursive: true });
        await run('sh', [join(serverDir, 'make-test-pki.sh'), join(dir, 'pki')], { env });
        const marker = join(dir, 'started.txt');
        // First a release signed with a key the program does not trust.
        const otherKey = join(dir, 'other-key');
        mkdirSync(otherKey, { recursive: true });
        await run('minisign', ['-G', '-W', '-f', '-p', join(otherKey, 'test.pub'), '-s', join(otherKey, 'test.key')], { env });
        await publishRelease({ keyDir: otherKey, dir, port: endpoint.port, marker, env });

        // The AppImage the program believes it runs from.
        const appimage = join(dir, 'app', 'KorvexLine.AppImage');
        mkdirSync(dirname(appimage), { recursive: true });
        writeFileSync(appimage, '#!/bin/sh\nexit 0\n');
        chmodSync(appimage, 0o751);

        const server = startProcess('update-server', process.execPath, [join(serverDir, 'server.mjs'), '--port', endpoint.port,
          '--cert', join(dir, 'pki/leaf.pem'), '--key', join(dir, 'pki/leaf.key'), '--root', join(dir, 'files')], { logDir, env });
        const staging = join(dir, 'tmp');
        mkdirSync(staging, { recursive: true });
        const driverEnv = { ...env, SSL_CERT_FILE: join(dir, 'pki/ca.pem'), APPIMAGE: appimage, TMPDIR: staging };
        const driverPort = await freePort();
        const driver = startProcess('update-webdriver', 'WebKitWebDriver', [`--port=${driverPort}`], { logDir, env: driverEnv });
        let session;
        try {
          await waitUntil(() => readFileSync(join(logDir, 'update-server.log'), 'utf8').includes('listening on'), { what: 'the update server' });
          const driverUrl = `http://127.0.0.1:${driverPort}`;
          await waitUntil(async () => (await fetch(`${driverUrl}/status`)).ok, { what: 'WebKitWebDriver' });
          session = await Session.create(driverUrl, {
            browserName: 'korvexline-desktop',
            'webkitgtk:browserOptions': { binary: program, args: ['--automation'] },
          });
          // An unstamped build is of no known bundle type: it updates like an AppImage.
          assert.deepEqual(await session.invoke('app.bundle_type'), { ok: true, value: null });
          await session.waitFor(`return document.querySelector('[data-testid=update-banner]')?.textContent.includes('Update now')`, {
            what: 'the update banner',
            timeoutMs: 20000,
          });
          // The foreign signature stops the update before anything is written:
          // the button comes back and the AppImage is untouched.
          const refused = await pressUpdateAndWatch(session, 'Update now');
          // "Finished" comes with the last byte, before the signature is checked.
          assert.match(refused.join(' | '), /^Downloading… 0%( \| Downloading… \d+%)* \| Restarting… \| Update now$/);
          assert.equal(readFileSync(appimage, 'utf8'), '#!/bin/sh\nexit 0\n');
          assert.deepEqual(readdirSync(staging), []);

          // Then the release signed with the trusted key, offered after a reload.
          const release = await publishRelease({ keyDir: join(buildDir, 'update-test-key'), dir, port: endpoint.port, marker, env });
          // The old document shows the same banner until the reload takes
          // effect, so it is marked and only an unmarked document counts.
          await session.execute('window.__beforeReload = true; location.reload()');
          await session.waitFor(`return !window.__beforeReload && document.querySelector('[data-testid=update-banner]')?.textContent === 'KorvexLine v0.1.5 is available.Update now'`, {
            what: 'the banner after the reload',
            timeoutMs: 20000,
          });
          const banner = await session.execute(`return document.querySelector('[data-testid=update-banner]').textContent`);
          assert.equal(banner, 'KorvexLine v0.1.5 is available.Update now');
          // Painting trails the document by a frame or two; the picture is kept for review.
          await new Promise((resolve) => setTimeout(resolve, 1000));
          writeFileSync(join(buildDir, 'e2e', 'update-banner.png'), await session.screenshot());

          // Every text the banner shows from the press until "Restarting…";
          // the page goes away with the restart, so the list comes back first.
          const texts = await pressUpdateAndWatch(session, 'Restarting…');
          assert.equal(texts.at(-1), 'Restarting…');
          assert.ok(texts.length >= 3, texts.join(' | '));
          for (const text of texts.slice(0, -1)) assert.match(text, /^Downloading… \d+%$/);
          assert.equal(texts.at(-2), 'Downloading… 100%');
          await waitUntil(() => existsSync(marker), { what: 'the new program to start', timeoutMs: 30000 });
          assert.match(readFileSync(marker, 'utf8'), /^started --automation/);
          assert.equal(readFileSync(appimage, 'utf8'), release);
          assert.equal(statSync(appimage).mode & 0o777, 0o751);
        } finally {
          if (session) await session.delete().catch(() => {});
          await stopProcess(driver);
          await stopProcess(server);
        }
      },
    },
  ],
};
