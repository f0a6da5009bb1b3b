// Reading the real window's state from the X server, as the desktop sees it.
import { run, startProcess, stopProcess, waitUntil } from './processes.mjs';
import { readFileSync } from 'node:fs';

export async function startXvfb(logDir, screen = '1600x1000x24') {
  // -displayfd makes Xvfb pick a free display and tell us which. -noreset:
  // an X server resets whenever its last client leaves, as happens between
  // suites, and a suite's first client must not meet a display mid-reset.
  const child = startProcess('xvfb', 'Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'], {
    logDir,
    extraPipe: true,
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not report a display')), 10000);
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    child.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { child, display };
}

export async function startWindowManager(display, logDir) {
  const env = { ...process.env, DISPLAY: display };
  // A window manager that could not open the display exits at once; it is
  // started again rather than waited for.
  for (let attempt = 1; ; attempt++) {
    const child = startProcess('openbox', 'openbox', ['--sm-disable'], { logDir, env });
    const exited = new Promise((resolve) => child.once('exit', () => resolve('exited')));
    const ready = waitUntil(() => windowManagerRuns(env), { what: 'the window manager', timeoutMs: 20000 });
    ready.catch(() => {}); // a window manager that exited leaves this one to run out
    if ((await Promise.race([ready, exited])) !== 'exited') return child;
    if (attempt === 3) throw new Error('the window manager exited three times: see openbox.log');
  }
}

// The display keeps the root window's properties from one window manager to
// the next (no server reset), so the check window they name must exist too.
async function windowManagerRuns(env) {
  const check = (await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env })).match(/window id # (0x[0-9a-f]+)/)?.[1];
  return check !== undefined && (await run('xprop', ['-id', check, '_NET_WM_NAME'], { env })).includes('"Openbox"');
}

export { stopProcess };

export class X11 {
  constructor(display) {
    this.env = { ...process.env, DISPLAY: display };
  }

  async windowIds(name) {
    try {
      const out = await run('xdotool', ['search', '--name', `^${name}$`], { env: this.env });
      return out.split('\n').filter(Boolean);
    } catch {
      return [];
    }
  }

  async waitForWindow(name, timeoutMs = 15000) {
    return waitUntil(async () => (await this.visibleWindow(name)) ?? false, { timeoutMs, what: `window "${name}"` });
  }

  async visibleWindow(name) {
    for (const id of await this.windowIds(name)) {
      const info = await this.geometry(id);
      if (info.mapState === 'IsViewable') return id;
    }
    return undefined;
  }

  async geometry(id) {
    const out = await run('xwininfo', ['-id', id], { env: this.env });
    const field = (label) => out.match(new RegExp(`${label}:\\s+(\\S+)`))?.[1];
    return {
      x: Number(field('Absolute upper-left X')),
      y: Number(field('Absolute upper-left Y')),
      width: Number(field('Width')),
      height: Number(field('Height')),
      mapState: field('Map State'),
    };
  }

  async property(id, name) {
    return run('xprop', ['-id', id, name], { env: this.env });
  }

  // A property of 32-bit numbers (such as _NET_WM_ICON) as numbers.
  async cardinals(id, name) {
    const out = await run('xprop', ['-id', id, '-notype', '-f', name, '32c', ' $0+', name], { env: this.env });
    return out.slice(out.indexOf(' ') + 1).split(',').map((value) => Number(value.trim()));
  }

  async rootSize() {
    const out = await run('xwininfo', ['-root'], { env: this.env });
    return { width: Number(out.match(/Width:\s+(\d+)/)[1]), height: Number(out.match(/Height:\s+(\d+)/)[1]) };
  }

  async resize(id, width, height) {
    await run('xdotool', ['windowsize', id, String(width), String(height)], { env: this.env });
  }

  async screenshot(path) {
    await run('import', ['-window', 'root', path], { env: this.env, timeoutMs: 15000 });
    return readFileSync(path);
  }
}
