// The page's web process runs in the engine's bubblewrap sandbox wherever
// bubblewrap can build it: namespaces of its own and none of the user's files.
// Where bubblewrap cannot (user namespaces turned off, a container that
// refuses mounts), the program starts as before, unsandboxed, instead of
// failing, and says so on stderr. Every other suite runs with the sandbox on.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { chmodSync, chownSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { run, waitUntil, webProcesses } from '../lib/processes.mjs';

const NAMESPACES = ['mnt', 'pid', 'net'];

function read(path) {
  try {
    return readFileSync(path, 'latin1');
  } catch {
    return null; // gone, or not ours to read
  }
}

// The window's process of this run's program, told apart from every other
// program on the machine by the runner's invocation key in its environment.
function windowProcess(invocationKey) {
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    if (!(read(`/proc/${pid}/comm`) ?? '').startsWith('korvexline-desk')) continue;
    if ((read(`/proc/${pid}/environ`) ?? '').includes(`KORVEX_AUTOMATION_INVOCATION_KEY=${invocationKey}`)) return Number(pid);
  }
  return undefined;
}

// The window's and the web process once the page shows its first cards.
async function processesOfAWorkingPage(session, invocationKey) {
  await session.waitFor(`return document.querySelectorAll('main li').length > 0`, { what: 'the first cards', timeoutMs: 20000 });
  const web = await waitUntil(() => webProcesses(invocationKey).length === 1 && webProcesses(invocationKey)[0], { what: 'one web process' });
  const window = windowProcess(invocationKey);
  assert.ok(window, "the window's process");
  return { window, web };
}

const namespaceOf = (pid, kind) => readlinkSync(`/proc/${pid}/ns/${kind}`);
const sharedNamespaces = ({ window, web }) => NAMESPACES.filter((kind) => namespaceOf(window, kind) === namespaceOf(web, kind));

// A file in the user's home, made for the test: what it holds stands for the
// user's own files (the Claude Desktop file with the key among them).
function plantInHome(home) {
  const path = join(home, `korvex-sandbox-canary-${randomUUID()}`);
  writeFileSync(path, 'the user’s own file\n');
  return path;
}
const visibleFrom = (pid, path) => existsSync(`/proc/${pid}/root${path}`);

// A script the driver starts in the program's place: `lines` of shell, then
// the program with the driver's arguments.
function wrapper(dir, name, body) {
  mkdirSync(dir, { recursive: true });
  const path = join(dir, `${name}.sh`);
  writeFileSync(path, `#!/bin/sh\nset -eu\n${body}\n`);
  chmodSync(path, 0o755);
  return path;
}

const suiteDir = (buildDir) => join(buildDir, 'e2e', 'sandbox');

// A wrapper that starts the program in a mount namespace of its own where
// `standIn` takes the place of bubblewrap (which the engine runs by its full
// path), the real one still reachable as `real`; the program's stderr goes
// to `stderr`.
function withBubblewrapReplaced(dir, name, { standIn, program, stderr, real = join(dir, 'real-bwrap') }) {
  return wrapper(dir, name,
    `touch '${real}'\n` +
    `exec unshare --mount --propagation private sh -euc 'mount --bind /usr/bin/bwrap "$2"; mount --bind "$1" /usr/bin/bwrap; shift 2; exec "$@"' ` +
    `sh '${standIn}' '${real}' '${program}' "$@" 2>>'${stderr}'`);
}
const SANDBOX_LINE = 'the page runs without its sandbox';

// What a screen reader reads of the program over AT-SPI: the web process
// reaches the desktop's accessibility bus only through the engine's D-Bus
// proxy when it is sandboxed.
const accessibleNames = async (env) =>
  (await run('/usr/bin/python3', [fileURLToPath(new URL('../lib/accessible-names.py', import.meta.url)), 'korvexline-desktop'], { env, timeoutMs: 30000 })).split('\n');

