#!/usr/bin/env node
// Bridge round trips measured from the page: 1,000 sequential `app.version`
// calls and 100 sequential `get_key` calls (a real keyring behind it).
// The page's clock ticks in whole milliseconds, so calls are timed in runs of
// ten back to back and each run's mean is one sample (0.1 ms resolution).
//
// Run inside a private session bus with a keyring (bench/bridge/run.sh does).
import { parseArgs } from 'node:util';
import { startProcess, stopAll, freePort, waitUntil } from '../../tests/e2e/lib/processes.mjs';
import { startXvfb } from '../../tests/e2e/lib/x11.mjs';
import { Session } from '../../tests/e2e/lib/webdriver.mjs';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const { values } = parseArgs({ options: { program: { type: 'string' } } });
const logDir = mkdtempSync(join(tmpdir(), 'korvex-bench-'));

const { display } = await startXvfb(logDir);
const env = { ...process.env, DISPLAY: display };
const port = await freePort();
startProcess('webdriver', 'WebKitWebDriver', [`--port=${port}`], { logDir, env });
const driver = `http://127.0.0.1:${port}`;
await waitUntil(async () => (await fetch(`${driver}/status`)).ok, { what: 'WebKitWebDriver' });

const session = await Session.create(driver, {
  browserName: 'korvexline-desktop',
  'webkitgtk:browserOptions': { binary: values.program, args: ['--automation'] },
});
await session.waitFor('return document.readyState === "complete" && !!window.__KORVEX_INTERNALS__', { what: 'the page' });
await session.invoke('set_key', { key: 'kx_bench_key_0000000000' });

async function measure(command, calls) {
  return session.executeAsync(
    `const [command, calls, done] = arguments;
     const invoke = window.__KORVEX_INTERNALS__.invoke;
     (async () => {
       for (let i = 0; i < 20; i += 1) await invoke(command);  // warm-up
       const samples = [];
       for (let run = 0; run < calls / 10; run += 1) {
         const start = performance.now();
         for (let i = 0; i < 10; i += 1) await invoke(command);
         samples.push((performance.now() - start) / 10);
       }
       done(samples);
     })().catch((error) => done({ error: String(error) }));`,
    command,
    calls,
  );
}

const percentile = (samples, p) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

for (const [command, calls] of [
  ['app.version', 1000],
  ['get_key', 100],
]) {
  const samples = await measure(command, calls);
  if (!Array.isArray(samples)) throw new Error(`${command}: ${samples.error}`);
  console.log(
    `${command.padEnd(12)} ${calls} calls  p50 ${percentile(samples, 50).toFixed(2)} ms  p99 ${percentile(samples, 99).toFixed(2)} ms  (per call, means of runs of 10)`,
  );
}
await session.invoke('delete_key');
await session.delete().catch(() => {});
await stopAll();
