// The program's own update on a real AppImage (the project's runtime around
// the test build's program): what may replace the file, how, and what the
// restart starts.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileDigest, makeAppImage } from '../lib/appimage.mjs';
import { waitUntil } from '../lib/processes.mjs';
import { programMark, programProcesses } from '../lib/program-tree.mjs';
import {
  configuredEndpoint,
  makeOtherKey,
  pressUpdateAndWatch,
  publishRelease,
  startUpdateServer,
  trustedKeyDir,
} from '../lib/update-release.mjs';
import { nextVersion, programVersion } from '../lib/version.mjs';

// The runtime mounts the image in TMPDIR too: only the updater's own leftovers count.
const staged = (dir) => readdirSync(dir).filter((name) => !name.startsWith('.mount_'));
const processArgs = (pid) => readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0').slice(0, -1);
const processEnv = (pid, name) =>
  readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').find((entry) => entry.startsWith(`${name}=`))?.slice(name.length + 1);

export default {
  name: 'update',
  launch: false,
  tests: [
    {
      name: 'on a real AppImage: a foreign signature and a .deb under its key change nothing; a trusted newer AppImage replaces the file and the restart starts it, showing the new version',
      async run({ buildDir, program, env, logDir, gatewayUrl }) {
        const endpoint = configuredEndpoint(buildDir);
        const dir = join(buildDir, 'e2e', 'update');
        rmSync(dir, { recursive: true, force: true });
        // Where a user keeps it, with a space in the path; writable by the
        // group, which the new file must not be.
        const appimage = join(dir, 'My Apps', 'KorvexLine.AppImage');
        await makeAppImage(program, appimage, programVersion, { env });
        chmodSync(appimage, 0o775);
        const next = await makeAppImage(join(buildDir, 'korvexline-desktop-next-release'), join(dir, 'next', 'KorvexLine.AppImage'), nextVersion, { env });
        const before = fileDigest(appimage);
        const expectUnchanged = (what) => {
          assert.equal(fileDigest(appimage), before, `${what}: the AppImage is untouched`);
          assert.equal(statSync(appimage).mode & 0o7777, 0o775, `${what}: its mode too`);
          assert.deepEqual(staged(staging), [], `${what}: nothing is staged`);
        };

        // First the new AppImage signed with a key the program does not trust.
        const otherKey = await makeOtherKey(join(dir, 'other-key'), env);
        const platform = 'linux-x86_64-appimage';
        await publishRelease({ keyDir: otherKey, dir, port: endpoint.port, bytes: readFileSync(next), platform, env });
        const update = await startUpdateServer({ buildDir, dir, logDir, env });
        const staging = join(dir, 'tmp');
        mkdirSync(staging, { recursive: true });
        const mark = programMark();
        // Whatever the test runner's shell exported, the runtime sets these.
        const { APPIMAGE, APPDIR, ...plain } = env;
        const args = ['--automation', 'two words'];
        try {
          const session = await update.session({ binary: appimage, args, env: { ...plain, ...mark.env, TMPDIR: staging } });
          await session.waitFor(`return document.querySelector('[data-testid=update-banner]')?.textContent.includes('Update now')`, {
            what: 'the update banner',
            timeoutMs: 30000,
          });
          assert.deepEqual(await session.invoke('app.bundle_type'), { ok: true, value: 'appimage' });
          const [first] = programProcesses(mark.value).filter((p) => p.role === 'window');
          assert.equal(processEnv(first.pid, 'APPIMAGE'), appimage, 'the program runs from the AppImage');

          const refused = await pressUpdateAndWatch(session, 'Update now', { gatewayUrl, logDir });
          // "Finished" comes with the last byte, before the signature is checked.
          assert.match(refused.join(' | '), /^Downloading… 0%( \| Downloading… \d+%)* \| Restarting… \| Update now$/);
          expectUnchanged('a foreign signature');

          // A genuine signed .deb offered under the AppImage's own key.
          const deb = Buffer.concat([Buffer.from('!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n'), Buffer.alloc(4096, 1)]);
          await publishRelease({ keyDir: trustedKeyDir(buildDir), dir, port: endpoint.port, bytes: deb, name: 'korvexline-desktop.deb', platform, env });
          const offered = await session.invoke('updater.check');
          assert.equal(offered.ok, true, JSON.stringify(offered));
          assert.deepEqual(await session.invoke('updater.download_and_install', { rid: offered.value.rid }), { ok: false, value: 'invalid updater binary format' });
          expectUnchanged('a .deb under the AppImage key');

          // Then the new AppImage signed with the trusted key, offered after a reload.
          await publishRelease({ keyDir: trustedKeyDir(buildDir), dir, port: endpoint.port, bytes: readFileSync(next), platform, env });
          // The old document shows the same banner until the reload takes
          // effect, so it is marked and only an unmarked document counts.
          await session.execute('window.__beforeReload = true; location.reload()');
          await session.waitFor(`return !window.__beforeReload && document.querySelector('[data-testid=update-banner]')?.textContent === 'KorvexLine v${nextVersion} is available.Update now'`, {
            what: 'the banner after the reload',
            timeoutMs: 30000,
          });
          const texts = await pressUpdateAndWatch(session, 'Restarting…', { gatewayUrl, logDir });
          assert.equal(texts.at(-2), 'Downloading… 100%');

          // The restart starts the AppImage file again, now the new one.
          const second = await waitUntil(
            () => programProcesses(mark.value).find((p) => p.role === 'window' && p.pid !== first.pid && processEnv(p.pid, 'APPDIR')),
            { what: 'the new program to start', timeoutMs: 60000 },
          );
          assert.equal(fileDigest(appimage), fileDigest(next), 'the new AppImage took the old one\'s place');
          assert.equal(statSync(appimage).mode & 0o7777, 0o755, 'its mode is the old one\'s without group write');
          assert.deepEqual(staged(staging), []);
          assert.deepEqual(processArgs(second.pid).slice(1), args, 'the same arguments');
          assert.equal(processEnv(second.pid, 'APPIMAGE'), appimage);
          // Its window shows the new version: the page asks the program it runs in.
          const inspector = processEnv(second.pid, 'WEBKIT_INSPECTOR_SERVER');
          assert.ok(inspector, 'the restarted program can be driven');
          const reattached = await update.attach(inspector);
          await reattached.waitFor(`return document.body?.textContent.includes('v${nextVersion}')`, { what: 'the new version in the window', timeoutMs: 30000 });
          assert.deepEqual(await reattached.invoke('app.version'), { ok: true, value: nextVersion });
          writeFileSync(join(buildDir, 'e2e', 'update-restarted.png'), await reattached.screenshot());
        } finally {
          for (const { pid, role } of programProcesses(mark.value)) if (role === 'window') try { process.kill(pid); } catch {}
          await update.stop();
        }
      },
    },
  ],
};
