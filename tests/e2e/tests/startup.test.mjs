import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { waitUntil } from '../lib/processes.mjs';

// Runs the program directly (not under the driver) and collects how it ends.
function launch(program, env, { timeoutMs = 20000 } = {}) {
  const child = spawn(program, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => (stdout += chunk));
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const ended = new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${program} did not end within ${timeoutMs} ms`));
    }, timeoutMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
  return { child, ended };
}

export default {
  name: 'start-up',
  launch: false,
  // Closing "as the desktop would" is a request that only a window manager carries out.
  windowManager: true,
  windowManager: true,
  tests: [
    {
      name: 'without a display it fails with the toolkit message and no window',
      async run({ program, env }) {
        const { DISPLAY, ...headless } = env;
        const result = await launch(program, headless).ended;
        assert.notEqual(result.code, 0);
        assert.match(result.stderr, /^Failed to initialize gtk backend!/);
        assert.equal(result.stdout, '');
      },
    },
    {
      name: 'a plain-HTTP update endpoint stops start-up before any window',
      async run({ buildDir, env, x11 }) {
        const before = await x11.windowIds('KorvexLine');
        const result = await launch(join(buildDir, 'korvexline-desktop-http-endpoint'), env).ended;
        assert.notEqual(result.code, 0);
        assert.match(result.stderr, /error while running the application: service "updater" failed to start: The configured updater endpoint must use a secure protocol like `https`\./);
        assert.deepEqual(await x11.windowIds('KorvexLine'), before);
      },
    },
    {
      name: 'closing the window ends the process with status 0',
      async run({ program, env, x11 }) {
        const { child, ended } = launch(program, env);
        const id = await x11.waitForWindow('KorvexLine');
        // Give the page a moment, then close it as the desktop would.
        await waitUntil(async () => (await x11.geometry(id)).mapState === 'IsViewable', { what: 'a mapped window' });
        await import('../lib/processes.mjs').then(({ run }) => run('wmctrl', ['-i', '-c', id], { env }));
        const result = await ended;
        assert.equal(result.code, 0, result.stderr);
        assert.equal(result.stdout, '');
        assert.equal(child.exitCode, 0);
      },
    },
  ],
};
