// What a page can hold in the updater: one download at a time, no descriptor
// of the package in any other process of the program, and no package kept
// once another took its place or it was installed.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { chmodSync, copyFileSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { waitUntil } from '../lib/processes.mjs';
import { ownMemoryKib, programProcesses } from '../lib/program-tree.mjs';
import { publish, startDownload, withProgram } from '../lib/update-program.mjs';

const BUSY = 'An update is already being downloaded or installed';

function suiteDir(buildDir, name) {
  const dir = join(buildDir, 'e2e', 'update-limits', name);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  return dir;
}

function children(pid) {
  const found = [];
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return found; // gone
  }
  for (const task of tasks) {
    try {
      found.push(...readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number));
    } catch {
      // the thread ended
    }
  }
  return found;
}

// Every process below `root`, whatever it is (web and network processes,
// bubblewrap, the D-Bus proxy, helpers), with its name.
function tree(root) {
  const all = [];
  const queue = children(root);
  while (queue.length) {
    const pid = queue.shift();
    let name = '?';
    try {
      name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      continue;
    }
    all.push({ pid, name });
    queue.push(...children(pid));
  }
  return all;
}

// The descriptors of `pid` that lead to the memory file of a package.
function packageFiles(pid) {
  const held = [];
  let fds = [];
  try {
    fds = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return held;
  }
  for (const fd of fds) {
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      if (target === '/memfd:korvexline-update (deleted)') held.push(Number(fd));
    } catch {
      // closed meanwhile
    }
  }
  return held;
}

const ready = 'return document.readyState === "complete" && !!window.__KORVEX_INTERNALS__';

export default {
  name: 'update limits',
  launch: false,
  tests: [
    {
      name: 'while a download is held, a second one gets its text, and a web process started meanwhile holds no descriptor of the package',
      async run(context) {
        const dir = suiteDir(context.buildDir, 'held');
        const bytes = randomBytes(64 << 10);
        const files = await publish({ ...context, dir, bytes, path: '/bytewise/package.bin?hold=1024' });
        await withProgram({ ...context, dir, files, name: 'update-held' }, async (session, mark, update) => {
          const offered = await session.invoke('updater.check');
          assert.equal(offered.ok, true, JSON.stringify(offered));
          await startDownload(session, offered.value.rid);
          await waitUntil(async () => (await update.ask('/holds')).waiting === 1,
            { what: 'the server to hold the download', timeoutMs: 120000 });

          for (const operation of ['updater.download', 'updater.download_and_install'])
            assert.deepEqual(await session.invoke(operation, { rid: offered.value.rid }), { ok: false, value: BUSY }, operation);
          assert.equal(await session.execute('return window.__download.outcome'), null, 'the first download goes on');

          // The engine starts a new web process (in bubblewrap, with its
          // D-Bus proxy) when the page's dies; the driver's session ends
          // with it, so the rest is watched from outside.
          const [window] = programProcesses(mark).filter((p) => p.role === 'window');
          const [web] = programProcesses(mark).filter((p) => p.role === 'web');
          assert.ok(window && web, 'the window and its web process');
          process.kill(web.pid, 'SIGKILL');
          await waitUntil(() => programProcesses(mark).some((p) => p.role === 'web' && p.pid !== web.pid),
            { what: 'a new web process', timeoutMs: 30000 });
          // Until the new page has asked for its catalogue: every process it needs is up by then.
          await waitUntil(() => tree(window.pid).some((p) => p.name.startsWith('WebKitWebProces') && p.pid !== web.pid), { what: 'the new web process in the tree' });
          await new Promise((resolve) => setTimeout(resolve, 2000));
          assert.equal((await update.ask('/holds')).waiting, 1, 'the download is still held');

          // The new page checks for updates too: its helper, like every
          // other process, has no business with the package.
          const helpers = new Set(programProcesses(mark).filter((p) => p.role === 'helper').map((p) => p.pid));
          const holders = tree(window.pid)
            .map((p) => ({ ...p, helper: helpers.has(p.pid), held: packageFiles(p.pid) }))
            .filter((p) => p.held.length > 0);
          assert.deepEqual(holders.map(({ helper, held }) => ({ helper, held })), [{ helper: true, held: [4] }],
            `only the download's helper holds the package, at descriptor 4: ${JSON.stringify(holders)}`);
          assert.ok(packageFiles(window.pid).length > 0, 'the window process itself holds it (the check can see it)');
          await update.ask('/release');
        });
      },
    },
    {
      name: 'over 50 checks and downloads the window process keeps at most one package; an installed one is dropped',
      async run(context) {
        const dir = suiteDir(context.buildDir, 'rounds');
        // The package is a script, as any executable may replace a program
        // that is not an AppImage; the program runs from a copy it may replace.
        const bytes = Buffer.concat([Buffer.from('#!/bin/sh\nexit 0\n#'), Buffer.from(randomBytes(3 << 19).toString('base64'))]);
        const files = await publish({ ...context, dir, bytes, path: '/files/package.bin' });
        const copy = join(dir, 'app', 'korvexline-desktop');
        mkdirSync(join(dir, 'app'));
        copyFileSync(context.program, copy);
        chmodSync(copy, 0o755);
        // Told to hold almost no freed memory, the sanitizer lets the program's own use be seen.
        const programEnv = { ASAN_OPTIONS: 'detect_leaks=0:quarantine_size_mb=1' };
        await withProgram({ ...context, program: copy, dir, files, name: 'update-rounds', programEnv }, async (session, mark) => {
          const [window] = programProcesses(mark).filter((p) => p.role === 'window');
          const packageKib = bytes.length / 1024;
          let rid;
          const round = async () => {
            const offered = await session.invoke('updater.check');
            assert.equal(offered.ok, true, JSON.stringify(offered));
            rid = offered.value.rid;
            assert.deepEqual(await session.invoke('updater.download', { rid }), { ok: true, value: null });
          };
          const samples = [];
          for (let i = 0; i < 50; i += 1) {
            await round();
            samples.push(ownMemoryKib(window.pid));
          }
          const growth = samples.at(-1) - samples[4];
          const shown = `own memory after each round (KiB): ${samples.join(' ')}`;
          assert.ok(growth < 4 * packageKib, `grew by ${growth} KiB over 45 rounds of a ${packageKib} KiB package; ${shown}`);

          assert.deepEqual(await session.invoke('updater.install', { rid }), { ok: true, value: null });
          assert.equal(readFileSync(copy).compare(bytes), 0, 'the package took the copy’s place');
          assert.deepEqual(await session.invoke('updater.install', { rid }), { ok: false, value: 'the update has not been downloaded' });
          const after = ownMemoryKib(window.pid);
          assert.ok(after < samples.at(-1) - packageKib / 2, `installed, the package is dropped: ${after} KiB, before ${samples.at(-1)} KiB`);
        });
      },
    },
  ],
};
