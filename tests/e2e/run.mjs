#!/usr/bin/env node
// End-to-end runner: the real program in a real window under Xvfb, driven over
// W3C WebDriver by WebKitWebDriver, against the sample gateway on loopback.
// Expects a private session bus with an unlocked keyring around it (see
// tests/integration/with-keyring.sh); starts everything else itself.
//
//   node tests/e2e/run.mjs --build-dir build/dev [--gateway-port 41780] [--only <file-substring>]
//                          [--desktop x11|wayland|hidpi]
//
// --desktop wayland runs the suites marked `wayland` once more under Weston
// nested in the Xvfb, the program started with GDK_BACKEND=wayland and no
// DISPLAY; --desktop hidpi runs those marked `hidpi` under X11 at GDK_SCALE=2.
// Each mode keeps its results in its own directory (e2e, e2e-wayland, e2e-hidpi).
import { randomBytes } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, writeFileSync, appendFileSync, existsSync, rmSync } from 'node:fs';
import { join, resolve, dirname, basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startProcess, stopProcess, stopAll, freePort, portIsFree, waitUntil } from './lib/processes.mjs';
import { startXvfb, startWindowManager, X11 } from './lib/x11.mjs';
import { x11Desktop, waylandDesktop } from './lib/desktop.mjs';
import { startWeston } from './lib/weston.mjs';
import { Session } from './lib/webdriver.mjs';
import { TEST_KORVEX_KEY } from './lib/fixtures.mjs';
import { keepPicturesIn } from './lib/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const { values: options } = parseArgs({
  options: {
    'build-dir': { type: 'string', default: 'build/dev' },
    'gateway-port': { type: 'string', default: '41780' },
    only: { type: 'string' },
    desktop: { type: 'string', default: 'x11' },
  },
});

const buildDir = resolve(root, options['build-dir']);
const mode = options.desktop;
if (!['x11', 'wayland', 'hidpi'].includes(mode)) throw new Error(`--desktop ${mode}: x11, wayland or hidpi`);
const scale = mode === 'hidpi' ? 2 : 1;
const runDir = join(buildDir, mode === 'x11' ? 'e2e' : `e2e-${mode}`);
keepPicturesIn(basename(runDir));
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

  // At scale 2 the window is 2400 x 1600 device pixels: the screen is doubled too.
  const { display } = await startXvfb(logDir, scale === 2 ? '3200x2000x24' : undefined);
  const x11 = new X11(display);
  const weston = mode === 'wayland' ? await startWeston({ display, logDir }) : undefined;
  // The program inherits this through the driver.
  const env = {
    ...(weston ? weston.clientEnv : { ...process.env, DISPLAY: display }),
    ASAN_OPTIONS: 'detect_leaks=0',
    KORVEX_AUTOMATION_INVOCATION_KEY: invocationKey,
    ...(scale !== 1 ? { GDK_SCALE: String(scale) } : {}),
  };
  let currentSession;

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
  // A suite says whether it belongs to the other desktops' passes.
  const belongs = (suite) => mode === 'x11' || suite[mode] === true;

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
    mode,
    weston,
    desktop: weston
      ? waylandDesktop({ env: x11.env, output: weston.output, session: () => currentSession, scale })
      : x11Desktop({ x11, env: x11.env, scale }),
    // Starts the program (or a wrapper that starts it) under the driver; the
    // caller deletes the session.
    async launch(extraArgs = [], { binary = program } = {}) {
      const session = await Session.create(driverUrl, {
        browserName: 'korvexline-desktop',
        'webkitgtk:browserOptions': { binary, args: ['--automation', ...extraArgs] },
      });
      await session.waitFor('return document.readyState === "complete" && !!window.__KORVEX_INTERNALS__', { what: 'the page' });
      // The shell's first render may wait a moment for the kept catalogue:
      // tests start from a drawn window.
      await session.waitFor('return !!document.querySelector("nav")', { what: "the shell's first render" });
      currentSession = session;
      return session;
    },
  };

  let passed = 0;
  let failed = 0;
  for (const file of files) {
    const suite = (await import(join(here, 'tests', file))).default;
    if (!belongs(suite)) continue;
    let windowManager;
    let session;
    try {
      if (suite.windowManager && !weston) windowManager = await startWindowManager(display, logDir);
      if (suite.beforeLaunch) await suite.beforeLaunch(context);
      session = suite.launch === false ? undefined : await context.launch(suite.args ?? []);
      for (const test of suite.tests) {
        const name = `${suite.name} › ${test.name}`;
        try {
          if (test.desktops && !test.desktops.includes(mode)) continue;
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
