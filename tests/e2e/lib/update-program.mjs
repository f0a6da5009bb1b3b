// A marked program against the local update server, for the tests of the
// updater's helper and its limits: a signed release, the program started on
// it, and downloads started through the page's own bridge.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { run, waitUntil } from './processes.mjs';
import { programMark, programProcesses } from './program-tree.mjs';
import { configuredEndpoint, startUpdateServer, trustedKeyDir } from './update-release.mjs';
import { nextVersion } from './version.mjs';

// A release of `bytes`, signed as the release script signs, whose manifest
// sends the download to `path` on the update server.
export async function publish({ buildDir, dir, bytes, path, env }) {
  const files = join(dir, 'files');
  mkdirSync(files, { recursive: true });
  writeFileSync(join(files, 'package.bin'), bytes);
  const signature = join(dir, 'package.minisig');
  await run('minisign', ['-S', '-s', join(trustedKeyDir(buildDir), 'test.key'), '-m', join(files, 'package.bin'), '-x', signature,
    '-t', `korvexline-desktop ${nextVersion}`], { env });
  const port = configuredEndpoint(buildDir).port;
  writeFileSync(join(files, 'latest.json'), JSON.stringify({
    version: nextVersion,
    url: `https://127.0.0.1:${port}${path}`,
    signature: readFileSync(signature).toString('base64'),
  }));
  return files;
}

// Starts the update server on `files` and a session of the program marked for
// finding its processes; `body(session, mark, update)` gets them and the server.
export async function withProgram({ buildDir, program, env, logDir, dir, files, name, programEnv = {} }, body) {
  const update = await startUpdateServer({ buildDir, env, logDir, dir, files, name });
  const mark = programMark();
  try {
    const session = await update.session({ binary: program, env: { ...env, ...mark.env, ...programEnv } });
    await session.waitFor('return document.readyState === "complete" && !!window.__KORVEX_INTERNALS__', { what: 'the page' });
    await waitUntil(() => programProcesses(mark.value).some((p) => p.role === 'window'), { what: 'the window process' });
    return await body(session, mark.value, update);
  } finally {
    await update.stop();
  }
}

// Starts a download through the page's own bridge with a channel that keeps
// every event; the outcome lands in window.__download.
export const startDownload = (session, rid) =>
  session.execute(
    `const [rid] = arguments;
     const events = [];
     window.__download = { events, outcome: null };
     const channel = new window.__KORVEX_INTERNALS__.Channel((message) => events.push(message));
     window.__KORVEX_INTERNALS__.invoke('updater.download', { rid, onEvent: channel }).then(
       (value) => { window.__download.outcome = { ok: true, value }; },
       (error) => { window.__download.outcome = { ok: false, value: error }; });
     return true;`,
    rid,
  );

