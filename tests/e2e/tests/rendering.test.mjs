import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { threadNames, waitUntil, webProcesses } from '../lib/processes.mjs';
import { halo } from '../lib/halo.mjs';

// A start of the program through a wrapper script: extra environment and, with
// `renderNode`, a private /dev that holds a render node. The node has
// /dev/null's numbers, so it opens for reading and writing like a GPU's and the
// host takes the GL for hardware; Mesa then finds no driver behind it and draws
// in software, which is all the web process needs to composite.
function wrapper(dir, name, program, { env = {}, renderNode = false }) {
  const exports = Object.entries(env).map(([key, value]) => `export ${key}='${value}'\n`).join('');
  const start = renderNode
    ? `exec unshare --mount --propagation private sh -euc '
  dev=$(mktemp -d)
  mount -t tmpfs -o mode=755 tmpfs "$dev"
  cp -a /dev/. "$dev"/ 2>/dev/null || true
  for sub in shm pts mqueue; do
    if mountpoint -q "/dev/$sub"; then mkdir -p "$dev/$sub"; mount --rbind "/dev/$sub" "$dev/$sub"; fi
  done
  mkdir -p "$dev/dri"
  mknod -m 666 "$dev/dri/renderD128" c 1 3
  mount --move "$dev" /dev
  exec "$@"' sh '${program}' "$@"\n`
    : `exec '${program}' "$@"\n`;
  mkdirSync(dir, { recursive: true });
  const path = join(dir, `${name}.sh`);
  writeFileSync(path, `#!/bin/sh\n${exports}${start}`);
  chmodSync(path, 0o755);
  return path;
}

// The web process composites on a thread of its own (its name, cut to the
// kernel's 15 characters, ends in "Compositor"); drawing in software it has none.
const compositorThreads = (pid) => threadNames(pid).filter((name) => name.endsWith('Compositor'));

async function theWebProcess(invocationKey) {
  return waitUntil(() => {
    const found = webProcesses(invocationKey);
    return found.length === 1 && found[0];
  }, { what: 'one web process' });
}

// Once the page has drawn its cards and run its animations for a while, a
// compositing web process has long started its compositor.
async function composites(session, invocationKey) {
  await session.waitFor(`return document.querySelectorAll('main li').length > 0`, { what: 'the first cards', timeoutMs: 20000 });
  const pid = await theWebProcess(invocationKey);
  try {
    await waitUntil(() => compositorThreads(pid).length > 0, { what: 'a compositor thread', timeoutMs: 5000 });
    return true;
  } catch {
    return false;
  }
}

// Whether the page was asked for less motion, and the title bar's halo.
const motion = async (session) => ({
  reduce: await session.execute(`return matchMedia('(prefers-reduced-motion: reduce)').matches`),
  halo: await halo(session),
});

export default {
  name: 'rendering',
  tests: [
    {
      name: 'on this machine (no render node opens) the page is drawn without compositing, the halo pinging',
      async run({ session, invocationKey }) {
        assert.equal(await composites(session, invocationKey), false);
        // Without a window manager the window may never be the active one,
        // so whether the halo moves is the attention suite's to show.
        assert.equal((await motion(session)).reduce, false);
      },
    },
    {
      name: 'a render node that opens leaves compositing to the engine, and software GL forced by Mesa’s variable does not',
      async run({ launch, session, program, buildDir, invocationKey }) {
        await session.delete();
        const cases = [
          { name: 'render-node', options: { renderNode: true }, expected: true },
          { name: 'render-node-software', options: { renderNode: true, env: { LIBGL_ALWAYS_SOFTWARE: '1' } }, expected: false },
        ];
        for (const { name, options, expected } of cases) {
          const started = await launch([], { binary: wrapper(join(buildDir, 'e2e', 'rendering'), name, program, options) });
          try {
            assert.equal(await composites(started, invocationKey), expected, name);
          } finally {
            await started.delete();
          }
          await waitUntil(() => webProcesses(invocationKey).length === 0, { what: 'the program to end' });
        }
      },
    },
    {
      name: 'when the desktop turns animations off, the endless animations stop',
      async run({ launch, program, buildDir }) {
        const dir = join(buildDir, 'e2e', 'rendering');
        const config = join(dir, 'reduced-motion-config');
        mkdirSync(join(config, 'gtk-3.0'), { recursive: true });
        writeFileSync(join(config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=0\n');
        const started = await launch([], { binary: wrapper(dir, 'reduced-motion', program, { env: { XDG_CONFIG_HOME: config } }) });
        try {
          assert.deepEqual(await motion(started), { reduce: true, halo: { moving: false, atRest: true } });
        } finally {
          await started.delete();
        }
      },
    },
  ],
};
