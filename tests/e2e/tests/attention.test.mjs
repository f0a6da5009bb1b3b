// Decorative endless animations (the title bar's halo) run while the window is
// the active window, pause while another window is active or the window is
// minimised, and resume when it is active again. With the desktop's
// animations turned off they never run. The window manager decides which
// window is active, as on a desktop.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { run, startProcess, stopProcess, waitUntil } from '../lib/processes.mjs';
import { halo } from '../lib/halo.mjs';

const RUNNING = { moving: true, atRest: false };
const PAUSED = { moving: false, atRest: false };

async function activeWindow(env) {
  const out = await run('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { env }).catch(() => '');
  const id = /window id # (0x[0-9a-f]+)/.exec(out)?.[1];
  return id === undefined ? undefined : Number(id);
}

async function activate(env, id) {
  await run('xdotool', ['windowactivate', '--sync', id], { env });
  await waitUntil(async () => (await activeWindow(env)) === Number(id), { what: `window ${id} to be active` });
}

// Waits until the halo is as expected (the page hears of a change a moment
// after the window manager makes it).
async function haloBecomes(session, expected, what) {
  const deadline = Date.now() + 15000;
  let last;
  while (Date.now() < deadline) {
    last = await halo(session);
    if (JSON.stringify(last) === JSON.stringify(expected)) return;
  }
  assert.deepEqual(last, expected, what);
}

// Another program's window, which the window manager can make active.
async function otherWindow({ x11, env, logDir }) {
  const child = startProcess('other-window', 'xmessage', ['-title', 'Another program', 'another program'], { logDir, env });
  const id = await x11.waitForWindow('Another program');
  return { id, stop: () => stopProcess(child) };
}

async function ourWindow(x11) {
  return x11.waitForWindow('KorvexLine');
}

export default {
  name: 'attention',
  windowManager: true,
  wayland: true,
  tests: [
    {
      // The compositor gives the focus to a newly shown window and back to
      // ours when that one goes.
      name: 'under Wayland the halo pauses while another program’s window has the focus, and resumes',
      desktops: ['wayland'],
      async run({ session, weston, logDir }) {
        await haloBecomes(session, RUNNING, 'the halo to run in the active window');
        const flower = startProcess('weston-flower', 'weston-flower', [], { logDir, env: weston.clientEnv });
        try {
          await haloBecomes(session, PAUSED, 'the halo to pause behind the other window');
        } finally {
          await stopProcess(flower);
        }
        await haloBecomes(session, RUNNING, 'the halo to run again');
      },
    },
    {
      name: 'the halo runs while the window is active, pauses while another window is, and resumes',
      desktops: ['x11'],
      async run(context) {
        const { session, x11, env } = context;
        const ours = await ourWindow(x11);
        await activate(env, ours);
        await haloBecomes(session, RUNNING, 'the halo to run in the active window');
        const other = await otherWindow(context);
        try {
          await activate(env, other.id);
          await haloBecomes(session, PAUSED, 'the halo to pause behind another window');
          await activate(env, ours);
          await haloBecomes(session, RUNNING, 'the halo to run again');
        } finally {
          await other.stop();
        }
      },
    },
    {
      name: 'minimised the halo pauses; shown and active again it runs',
      desktops: ['x11'],
      async run({ session, x11, env }) {
        const ours = await ourWindow(x11);
        await activate(env, ours);
        await haloBecomes(session, RUNNING, 'the halo to run');
        assert.deepEqual(await session.invoke('window.minimize'), { ok: true, value: null });
        await waitUntil(async () => (await x11.property(ours, '_NET_WM_STATE')).includes('_NET_WM_STATE_HIDDEN'), { what: 'minimised' });
        await haloBecomes(session, PAUSED, 'the halo to pause while minimised');
        await activate(env, ours);
        await haloBecomes(session, RUNNING, 'the halo to run once shown');
      },
    },
    {
      name: 'with the desktop’s animations off the halo stays still, active or not',
      desktops: ['x11'],
      async run(context) {
        const { launch, session, program, buildDir, x11, env } = context;
        await session.delete();
        const dir = join(buildDir, 'e2e', 'attention');
        const config = join(dir, 'reduced-motion-config');
        mkdirSync(join(config, 'gtk-3.0'), { recursive: true });
        writeFileSync(join(config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=0\n');
        const wrapper = join(dir, 'reduced-motion.sh');
        writeFileSync(wrapper, `#!/bin/sh\nexport XDG_CONFIG_HOME='${config}'\nexec '${program}' "$@"\n`);
        chmodSync(wrapper, 0o755);
        const started = await launch([], { binary: wrapper });
        const still = { moving: false, atRest: true };
        const other = await otherWindow(context);
        try {
          const ours = await ourWindow(x11);
          await activate(env, ours);
          assert.deepEqual(await halo(started), still, 'active');
          await activate(env, other.id);
          assert.deepEqual(await halo(started), still, 'behind another window');
          await activate(env, ours);
          assert.deepEqual(await halo(started), still, 'active again');
        } finally {
          await other.stop();
          await started.delete();
        }
      },
    },
  ],
};
