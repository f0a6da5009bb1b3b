// The updater's network work runs in a helper process: the window's process
// never loads the TLS stack, a package sent a byte at a time reaches the page
// as a few events, and a helper that is killed or answers garbage ends the
// request with a text while the window goes on answering.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { waitUntil } from '../lib/processes.mjs';
import { ownMemoryKib, programProcesses } from '../lib/program-tree.mjs';
import { publish, startDownload, withProgram } from '../lib/update-program.mjs';
import { nextVersion } from '../lib/version.mjs';

const helperOf = (mark) => programProcesses(mark).find((p) => p.role === 'helper');

function suiteDir(buildDir, name) {
  const dir = join(buildDir, 'e2e', 'update-contained', name);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  return dir;
}

export default {
  name: 'update contained',
  launch: false,
  tests: [
    {
      name: "an update check runs in a helper that is gone afterwards; the window's process never maps the TLS libraries",
      async run(context) {
        const dir = suiteDir(context.buildDir, 'maps');
        const files = await publish({ ...context, dir, bytes: 'a package', path: '/files/package.bin' });
        await withProgram({ ...context, dir, files, name: 'update-maps' }, async (session, mark) => {
          // The page's own check at start: its answer reaches the banner in
          // its own time, which under load can be after the page is ready.
          await session.waitFor(
            `return /is available/.test(document.querySelector('[data-testid=update-banner]')?.textContent ?? '')`,
            { what: "the page's own check to offer the release in the banner", timeoutMs: 60000 });
          const offered = await session.invoke('updater.check');
          assert.equal(offered.ok, true, JSON.stringify(offered));
          assert.equal(offered.value.version, nextVersion);
          await waitUntil(() => !helperOf(mark), { what: 'the helper to be gone' });
          // Both checks are over: neither brought the TLS stack into the window's process.
          const [window] = programProcesses(mark).filter((p) => p.role === 'window');
          const maps = readFileSync(`/proc/${window.pid}/maps`, 'utf8');
          assert.doesNotMatch(maps, /libgiognutls|libgnutls/);
        });
      },
    },
    {
      name: 'a 4 MiB package sent a byte at a time reaches the page as at most 200 events, and the process tree stays within 64 MiB of its start',
      async run(context) {
        const dir = suiteDir(context.buildDir, 'bytewise');
        const bytes = randomBytes(4 << 20);
        // The server stops after the first sixteenth of the package and again
        // a sixteenth before its end, until the test lets it go on: the
        // helper is seen at work at both points whatever the machine's load.
        const sixteenth = bytes.length / 16;
        const files = await publish({ ...context, dir, bytes, path: `/bytewise/package.bin?hold=${sixteenth},${bytes.length - sixteenth}` });
        // The sanitizer of a test build holds freed memory back from reuse
        // (up to 256 MiB a process); told to hold almost none, what is
        // measured is the program's own use.
        const programEnv = { ASAN_OPTIONS: 'detect_leaks=0:quarantine_size_mb=1' };
        await withProgram({ ...context, dir, files, name: 'update-bytewise', programEnv }, async (session, mark, update) => {
          const offered = await session.invoke('updater.check');
          assert.equal(offered.ok, true, JSON.stringify(offered));
          await waitUntil(() => !helperOf(mark), { what: "the check's helper to be gone" });
          // Each process's own memory by role, summed at one moment.
          const tree = () => {
            const roles = {};
            for (const p of programProcesses(mark)) roles[p.role] = (roles[p.role] ?? 0) + ownMemoryKib(p.pid);
            return { total: Object.values(roles).reduce((a, b) => a + b, 0), roles };
          };
          const shown = (sample) => `${sample.total} KiB (${Object.entries(sample.roles).map(([r, k]) => `${r} ${k}`).join(', ')})`;
          const before = tree();
          await startDownload(session, offered.value.rid);
          const holding = async () => (await update.ask('/holds')).waiting === 1;
          // The start: the helper has the first sixteenth and waits for more.
          await waitUntil(holding, { what: 'the server to hold the download after its first sixteenth', timeoutMs: 120000 });
          const start = tree();
          let peak = start;
          const sample = () => {
            const now = tree();
            if (now.total > peak.total) peak = now;
          };
          await update.ask('/release');
          await waitUntil(() => {
            sample();
            return holding();
          }, { what: 'the server to hold the download a sixteenth before its end', timeoutMs: 120000 });
          // The helper takes what the connection still holds, then waits again.
          for (let i = 0; i < 5; i += 1) {
            await new Promise((resolve) => setTimeout(resolve, 200));
            sample();
          }
          assert.ok(start.roles.helper > 0 && peak.roles.helper > 0, `the helper was at work: start ${shown(start)}, peak ${shown(peak)}`);
          await update.ask('/release');
          await session.waitFor('return window.__download.outcome !== null', { what: 'the download to end', timeoutMs: 120000 });
          sample();
          const memory = `tree's own memory before ${shown(before)}; at its start ${shown(start)}; at its peak ${shown(peak)}`;
          writeFileSync(join(context.logDir, 'update-bytewise-memory.log'), `${memory}\n`);
          assert.deepEqual(await session.execute('return window.__download.outcome'), { ok: true, value: null });
          const events = await session.execute(`return window.__download.events`);
          assert.equal(events[0].event, 'Started');
          assert.equal(events.at(-1).event, 'Finished');
          const received = events.filter((e) => e.event === 'Progress').reduce((sum, e) => sum + e.data.chunkLength, 0);
          assert.equal(received, bytes.length);
          assert.ok(events.length <= 200, `${events.length} events`);
          assert.ok(peak.total <= start.total + 64 * 1024, memory);
          assert.equal((await session.invoke('app.version')).ok, true);
        });
      },
    },
    {
      name: 'a helper killed in the middle of a download ends it with a text, and the window answers',
      async run(context) {
        const dir = suiteDir(context.buildDir, 'killed');
        const files = await publish({ ...context, dir, bytes: 'never all of it', path: '/endless/package?delay=50&length=67108864' });
        await withProgram({ ...context, dir, files, name: 'update-killed' }, async (session, mark) => {
          const offered = await session.invoke('updater.check');
          assert.equal(offered.ok, true, JSON.stringify(offered));
          await startDownload(session, offered.value.rid);
          await session.waitFor('return window.__download.events.length > 1', { what: 'the download to be under way', timeoutMs: 30000 });
          const helper = helperOf(mark);
          assert.ok(helper, 'the helper is running');
          process.kill(helper.pid, 'SIGKILL');
          await session.waitFor('return window.__download.outcome !== null', { what: 'the download to end', timeoutMs: 20000 });
          assert.deepEqual(await session.execute('return window.__download.outcome'), {
            ok: false,
            value: 'The update helper ended without an answer (signal 9)',
          });
          assert.equal(helperOf(mark), undefined, 'the killed helper is reaped');
          assert.equal((await session.invoke('app.version')).ok, true);
        });
      },
    },
    {
      name: 'a helper that answers garbage ends the check with a text, and the window answers',
      async run(context) {
        const dir = suiteDir(context.buildDir, 'garbage');
        const files = await publish({ ...context, dir, bytes: 'a package', path: '/files/package.bin' });
        // A test build started with --automation runs the helper its test
        // runner names; this one writes garbage where the answer goes.
        const helper = join(dir, 'garbage-helper.sh');
        writeFileSync(helper, "#!/bin/sh\nprintf 'not a frame at all' >&3\n");
        chmodSync(helper, 0o755);
        await withProgram({ ...context, dir, files, name: 'update-garbage', programEnv: { KORVEX_TEST_UPDATE_HELPER: helper } },
          async (session) => {
            assert.deepEqual(await session.invoke('updater.check'), {
              ok: false,
              value: 'The update helper gave an answer that cannot be read',
            });
            assert.equal((await session.invoke('app.version')).ok, true);
            assert.equal(await session.execute(`return document.querySelector('[data-testid=update-banner]')?.textContent ?? ''`), '');
          });
      },
    },
  ],
};
