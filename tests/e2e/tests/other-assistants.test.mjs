// The settings page's list of the other AI assistants, in the real window
// against a home folder of its own: two assistants' configuration folders are
// there, the others are not. Adding writes an entry that starts this program
// as the MCP server and holds no key; removing takes out only that entry.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, readdirSync, readFileSync, rmSync, lstatSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { makeAppImage } from '../lib/appimage.mjs';
import { TEST_KORVEX_KEY } from '../lib/fixtures.mjs';
import { keepPicture, pressButton } from '../lib/page.mjs';
import { programVersion } from '../lib/version.mjs';
import { run } from '../lib/processes.mjs';

// A VS Code file as users keep it: comments, a trailing comma, another server.
const VSCODE_BEFORE = `// My MCP servers
{
  "servers": {
    // the docs server, keep
    "docs": { "type": "stdio", "command": "docs-mcp", },
  },
  "inputs": [],
}
`;

// Two assistants found through their configuration folders; the others are
// found neither so nor on PATH.
const FOUND = {
  vscode: { name: 'VS Code', folder: '.config/Code/User', file: '.config/Code/User/mcp.json', before: VSCODE_BEFORE },
  cursor: { name: 'Cursor', folder: '.cursor', file: '.cursor/mcp.json', before: null },
};

let started;
let home;
let suite;

const rowsShown = (session) =>
  session.execute(`return [...document.querySelectorAll('main li[data-assistant]')].map((li) => {
    const [name, state] = li.querySelectorAll('span');
    return {
      id: li.dataset.assistant,
      name: name.textContent,
      state: state.textContent,
      button: li.querySelector('button')?.getAttribute('aria-label') ?? null,
      line: li.querySelector('[role=status]').textContent,
    };
  })`);

const lineOf = (session, id) =>
  session.execute(`return document.querySelector('main li[data-assistant="' + arguments[0] + '"] [role=status]').textContent`, id);

// Presses the row's button and waits for its result line to change.
async function press(session, id, label) {
  const before = await lineOf(session, id);
  await pressButton(session, label);
  await session.waitFor(
    `return document.querySelector('main li[data-assistant="' + arguments[0] + '"] [role=status]').textContent !== arguments[1]
        && !document.querySelector('main li[data-assistant="' + arguments[0] + '"] button[aria-busy=true]')`,
    { what: `the result of "${label}"` },
    id,
    before,
  );
  return lineOf(session, id);
}

// Every regular file under `dir`, symbolic links not followed.
function filesUnder(dir) {
  const found = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const stat = lstatSync(path);
    if (stat.isDirectory()) found.push(...filesUnder(path));
    else if (stat.isFile()) found.push(path);
  }
  return found;
}

const entryOf = (id, text) =>
  id === 'vscode' ? JSON.parse(stripJsonc(text)).servers?.korvexline : JSON.parse(text).mcpServers?.korvexline;

// Comments and trailing commas out, enough to read the files this test writes.
function stripJsonc(text) {
  return text
    .replace(/"(?:[^"\\]|\\.)*"|\/\/[^\n]*|\/\*[\s\S]*?\*\//g, (match) => (match.startsWith('"') ? match : ''))
    .replace(/,(\s*[}\]])/g, '$1');
}

// A script the driver starts in the program's place: `target` in the home
// folder of this test, with no assistant's command on PATH.
function inHome(name, target) {
  const wrapper = join(suite, `${name}.sh`);
  writeFileSync(
    wrapper,
    `#!/bin/sh\nexec env HOME='${home}' XDG_CONFIG_HOME='${home}/.config' XDG_DATA_HOME='${home}/.local/share' ` +
      `XDG_CACHE_HOME='${home}/.cache' PATH=/usr/bin:/bin '${target}' "$@"\n`,
  );
  chmodSync(wrapper, 0o755);
  return wrapper;
}

// Starts an entry's command as an assistant does, with a stand-in npx
// (outside the home folder) that notes its arguments and key and echoes its
// input; answers what the stand-in noted.
function startEntry(entry, env) {
  const bin = join(suite, 'bin');
  const record = join(suite, 'npx-record');
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, 'npx'), `#!/bin/sh\nprintf '%s|%s' "$*" "$KORVEX_KEY" > '${record}'\nexec cat\n`);
  chmodSync(join(bin, 'npx'), 0o755);
  const request = '{"jsonrpc":"2.0","id":1,"method":"initialize"}\n';
  try {
    const ran = spawnSync(entry.command, entry.args, {
      env: { ...env, HOME: home, PATH: `${bin}:/usr/bin:/bin` },
      input: request,
      timeout: 60000,
    });
    assert.equal(ran.status, 0, String(ran.stderr));
    assert.equal(String(ran.stdout), request, 'the streams pass through');
    return readFileSync(record, 'utf8');
  } finally {
    rmSync(record, { force: true });
  }
}

