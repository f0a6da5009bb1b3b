// What the page benchmarks share: the program under the driver in its own
// Xvfb, the sample gateway with a generated catalogue, and the percentiles.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProcess, stopAll, freePort, waitUntil } from '../../tests/e2e/lib/processes.mjs';
import { startXvfb } from '../../tests/e2e/lib/x11.mjs';
import { Session } from '../../tests/e2e/lib/webdriver.mjs';

const gatewayScript = fileURLToPath(new URL('../../tools/sample-gateway/server.mjs', import.meta.url));

/**
 * Starts everything and waits for the marketplace's first cards; `stop()` ends
 * it all. The program is a child of the driver (`driverPid`).
 */
export async function startPageBench({ program, apis, port }) {
  const logDir = mkdtempSync(join(tmpdir(), 'korvex-bench-'));
  const { display } = await startXvfb(logDir);
  const env = { ...process.env, DISPLAY: display };
  startProcess('gateway', process.execPath, [gatewayScript, '--port', String(port), '--apis', String(apis)], { logDir, env });
  await waitUntil(async () => (await fetch(`http://127.0.0.1:${port}/health`)).ok, { what: 'the gateway' });
  const driverPort = await freePort();
  const driverProcess = startProcess('webdriver', 'WebKitWebDriver', [`--port=${driverPort}`], { logDir, env });
  const driver = `http://127.0.0.1:${driverPort}`;
  await waitUntil(async () => (await fetch(`${driver}/status`)).ok, { what: 'WebKitWebDriver' });
  const session = await Session.create(driver, {
    browserName: 'korvexline-desktop',
    'webkitgtk:browserOptions': { binary: program, args: ['--automation'] },
  });
  await session.waitFor(`return document.querySelectorAll('main li').length > 0`, { what: 'the first cards', timeoutMs: 30000 });
  return {
    session,
    driverPid: driverProcess.pid,
    async stop() {
      await session.delete().catch(() => {});
      await stopAll();
    },
  };
}

/** The command-line options every page benchmark takes, for `parseArgs`. */
export function pageBenchOptions(apis) {
  return {
    program: { type: 'string' },
    apis: { type: 'string', default: String(apis) },
    port: { type: 'string', default: '41790' },
  };
}

export function percentile(samples, p) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

export function report(name, samples) {
  console.log(
    `${name.padEnd(34)} n=${String(samples.length).padEnd(4)} p50 ${percentile(samples, 50).toFixed(1)} ms  p95 ${percentile(samples, 95).toFixed(1)} ms  max ${Math.max(...samples).toFixed(1)} ms`,
  );
}

// A page-side helper: presses the sidebar entry whose label ends with `label`.
export const PRESS_NAV = `const nav = (label) => [...document.querySelectorAll('nav button')].find((b) => b.textContent.endsWith(label)).click();`;

/** Opens the status page and waits until its first refresh has drawn every square. */
export async function openStatusPage(session, apis) {
  await session.execute(`${PRESS_NAV} nav('Status');`);
  await session.waitFor(
    `return document.querySelectorAll('main [data-slug]').length === ${Number(apis)} && !document.querySelector('main button[aria-label=Refresh]').disabled`,
    { what: 'the first refresh', timeoutMs: 30000 },
  );
}
