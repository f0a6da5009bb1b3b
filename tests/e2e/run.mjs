#!/usr/bin/env node
// End-to-end runner: the real program in a real window under Xvfb, driven over
// W3C WebDriver by WebKitWebDriver, against the sample gateway on loopback.
// Expects a private session bus with an unlocked keyring around it (see
// tests/integration/with-keyring.sh); starts everything else itself.
//
//   node tests/e2e/run.mjs --build-dir build/dev [--gateway-port 41780] [--only <file-substring>]
import { randomBytes } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, writeFileSync, appendFileSync, existsSync, rmSync } from 'node:fs';
import { join, resolve, dirname, basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startProcess, stopProcess, stopAll, freePort, portIsFree, waitUntil } from './lib/processes.mjs';
import { startXvfb, startWindowManager, X11 } from './lib/x11.mjs';
import { Session } from './lib/webdriver.mjs';
import { TEST_KORVEX_KEY } from './lib/fixtures.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const { values: options } = parseArgs({
  options: {
    'build-dir': { type: 'string', default: 'build/dev' },
    'gateway-port': { type: 'string', default: '41780' },
    only: { type: 'string' },
  },
});

const buildDir = resolve(root, options['build-dir']);
const runDir = join(buildDir, 'e2e');
const logDir = join(runDir, 'logs');
const failureDir = join(runDir, 'failures');
rmSync(runDir, { recursive: true, force: true });
mkdirSync(logDir, { recursive: true });
mkdirSync(failureDir, { recursive: true });
const runnerLog = join(logDir, 'runner.log');
writeFileSync(runnerLog, '');

function say(line) {
  console.log(line);
  appendFileSync(runnerLog, `${line}\n`);
}

// The page never lets the invocation key out, so the runner chooses it (a
// test build started with --automation takes it from the environment) and
// searches every log for it.
const Z85 = '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#';
function z85(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 4) {
    let value = bytes.readUInt32BE(i);
    const block = [];
    for (let k = 0; k < 5; k += 1) {
      block.unshift(Z85[value % 85]);
      value = Math.floor(value / 85);
    }
    text += block.join('');
  }
  return text;
}
const invocationKey = z85(randomBytes(16));
const secrets = new Set([TEST_KORVEX_KEY, invocationKey]);

async function main() {
  const program = join(buildDir, 'korvexline-desktop');
  if (!existsSync(program)) throw new Error(`no program at ${program}: build it first`);
  const gatewayPort = Number(options['gateway-port']);
  if (!(await portIsFree(gatewayPort)))
    throw new Error(`port ${gatewayPort} is taken: the test build's page talks to the sample gateway there`);

  const { display } = await startXvfb(logDir);
  const x11 = new X11(display);
  const env = { ...process.env, DISPLAY: display, ASAN_OPTIONS: 'detect_leaks=0', KORVEX_AUTOMATION_INVOCATION_KEY: invocationKey };

  const gateway = startProcess('sample-gateway', process.execPath, [join(root, 'tools/sample-gateway/server.mjs'), '--port', String(gatewayPort), '--log-requests'], { logDir, env });
  await waitUntil(() => readFileSync(join(logDir, 'sample-gateway.log'), 'utf8').includes('listening on'), { what: 'the sample gateway' });

  const driverPort = await freePort();
  startProcess('webdriver', 'WebKitWebDriver', [`--port=${driverPort}`], { logDir, env });
  const driverUrl = `http://127.0.0.1:${driverPort}`;
  await waitUntil(async () => (await fetch(`${driverUrl}/status`)).ok, { what: 'WebKitWebDriver' });

  const files = readdirSync(join(here, 'tests'))
    .filter((name) => name.endsWith('.test.mjs'))
    .filter((name) => !options.only || name.includes(options.only))
    .sort();

  const context = {
    program,
    display,
    env,
    x11,
    buildDir,
    gatewayUrl: `http://127.0.0.1:${gatewayPort}`,
    invocationKey,
    gateway,
    logDir,
    // Starts the program (or a wrapper that starts it) under the driver; the
    // caller deletes the session.
    async launch(extraArgs = [], { binary = program } = {}) {
      const session = await Session.create(driverUrl, {
        browserName: 'korvexline-desktop',
        'webkitgtk:browserOptions': { binary, args: ['--automation', ...extraArgs] },
      });
      await session.waitFor('return document.readyState === "complete" && !!window.__KORVEX_INTERNALS__', { what: 'the page' });
      return session;
    },
  };

  let passed = 0;
  let failed = 0;
  for (const file of files) {
    const suite = (await import(join(here, 'tests', file))).default;
    let windowManager;
    let session;
    try {
      if (suite.windowManager) windowManager = await startWindowManager(display, logDir);
      if (suite.beforeLaunch) await suite.beforeLaunch(context);
      session = suite.launch === false ? undefined : await context.launch(suite.args ?? []);
      for (const test of suite.tests) {
        const name = `${suite.name} › ${test.name}`;
        try {
          await test.run({ ...context, session });
          passed += 1;
          say(`ok   ${name}`);
        } catch (error) {
          failed += 1;
          say(`FAIL ${name}\n     ${String(error.stack ?? error).split('\n').join('\n     ')}`);
          await keepScreenshot(x11, session, name);
        }
      }
    } catch (error) {
      failed += 1;
      say(`FAIL ${suite.name} (set-up)\n     ${String(error.stack ?? error)}`);
      await keepScreenshot(x11, session, `${suite.name} set-up`);
    } finally {
      if (session) await session.delete().catch(() => {});
      if (suite.afterAll) await suite.afterAll(context).catch(() => {});
      if (windowManager) await stopProcess(windowManager);
    }
  }

  await stopAll();
  for (const [name, hits] of [
    ['no secret in any log', findInLogs([...secrets])],
    ['no sanitizer report in any log', findInLogs(['runtime error:', 'ERROR: AddressSanitizer'])],
  ]) {
    if (hits.length) {
      failed += 1;
      say(`FAIL ${name}\n     found in: ${hits.join(', ')}`);
    } else {
      passed += 1;
      say(`ok   ${name}`);
    }
  }
  say(`e2e: ${passed} passed, ${failed} failed`);
  writeFileSync(join(runDir, 'summary.json'), JSON.stringify({ passed, failed }));
  return failed === 0;
}

function findInLogs(needles) {
  const hits = [];
  const files = readdirSync(logDir).map((name) => join(logDir, name));
  for (const file of files) {
    const text = readFileSync(file, 'latin1');
    for (const needle of needles) if (text.includes(needle)) hits.push(basename(file));
  }
  return [...new Set(hits)];
}

async function keepScreenshot(x11, session, name) {
  const path = join(failureDir, `${name.replace(/[^A-Za-z0-9._-]+/g, '_')}.png`);
  try {
    if (session) writeFileSync(path, await session.screenshot());
    else await x11.screenshot(path);
    say(`     screenshot: ${path}`);
  } catch {
    try {
      await x11.screenshot(path);
      say(`     screenshot: ${path}`);
    } catch (error) {
      say(`     (no screenshot: ${error.message})`);
    }
  }
}

main()
  .then((ok) => process.exit(ok ? 0 : 1))
  .catch(async (error) => {
    say(`FAIL e2e set-up\n     ${error.stack ?? error}`);
    say('e2e: 0 passed, 1 failed');
    writeFileSync(join(runDir, 'summary.json'), JSON.stringify({ passed: 0, failed: 1 }));
    await stopAll();
    process.exit(1);
  });
