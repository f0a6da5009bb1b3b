import assert from 'node:assert/strict';
import { readFileSync, statSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { TEST_KORVEX_KEY } from '../lib/fixtures.mjs';

export default {
  name: 'Claude Desktop registration',
  tests: [
    {
      name: 'add_to_claude writes the key into the Claude Desktop file and says where',
      async run({ session }) {
        const configHome = process.env.XDG_CONFIG_HOME;
        assert.ok(configHome, 'the run has its own XDG_CONFIG_HOME');
        const file = join(configHome, 'Claude', 'claude_desktop_config.json');
        rmSync(join(configHome, 'Claude'), { recursive: true, force: true });

        const answer = await session.invoke('add_to_claude', { key: TEST_KORVEX_KEY });
        assert.deepEqual(answer, { ok: true, value: `Added to ${file} - restart Claude Desktop.` });
        const written = JSON.parse(readFileSync(file, 'utf8'));
        assert.deepEqual(written.mcpServers.korvexline, {
          command: 'npx',
          args: ['-y', 'korvexline-mcp'],
          env: { KORVEX_KEY: TEST_KORVEX_KEY },
        });
        assert.equal(statSync(file).mode & 0o777, 0o600);
      },
    },
    {
      name: 'add_to_claude without a key is refused before anything is written',
      async run({ session }) {
        const file = join(process.env.XDG_CONFIG_HOME, 'Claude', 'claude_desktop_config.json');
        const before = readFileSync(file);
        assert.deepEqual(await session.invoke('add_to_claude', {}), {
          ok: false,
          value: 'invalid args `key` for command `add_to_claude`: command add_to_claude missing required key key',
        });
        assert.deepEqual(readFileSync(file), before);
      },
    },
  ],
};