export default {
  name: 'sandbox',
  wayland: true,
  tests: [
    {
      name: "the web process has mount, pid and network namespaces of its own and sees no file of the user's home",
      async run({ session, invocationKey, env }) {
        const processes = await processesOfAWorkingPage(session, invocationKey);
        assert.deepEqual(sharedNamespaces(processes), [], 'no namespace shared with the window’s process');
        const canary = plantInHome(env.HOME);
        try {
          assert.ok(visibleFrom(processes.window, canary), 'the window’s process sees the file');
          assert.ok(visibleFrom(processes.web, '/usr/lib'), 'the web process’s root is readable from here');
          assert.ok(!visibleFrom(processes.web, canary), 'the web process does not see the file');
          assert.ok(!visibleFrom(processes.web, env.HOME), 'nor the home that holds it');
        } finally {
          rmSync(canary, { force: true });
        }
      },
    },
    {
      name: 'a screen reader reads the sandboxed page over AT-SPI',
      async run({ session, invocationKey, env }) {
        await processesOfAWorkingPage(session, invocationKey);
        const wanted = ['push button | Minimize', 'heading | Marketplace', 'entry | Search the marketplace'];
        let names = [];
        await waitUntil(async () => {
          names = await accessibleNames(env);
          return wanted.every((line) => names.includes(line));
        }, { what: 'the page in the accessibility tree', timeoutMs: 30000, intervalMs: 1000 }).catch(() => {});
        for (const line of wanted) assert.ok(names.includes(line), `${line} in:\n${names.join('\n')}`);
      },
    },
    {
      name: 'where bubblewrap cannot build its sandbox the page starts unsandboxed and works',
      async run({ launch, session, program, buildDir, invocationKey, env }) {
        await session.delete();
        await waitUntil(() => webProcesses(invocationKey).length === 0, { what: 'the first program to end' });
        const dir = suiteDir(buildDir);
        const calls = join(dir, 'bwrap-calls');
        rmSync(calls, { force: true });
        // The engine runs bubblewrap by its full path: in a mount namespace of
        // the program's own, a stand-in that fails as bubblewrap does where
        // user namespaces are turned off takes its place.
        const standIn = wrapper(dir, 'failing-bwrap', `echo "$*" >> '${calls}'\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1`);
        const stderr = join(dir, 'without-bubblewrap.stderr');
        rmSync(stderr, { force: true });
        const binary = withBubblewrapReplaced(dir, 'without-bubblewrap', { standIn, program, stderr });
        const started = await launch([], { binary });
        try {
          const processes = await processesOfAWorkingPage(started, invocationKey);
          assert.deepEqual(sharedNamespaces(processes), NAMESPACES, 'the web process shares every namespace');
          const canary = plantInHome(env.HOME);
          try {
            assert.ok(visibleFrom(processes.web, canary), 'unsandboxed, the web process sees the home');
          } finally {
            rmSync(canary, { force: true });
          }
          // Only the probe ran it: the engine was never asked for a sandbox.
          const lines = readFileSync(calls, 'utf8').trim().split('\n');
          assert.equal(lines.length, 1, lines.join('\n'));
          assert.match(lines[0], /--unshare-pid.*--unshare-net/);
          const version = await started.invoke('app.version');
          assert.ok(version.ok && /^\d+\.\d+\.\d+/.test(version.value), `the bridge answers: ${JSON.stringify(version)}`);
          // The user is told, once, and why.
          const told = readFileSync(stderr, 'utf8').split('\n').filter((line) => line.includes(SANDBOX_LINE));
          assert.deepEqual(told, [
            `korvexline-desktop: ${SANDBOX_LINE}: /usr/bin/bwrap could not build a sandbox (exit status 1: bwrap: No permissions to create new namespace)`,
          ]);
        } finally {
          await started.delete();
        }
        await waitUntil(() => webProcesses(invocationKey).length === 0, { what: 'the program to end' });
      },
    },
    {
      name: 'a bubblewrap that answers only after 3 s (a loaded machine) still gets the page sandboxed, without a word',
      async run({ launch, program, buildDir, invocationKey }) {
        await waitUntil(() => webProcesses(invocationKey).length === 0, { what: 'the earlier program to end' });
        const dir = suiteDir(buildDir);
        const held = join(dir, 'held-once');
        rmSync(held, { recursive: true, force: true });
        const real = join(dir, 'real-bwrap');
        // The first run (the program's probe) waits 3 s; every run is the real bubblewrap.
        const standIn = wrapper(dir, 'slow-bwrap', `if mkdir '${held}' 2>/dev/null; then sleep 3; fi\nexec '${real}' "$@"`);
        const stderr = join(dir, 'slow-bubblewrap.stderr');
        rmSync(stderr, { force: true });
        const binary = withBubblewrapReplaced(dir, 'slow-bubblewrap', { standIn, program, stderr, real });
        const started = await launch([], { binary });
        try {
          const processes = await processesOfAWorkingPage(started, invocationKey);
          assert.ok(existsSync(held), 'the probe went through the slow stand-in');
          assert.deepEqual(sharedNamespaces(processes), [], 'no namespace shared with the window’s process');
          assert.doesNotMatch(readFileSync(stderr, 'utf8'), new RegExp(SANDBOX_LINE));
        } finally {
          await started.delete();
        }
        await waitUntil(() => webProcesses(invocationKey).length === 0, { what: 'the program to end' });
      },
    },
    {
      name: 'started by an ordinary user, the web process is sandboxed through a user namespace',
      // Another user cannot reach the compositor's socket in root's runtime directory.
      desktops: ['x11'],
      async run({ launch, program, buildDir, invocationKey }) {
        const dir = suiteDir(buildDir);
        // A home and a session bus of the user's own, as on a desktop: the
        // engine then also runs its D-Bus proxy for the web process in
        // bubblewrap.
        const home = join(dir, 'nobody-home');
        rmSync(home, { recursive: true, force: true });
        for (const sub of ['', '.cache', '.config', '.local/share']) mkdirSync(join(home, sub), { recursive: true });
        for (const sub of ['', '.cache', '.config', '.local', '.local/share']) chownSync(join(home, sub), 65534, 65534);
        const runtime = join(dir, 'nobody-runtime');
        rmSync(runtime, { recursive: true, force: true });
        mkdirSync(runtime, { mode: 0o700 });
        chownSync(runtime, 65534, 65534);
        const binary = wrapper(dir, 'as-nobody',
          `exec setpriv --reuid=nobody --regid=nogroup --clear-groups env -u DBUS_SESSION_BUS_ADDRESS HOME='${home}' ` +
            `XDG_CACHE_HOME='${home}/.cache' XDG_CONFIG_HOME='${home}/.config' XDG_DATA_HOME='${home}/.local/share' ` +
            `XDG_RUNTIME_DIR='${runtime}' dbus-run-session -- '${program}' "$@"`);
        const started = await launch([], { binary });
        try {
          const processes = await processesOfAWorkingPage(started, invocationKey);
          const owner = (pid) => Number(/^Uid:\s+(\d+)/m.exec(read(`/proc/${pid}/status`))[1]);
          assert.equal(owner(processes.window), 65534);
          assert.equal(owner(processes.web), 65534);
          assert.deepEqual(sharedNamespaces(processes), [], 'no namespace shared with the window’s process');
          assert.notEqual(namespaceOf(processes.web, 'user'), namespaceOf(processes.window, 'user'), 'a user namespace of its own');
          const canary = plantInHome(home);
          try {
            assert.ok(visibleFrom(processes.window, canary));
            assert.ok(!visibleFrom(processes.web, canary));
          } finally {
            rmSync(canary, { force: true });
          }
        } finally {
          await started.delete();
        }
      },
    },
  ],
};
