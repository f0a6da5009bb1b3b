// The settings page against the real keyring, Claude Desktop file and desktop
// opener, and the status dashboard against the sample gateway's health.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { keepPicture, pressButton } from '../lib/page.mjs';
import { run, waitUntil } from '../lib/processes.mjs';

// A key the sample gateway knows, so the dashboard can look it up.
const GATEWAY_KEY = 'kvx_live_pro_8d2e6b0c5a71f394';
const DASHBOARD = 'https://korvexline.example/dashboard';

// A stand-in browser: the desktop's default handler of https addresses in this
// run's own XDG directories, which notes each address it is given.
function installStandInBrowser() {
  const record = join(process.env.XDG_RUNTIME_DIR, 'opened-addresses.txt');
  const script = join(process.env.XDG_RUNTIME_DIR, 'stand-in-browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const applications = join(process.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'korvex-stand-in-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  writeFileSync(join(process.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=korvex-stand-in-browser.desktop\n');
  return record;
}

const keyStatus = (session) => session.execute(`return document.querySelector('[data-testid=key-status]').textContent.trim()`);
const storedKey = (env) =>
  run('secret-tool', ['lookup', 'service', 'korvexline-desktop', 'username', 'korvex-key'], { env }).catch(() => '');
const control = (gatewayUrl, path, method, body) =>
  fetch(`${gatewayUrl}${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });

let openedRecord;

export default {
  name: 'settings and status',
  async beforeLaunch({ env }) {
    await run('secret-tool', ['clear', 'service', 'korvexline-desktop', 'username', 'korvex-key'], { env }).catch(() => {});
    openedRecord = installStandInBrowser();
    rmSync(openedRecord, { force: true });
  },
  tests: [
    {
      name: 'saving a key stores it in the keyring and the sidebar shows it',
      async run({ session, env, buildDir }) {
        await session.waitFor(`return document.querySelectorAll('main li button').length > 0`, { what: 'the first cards' });
        await pressButton(session, 'Settings', 'nav');
        await session.waitFor(`return document.querySelector('main h1')?.textContent === 'Settings'`, { what: 'the settings page' });
        // The driver's typing into a password field stops the window from
        // painting (the page itself carries on), so the text is put in as an
        // input event after a real click into the field.
        await session.click(await session.find('#korvex-key'));
        await session.execute(`const f = document.querySelector('#korvex-key'); f.value = arguments[0]; f.dispatchEvent(new Event('input', { bubbles: true }))`, `  ${GATEWAY_KEY} `);
        await pressButton(session, 'Save key');
        await session.waitFor(`return document.querySelector('[data-testid=key-status]').textContent.includes('Key connected')`, { what: '"Key connected"' });
        assert.equal(await storedKey(env), GATEWAY_KEY);
        await keepPicture(session, buildDir, 'settings');
      },
    },
    {
      name: '"Add to Claude Desktop" writes the file and shows where',
      async run({ session }) {
        const file = join(process.env.XDG_CONFIG_HOME, 'Claude', 'claude_desktop_config.json');
        rmSync(join(process.env.XDG_CONFIG_HOME, 'Claude'), { recursive: true, force: true });
        await pressButton(session, 'Add to Claude Desktop');
        const shown = await session.waitFor(`return document.querySelector('main [role=status]')?.textContent`, { what: 'the result line' });
        assert.equal(shown, `Added to ${file} - restart Claude Desktop.`);
        assert.equal(JSON.parse(readFileSync(file, 'utf8')).mcpServers.korvexline.env.KORVEX_KEY, GATEWAY_KEY);
      },
    },
    {
      name: '"Get a key →" hands the dashboard address to the desktop opener',
      async run({ session }) {
        await pressButton(session, 'Get a key →');
        await waitUntil(() => existsSync(openedRecord), { what: 'the stand-in browser', timeoutMs: 10000 });
        assert.deepEqual(readFileSync(openedRecord, 'utf8').trim().split('\n'), [DASHBOARD]);
      },
    },
    {
      name: 'the status page reads the gateway unreachable, then shows a changed API after a refresh',
      async run({ session, gatewayUrl, buildDir }) {
        try {
          await control(gatewayUrl, '/__faults', 'POST', { status: 503, path: '/health' });
          await pressButton(session, 'Status', 'nav');
          await session.waitFor(`return document.querySelector('main [role=status]')?.textContent === 'Gateway unreachable'`, { what: '"Gateway unreachable"' });
          await session.waitFor(`return [...document.querySelectorAll('main .card')].some((card) => card.textContent.startsWith('Your API calls'))`, { what: "the key's usage" });

          await control(gatewayUrl, '/__faults', 'DELETE');
          await control(gatewayUrl, '/__health', 'POST', { slug: 'weather-now', uptime: 12.5, uptimeStatus: 'down' });
          await session.waitFor(`return !document.querySelector('main button[aria-label=Refresh]').disabled`, { what: 'the refresh to end' });
          await pressButton(session, 'Refresh');
          await session.waitFor(`return !!document.querySelector('main button[aria-label="Weather Now"][title="Weather Now · 12.5% uptime"]')`, { what: 'the changed square' });
          const pill = await session.waitFor(`const t = document.querySelector('main [role=status]').textContent; return t !== 'Gateway unreachable' && t`, { what: 'the pill' });
          assert.equal(pill, 'Partial degradation');
          const attention = await session.execute(`return [...document.querySelectorAll('main ul button')].map((row) => row.textContent)`);
          assert.ok(attention.includes('Weather NowWeather12.5%'), JSON.stringify(attention));
          await keepPicture(session, buildDir, 'status');
        } finally {
          await control(gatewayUrl, '/__reset', 'POST');
        }
      },
    },
    {
      name: 'Clear removes the key from the keyring',
      async run({ session, env }) {
        await pressButton(session, 'Settings', 'nav');
        await pressButton(session, 'Clear');
        await session.waitFor(`return document.querySelector('[data-testid=key-status]').textContent.includes('Set your Korvex key')`, { what: 'no key' });
        assert.equal(await keyStatus(session), 'Set your Korvex key →');
        assert.equal(await session.execute(`return document.querySelector('#korvex-key').value`), '');
        assert.equal(await storedKey(env), '');
      },
    },
  ],
};
