// A restart asked for while the package tool is still installing: the window
// goes, but the program starts itself again only once the installation has
// ended, so the new process is the installed program, not the one being
// replaced.
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { run, waitUntil } from '../lib/processes.mjs';
import { programMark, programProcesses } from '../lib/program-tree.mjs';
import { configuredEndpoint, publishRelease, recorderScript, startUpdateServer, trustedKeyDir } from '../lib/update-release.mjs';

const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');
const alive = (pid) => existsSync(`/proc/${pid}`) && !readFileSync(`/proc/${pid}/stat`, 'latin1').includes(') Z ');

// pkexec's stand-in, first on the program's PATH: it says that the package
// tool has begun, waits until the test lets it go on, keeps the package it
// was given and puts the new program in place as the package tool would.
function standInPkexec(dir, newProgram, target) {
  const bin = join(dir, 'bin');
  mkdirSync(bin, { recursive: true });
  writeFileSync(
    join(bin, 'pkexec'),
    `#!/bin/sh
[ "$1 $2 $3" = "dpkg -i /proc/self/fd/0" ] || exit 99
touch '${dir}/installing'
while [ ! -e '${dir}/go-on' ]; do sleep 0.05; done
cat > '${dir}/installed-package'
cp '${newProgram}' '${target}.new' && mv '${target}.new' '${target}'
`,
  );
  chmodSync(join(bin, 'pkexec'), 0o755);
  return bin;
}

export default {
  name: 'update restart waits',
  launch: false,
  tests: [
    {
      name: 'a restart during an installation waits for it to end, then starts the installed program',
      async run({ buildDir, program, env, logDir }) {
        const endpoint = configuredEndpoint(buildDir);
        const dir = join(buildDir, 'e2e', 'update-restart-waits');
        rmSync(dir, { recursive: true, force: true });
        mkdirSync(join(dir, 'app'), { recursive: true });
        // The program as the .deb installs it: stamped, so its update is a
        // package for the package tool.
        const copy = join(dir, 'app', 'korvexline-desktop');
        copyFileSync(program, copy);
        chmodSync(copy, 0o755);
        // The test build's program is large: on a busy machine rewriting it takes a while.
        await run(join(buildDir, 'tools/bundle-stamp/korvex-bundle-stamp'), [copy, 'deb'], { env, timeoutMs: 120000 });

        const marker = join(dir, 'started.txt');
        const newProgram = join(dir, 'new-program');
        writeFileSync(newProgram, recorderScript(marker));
        chmodSync(newProgram, 0o755);
        const bin = standInPkexec(dir, newProgram, copy);
        const deb = Buffer.concat([Buffer.from('!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n'), Buffer.alloc(64 * 1024, 7)]);
        await publishRelease({ keyDir: trustedKeyDir(buildDir), dir, port: endpoint.port, bytes: deb, name: 'korvexline-desktop.deb', env });

        const update = await startUpdateServer({ buildDir, dir, logDir, env, name: 'update-restart-waits' });
        const mark = programMark();
        const { APPIMAGE, APPDIR, ...plain } = env;
        try {
          const session = await update.session({
            binary: copy,
            args: ['--automation', 'two words'],
            env: { ...plain, ...mark.env, PATH: `${bin}:${env.PATH ?? process.env.PATH}` },
          });
          await session.waitFor('return document.readyState === "complete" && !!window.__KORVEX_INTERNALS__', { what: 'the page' });
          assert.deepEqual(await session.invoke('app.bundle_type'), { ok: true, value: 'deb' });
          const offered = await session.invoke('updater.check');
          assert.equal(offered.ok, true, JSON.stringify(offered));
          // Not awaited: it answers only once the installation has ended.
          await session.execute(`window.__KORVEX_INTERNALS__.invoke('updater.download_and_install', { rid: arguments[0] }).catch(() => {})`, offered.value.rid);
          await waitUntil(() => existsSync(join(dir, 'installing')), { what: 'the package tool to begin', timeoutMs: 30000 });

          const [windowProcess] = programProcesses(mark.value).filter((p) => p.role === 'window');
          assert.ok(windowProcess, 'the window process is found');
          await session.endingPage(session.execute(`window.__KORVEX_INTERNALS__.invoke('process.restart').catch(() => {})`));
          await waitUntil(async () => !(await session.windowIsThere()), { what: 'the window to close', timeoutMs: 15000 });
          // While the package tool works, nothing new is started and the old
          // process stays to wait for it. Proving an absence takes a while.
          const holdUntil = Date.now() + 2000;
          while (Date.now() < holdUntil) {
            assert.ok(!existsSync(marker), 'the installed program started before the installation ended');
            const windows = programProcesses(mark.value).filter((p) => p.role === 'window');
            assert.deepEqual(windows.map((p) => p.pid), [windowProcess.pid], 'only the old process runs while the installation runs');
            await new Promise((resolve) => setTimeout(resolve, 100));
          }

          writeFileSync(join(dir, 'go-on'), '');
          await waitUntil(() => existsSync(marker) && readFileSync(marker, 'utf8').endsWith('\n'), { what: 'the installed program to start', timeoutMs: 30000 });
          assert.deepEqual(readFileSync(marker, 'utf8').split('\n'), ['started', copy, '--automation', 'two words', '']);
          await waitUntil(() => !alive(windowProcess.pid), { what: 'the old process to end', timeoutMs: 15000 });
          assert.equal(digest(readFileSync(join(dir, 'installed-package'))), digest(deb), 'the package tool read the verified package');
        } finally {
          writeFileSync(join(dir, 'go-on'), '');
          await update.stop();
        }
      },
    },
  ],
};
