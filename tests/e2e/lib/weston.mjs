// A real Wayland compositor for the tests: Weston's X11 back end, nested in
// the tests' Xvfb, so that xdotool's pointer on the X server is the
// compositor's pointer. Software rendering (pixman), no idle blanking, no
// panel and no animations: what a test waits for is the window itself.
import { mkdtempSync, writeFileSync, existsSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { run, startProcess, stopProcess, waitUntil } from './processes.mjs';

const CONFIG = `[core]
idle-time=0
[shell]
panel-position=none
background-color=0xff202020
animation=none
close-animation=none
startup-animation=none
focus-animation=none
locking=false
`;

// renderer 'gl' (llvmpipe here) instead of pixman is for benchmarks: the two
// renderers hold a client's shared-memory buffer for different lengths of time.
export async function startWeston({ display, logDir, width = 1600, height = 1000, renderer = 'pixman' }) {
  // The session's own runtime directory where there is one (the keyring's
  // wrapper makes a private one), as on a desktop.
  let runtimeDir = process.env.XDG_RUNTIME_DIR;
  if (!runtimeDir || !existsSync(runtimeDir)) {
    runtimeDir = mkdtempSync(join(tmpdir(), 'korvex-e2e-wayland-'));
    chmodSync(runtimeDir, 0o700);
  }
  const config = join(logDir, 'weston.ini');
  writeFileSync(config, CONFIG);
  const socket = `wayland-korvex-e2e-${process.pid}`;
  const xEnv = { ...process.env, DISPLAY: display, XDG_RUNTIME_DIR: runtimeDir };
  delete xEnv.WAYLAND_DISPLAY;
  const child = startProcess(
    'weston',
    'weston',
    [
      '--backend=x11-backend.so',
      // GL is the X11 back end's default.
      ...(renderer === 'gl' ? [] : ['--use-pixman']),
      '--idle-time=0',
      `--socket=${socket}`,
      `--width=${width}`,
      `--height=${height}`,
      `--config=${config}`,
    ],
    { logDir, env: xEnv },
  );
  const exited = new Promise((_, reject) => child.once('exit', (code) => reject(new Error(`weston exited with ${code}: see weston.log`))));
  exited.catch(() => {});
  await Promise.race([waitUntil(() => existsSync(join(runtimeDir, socket)), { what: "weston's socket", timeoutMs: 20000 }), exited]);
  // Its output is an X window; where it lies on the X screen is where the
  // compositor's (0, 0) is.
  const output = await waitUntil(
    async () => {
      // Its title is set only as a UTF-8 name, which xdotool does not search.
      const tree = await run('xwininfo', ['-root', '-tree'], { env: xEnv });
      const id = /^\s*(0x[0-9a-f]+) "Weston Compositor/m.exec(tree)?.[1];
      if (!id) return false;
      const info = await run('xwininfo', ['-id', id], { env: xEnv });
      const field = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))?.[1]);
      const box = { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
      return info.includes('IsViewable') && box.width === width ? box : false;
    },
    { what: "weston's output window", timeoutMs: 20000 },
  );
  // What a Wayland client of this compositor needs, and no X display.
  const clientEnv = { ...process.env, WAYLAND_DISPLAY: socket, XDG_RUNTIME_DIR: runtimeDir, GDK_BACKEND: 'wayland' };
  delete clientEnv.DISPLAY;
  return { child, output, clientEnv, runtimeDir, stop: () => stopProcess(child) };
}
