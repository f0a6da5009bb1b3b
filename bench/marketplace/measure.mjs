#!/usr/bin/env node
// Marketplace responsiveness in the real web view over a generated catalogue:
// - per keystroke (a word typed and deleted again, as real key events through
//   the driver): the page's own work (input handler, render, forced style and
//   layout) and the time from the input event to the next painted frame;
// - the time from the catalogue answer's arrival to the first cards painted.
// The page's clock ticks in whole milliseconds, so single figures below 1 ms
// read as 0 or 1.
//
//   node bench/marketplace/measure.mjs --program build/bench/korvexline-desktop --apis 10000
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startProcess, stopAll, freePort, waitUntil } from '../../tests/e2e/lib/processes.mjs';
import { startXvfb } from '../../tests/e2e/lib/x11.mjs';
import { Session } from '../../tests/e2e/lib/webdriver.mjs';

const { values } = parseArgs({
  options: {
    program: { type: 'string' },
    apis: { type: 'string', default: '10000' },
    port: { type: 'string', default: '41790' },
    rounds: { type: 'string', default: '6' },
    visits: { type: 'string', default: '9' },
  },
});
const logDir = mkdtempSync(join(tmpdir(), 'korvex-bench-'));
const gatewayScript = fileURLToPath(new URL('../../tools/sample-gateway/server.mjs', import.meta.url));

const { display } = await startXvfb(logDir);
const env = { ...process.env, DISPLAY: display };
startProcess('gateway', process.execPath, [gatewayScript, '--port', values.port, '--apis', values.apis], { logDir, env });
await waitUntil(async () => (await fetch(`http://127.0.0.1:${values.port}/health`)).ok, { what: 'the gateway' });
const driverPort = await freePort();
startProcess('webdriver', 'WebKitWebDriver', [`--port=${driverPort}`], { logDir, env });
const driver = `http://127.0.0.1:${driverPort}`;
await waitUntil(async () => (await fetch(`${driver}/status`)).ok, { what: 'WebKitWebDriver' });

const session = await Session.create(driver, {
  browserName: 'korvexline-desktop',
  'webkitgtk:browserOptions': { binary: values.program, args: ['--automation'] },
});
await session.waitFor(`return document.querySelectorAll('main li').length > 0`, { what: 'the first cards', timeoutMs: 30000 });

const percentile = (samples, p) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const report = (name, samples) =>
  console.log(
    `${name.padEnd(34)} n=${String(samples.length).padEnd(4)} p50 ${percentile(samples, 50).toFixed(1)} ms  p95 ${percentile(samples, 95).toFixed(1)} ms  max ${Math.max(...samples).toFixed(1)} ms`,
  );

// Keystrokes: a capturing listener notes when each input event starts; after
// the event's own handlers and Preact's microtask render, a zero timeout
// forces style and layout (the page's work ends there); the next animation
// frame's callback plus a timeout marks the frame that shows the result.
await session.execute(`
  window.__keystrokes = [];
  const field = document.querySelector('input[type=search]');
  field.addEventListener('input', () => {
    const start = performance.now();
    setTimeout(() => {
      document.body.offsetHeight;
      const work = performance.now() - start;
      requestAnimationFrame(() => setTimeout(() => {
        window.__keystrokes.push({ work, frame: performance.now() - start });
      }, 0));
    }, 0);
  }, true);`);
const field = await session.find('input[type=search]');
const word = 'weather';
const keys = [...word, ...word.split('').map(() => '\uE003')];
for (let round = 0; round < Number(values.rounds); round += 1) {
  for (const key of keys) {
    const before = await session.execute('return window.__keystrokes.length');
    await session.sendKeys(field, key);
    await session.waitFor(`return window.__keystrokes.length > ${before}`, { what: 'the keystroke', intervalMs: 5 });
  }
}
const strokes = await session.execute('return window.__keystrokes');
console.log(`catalogue of ${values.apis} APIs, "${word}" typed and deleted ${values.rounds} times`);
report('keystroke: page work', strokes.map((s) => s.work));
report('keystroke: input to painted frame', strokes.map((s) => s.frame));

// First cards: each visit loads the catalogue anew. The answer's arrival is
// the resource entry's responseEnd; the cards count once the first card is
// in the document and a frame has been painted after it.
const firstCards = [];
for (let visit = 0; visit < Number(values.visits); visit += 1) {
  const sample = await session.executeAsync(`
    const done = arguments[0];
    const nav = (label) => [...document.querySelectorAll('nav button')].find((b) => b.textContent.endsWith(label));
    nav('Status').click();
    setTimeout(() => {
      performance.clearResourceTimings();
      const clicked = performance.now();
      const observer = new MutationObserver(() => {
        if (!document.querySelector('main li')) return;
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => {
          const painted = performance.now();
          const answer = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/v1/apis') && e.startTime >= clicked).at(-1);
          done(answer ? painted - answer.responseEnd : null);
        }, 0));
      });
      observer.observe(document.querySelector('main'), { childList: true, subtree: true });
      nav('Marketplace').click();
    }, 300);`);
  if (sample !== null) firstCards.push(sample);
}
report('catalogue answer to first cards', firstCards);

await session.delete().catch(() => {});
await stopAll();