export default {
  name: 'other assistants',
  launch: false,
  async beforeLaunch({ buildDir, env }) {
    suite = join(buildDir, 'e2e', 'other-assistants');
    home = join(suite, 'home');
    rmSync(suite, { recursive: true, force: true });
    for (const { folder, file, before } of Object.values(FOUND)) {
      mkdirSync(join(home, folder), { recursive: true });
      if (before !== null) writeFileSync(join(home, file), before);
    }
    // The key the launcher will hand on; it must never reach a file.
    await run('secret-tool', ['clear', 'service', 'korvexline-desktop', 'username', 'korvex-key'], { env }).catch(() => {});
    const stored = spawnSync('secret-tool', ['store', '--label=e2e', 'service', 'korvexline-desktop', 'username', 'korvex-key'], {
      env,
      input: TEST_KORVEX_KEY,
    });
    assert.equal(stored.status, 0, String(stored.stderr));
  },
  async afterAll({ env }) {
    if (started) await started.delete().catch(() => {});
    await run('secret-tool', ['clear', 'service', 'korvexline-desktop', 'username', 'korvex-key'], { env }).catch(() => {});
  },
  tests: [
    {
      name: 'the list shows the two assistants whose folders exist as found and the others as not found',
      async run({ launch, program }) {
        started = await launch([], { binary: inHome('in-home', program) });
        // The shell's first render may wait a moment for the kept catalogue.
        await started.waitFor(`return !!document.querySelector('nav button')`, { what: 'the shell' });
        await pressButton(started, 'Settings', 'nav');
        await started.waitFor(`return document.querySelectorAll('main li[data-assistant]').length > 0`, { what: 'the list of assistants' });
        const rows = await rowsShown(started);
        assert.ok(rows.length >= 5, JSON.stringify(rows));
        for (const row of rows) {
          const found = FOUND[row.id];
          assert.deepEqual(
            { state: row.state, button: row.button, line: row.line },
            found
              ? { state: 'Not added', button: `Add to ${found.name}`, line: '' }
              : { state: 'Not found on this computer', button: null, line: '' },
            row.id,
          );
        }
        for (const id of Object.keys(FOUND)) assert.ok(rows.some((row) => row.id === id), `${id} listed`);
      },
    },
    {
      name: '"Add" writes an entry that starts this program without a key; "Remove" takes out only that entry',
      async run({ program, buildDir }) {
        for (const [id, { name, file, before }] of Object.entries(FOUND)) {
          const path = join(home, file);
          const added = await press(started, id, `Add to ${name}`);
          assert.match(added, new RegExp(name.replace('.', '\\.')), `${id}: ${added}`);
          const text = readFileSync(path, 'utf8');
          assert.deepEqual(entryOf(id, text)?.command, program, `${id}:\n${text}`);
          assert.deepEqual(entryOf(id, text)?.args, ['--mcp-server'], `${id}:\n${text}`);
          assert.ok(!text.includes(TEST_KORVEX_KEY), `${id}: no key in the file`);
          if (before !== null) {
            for (const kept of ['// My MCP servers', '// the docs server, keep', '"docs": { "type": "stdio", "command": "docs-mcp", },'])
              assert.ok(text.includes(kept), `${id} keeps ${kept}:\n${text}`);
          }
          assert.equal((await rowsShown(started)).find((row) => row.id === id).state, 'Added');
          if (id === 'vscode') await keepPicture(started, buildDir, 'settings-other-assistants');

          const removed = await press(started, id, `Remove from ${name}`);
          assert.match(removed, new RegExp(name.replace('.', '\\.')), `${id}: ${removed}`);
          const after = readFileSync(path, 'utf8');
          assert.equal(entryOf(id, after), undefined, `${id}:\n${after}`);
          if (before !== null) assert.equal(after, before, `${id}: the user's file as it was`);
          assert.equal((await rowsShown(started)).find((row) => row.id === id).state, 'Not added');
        }
      },
    },
    {
      name: 'the entry written starts this program, which hands the stored key to npx and passes the streams through',
      async run({ env }) {
        const { file } = FOUND.cursor;
        await press(started, 'cursor', 'Add to Cursor');
        const entry = entryOf('cursor', readFileSync(join(home, file), 'utf8'));
        assert.equal(startEntry(entry, env), `-y korvexline-mcp|${TEST_KORVEX_KEY}`);
      },
    },
    {
      name: 'no file under the home folder holds the key',
      async run() {
        const files = filesUnder(home);
        assert.ok(files.some((path) => path.endsWith(FOUND.cursor.file)), 'the assistants\' files are among them');
        const holding = files.filter((path) => readFileSync(path).includes(TEST_KORVEX_KEY));
        assert.deepEqual(holding, []);
      },
    },
    {
      name: 'the assistant commands refuse ids outside the list and wrong shapes, and change nothing',
      async run() {
        const snapshot = () => Object.fromEntries(filesUnder(home).filter((p) => !p.includes('/.cache/') && !p.includes('/.local/')).map((p) => [p, readFileSync(p, 'utf8')]));
        const before = snapshot();
        const notListed = (cmd) => `invalid args \`id\` for command \`${cmd}\`: not one of the names this command accepts`;
        for (const cmd of ['add_to_assistant', 'remove_from_assistant']) {
          for (const id of ['Cursor', 'cursor ', '../cursor', 'claude-desktop', '', 'x'.repeat(1 << 16)])
            assert.deepEqual(await started.invoke(cmd, { id }), { ok: false, value: notListed(cmd) }, `${cmd} ${id.slice(0, 20)}`);
          assert.deepEqual(await started.invoke(cmd, { id: ['cursor'] }), {
            ok: false,
            value: `invalid args \`id\` for command \`${cmd}\`: invalid type: sequence, expected a string`,
          });
          assert.deepEqual(await started.invoke(cmd, {}), {
            ok: false,
            value: `invalid args \`id\` for command \`${cmd}\`: command ${cmd} missing required key id`,
          });
        }
        assert.deepEqual(snapshot(), before);
        assert.ok(!existsSync(join(home, '.config', 'Claude')), 'nothing written for Claude Desktop');
      },
    },
    {
      name: 'a FIFO in place of an assistant\'s file blocks nothing: the list names it and "Add" answers with a text',
      async run() {
        const path = join(home, FOUND.cursor.file);
        rmSync(path, { force: true });
        const made = spawnSync('mkfifo', [path]);
        assert.equal(made.status, 0, String(made.stderr));
        try {
          // The page reads the list again when the settings page is opened again.
          await pressButton(started, 'Marketplace', 'nav');
          await pressButton(started, 'Settings', 'nav');
          await started.waitFor(`return document.querySelectorAll('main li[data-assistant]').length > 0`, { what: 'the list of assistants' });
          const row = (await rowsShown(started)).find((shown) => shown.id === 'cursor');
          assert.match(row.line, /mcp\.json/, JSON.stringify(row));
          const answer = await started.invoke('add_to_assistant', { id: 'cursor' });
          assert.equal(answer.ok, false, JSON.stringify(answer));
          assert.match(answer.value, /mcp\.json/);
          assert.ok(lstatSync(path).isFIFO(), 'the FIFO is left as it was');
          // The window still answers.
          assert.equal((await started.invoke('app.version')).ok, true);
        } finally {
          rmSync(path, { force: true });
        }
      },
    },
    {
      name: 'run from an AppImage, the entry starts the AppImage file, which hands the key on through its runtime',
      async run({ launch, program, env }) {
        await started.delete();
        started = undefined;
        // Where a user keeps it, with a space in the path.
        const appimage = await makeAppImage(program, join(suite, 'My Apps', 'KorvexLine.AppImage'), programVersion, { env });
        started = await launch([], { binary: inHome('appimage-in-home', appimage) });
        await pressButton(started, 'Settings', 'nav');
        await started.waitFor(`return !!document.querySelector('main li[data-assistant="cursor"] button')`, { what: 'the list of assistants' });
        const button = (await rowsShown(started)).find((row) => row.id === 'cursor').button;
        await press(started, 'cursor', button);
        if (button.startsWith('Remove')) await press(started, 'cursor', 'Add to Cursor');
        const entry = entryOf('cursor', readFileSync(join(home, FOUND.cursor.file), 'utf8'));
        assert.deepEqual(entry, { command: appimage, args: ['--mcp-server'] });
        assert.equal(startEntry(entry, env), `-y korvexline-mcp|${TEST_KORVEX_KEY}`);
      },
    },
  ],
};
