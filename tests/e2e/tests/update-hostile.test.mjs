import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startUpdateServer } from '../lib/update-release.mjs';

// A manifest nested 200,000 deep in a member the program does not use: the
// check the page makes at every start is refused with a text, and the program
// goes on answering.
export default {
  name: 'update hostile',
  launch: false,
  tests: [
    {
      name: 'a manifest nested 200,000 deep is refused with a text and the program lives on',
      async run({ buildDir, program, env, logDir }) {
        const dir = join(buildDir, 'e2e', 'update-hostile');
        rmSync(dir, { recursive: true, force: true });
        const files = join(dir, 'files');
        mkdirSync(files, { recursive: true });
        const depth = 200000;
        writeFileSync(
          join(files, 'latest.json'),
          `{"version":"0.1.5","url":"https://127.0.0.1/p","signature":"c2ln","extra":${'['.repeat(depth)}${']'.repeat(depth)}}`,
        );
        const update = await startUpdateServer({ buildDir, env, logDir, dir, files, name: 'update-hostile' });
        try {
          const session = await update.session({ binary: program });
          await session.waitFor('return document.readyState === "complete" && !!window.__KORVEX_INTERNALS__', { what: 'the page' });
          assert.deepEqual(await session.invoke('updater.check'), {
            ok: false,
            value: 'the update manifest nests deeper than 512 levels',
          });
          // Alive: the bridge still answers, and the banner stayed away.
          assert.equal((await session.invoke('app.version')).ok, true);
          assert.equal(await session.execute(`return document.querySelector('[data-testid=update-banner]')?.textContent ?? ''`), '');
        } finally {
          await update.stop();
        }
      },
    },
  ],
};
