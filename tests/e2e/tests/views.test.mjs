// The marketplace, an API's page with trial requests and the snippet viewer,
// clicked through in the real window against the sample gateway.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { keepPicture, pressButton, pressFound } from '../lib/page.mjs';
import { run } from '../lib/processes.mjs';

// A key the sample gateway's call proxy accepts.
const GATEWAY_KEY = 'kvx_live_demo_4f7c2a9e1b3d5a60';

const texts = (session, css) => session.execute(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, css);
const cardTitles = (session) => texts(session, 'main li button .font-display');

const answers = (gatewayUrl, method, body) =>
  fetch(`${gatewayUrl}/__answers`, { method, body: body === undefined ? undefined : JSON.stringify(body) });

// The system clipboard as another program sees it.
const CLIPBOARD_READER = `import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk
text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
print(text if text is not None else '<none>', end='')`;

// The sample gateway's request log ("METHOD /path"), line by line.
const gatewayLog = (logDir) => readFileSync(join(logDir, 'sample-gateway.log'), 'utf8').split('\n');
// Where this suite's program starts in that log.
let logAtLaunch = 0;

export default {
  name: 'views',
  wayland: true,
  async beforeLaunch({ env, logDir }) {
    logAtLaunch = gatewayLog(logDir).length - 1;
    await run('sh', ['-c', 'printf %s "$0" | secret-tool store --label=e2e service korvexline-desktop username korvex-key target default', GATEWAY_KEY], { env });
  },
  tests: [
    {
      name: 'the catalogue is asked for once per start, before the first render, and never preflighted',
      async run({ session, logDir }) {
        await session.waitFor(`return document.querySelectorAll('main li button').length > 0`, { what: 'the first cards' });
        const started = await session.execute(`
          const mark = (name) => performance.getEntriesByName('korvex:' + name)[0]?.startTime ?? null;
          const request = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/v1/apis'));
          return { requests: request.map((e) => e.startTime), scriptStart: mark('script-start'), firstRender: mark('first-render') };`);
        const catalogue = gatewayLog(logDir).slice(logAtLaunch).filter((line) => line.endsWith(' /v1/apis'));
        // A GET with only the accept header is a simple request: a preflight
        // would put a second round trip before the cards.
        assert.deepEqual(catalogue, ['GET /v1/apis']);
        assert.equal(started.requests.length, 1);
        // The request leaves while the script starts, not from the view's
        // mount effect, which runs only after the first render (and frame).
        assert.ok(started.scriptStart !== null && started.firstRender !== null, JSON.stringify(started));
        assert.ok(started.scriptStart <= started.requests[0] && started.requests[0] < started.firstRender, JSON.stringify(started));
      },
    },
    {
      name: 'the marketplace lists the catalogue and filters by text and by chip',
      async run({ session, buildDir }) {
        await session.waitFor(`return document.querySelectorAll('main li button').length > 0`, { what: 'the first cards' });
        const countLine = await session.execute(`return document.querySelector('main h1 + p').textContent`);
        assert.match(countLine, /^\d+ APIs · one Korvex key reaches all of them$/);
        await keepPicture(session, buildDir, 'marketplace');
        // What a screen reader hears for a card: its title, not all its text run together.
        const firstCard = await session.find('main li button');
        const [firstTitle] = await cardTitles(session);
        assert.equal(await session.command('GET', `/element/${firstCard}/computedlabel`), firstTitle);

        const search = await session.find('input[type=search]');
        await session.sendKeys(search, '  Weather ');
        await session.waitFor(`return document.querySelectorAll('main li').length < ${Number.parseInt(countLine, 10)}`, { what: 'the filter' });
        const found = await cardTitles(session);
        assert.ok(found.includes('Weather Now'), JSON.stringify(found));

        await pressButton(session, 'Finance');
        const both = await cardTitles(session);
        const chosen = await texts(session, 'main [aria-pressed=true]');
        assert.deepEqual(chosen.map((t) => t.split(' ')[0]), ['Finance']);
        assert.ok(!both.includes('Weather Now'));
        await pressButton(session, 'Finance');
        assert.deepEqual((await texts(session, 'main [aria-pressed=true]')), ['All']);
        assert.deepEqual(await cardTitles(session), found);
      },
    },
    {
      name: 'the keyboard reaches chips and cards with a visible focus and opens an API with Enter',
      async run({ session }) {
        const key = async (value) => {
          await session.performActions([{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }]);
          await session.releaseActions();
        };
        const focused = () =>
          session.execute(`const e = document.activeElement; const s = getComputedStyle(e);
            return { text: e.textContent.trim(), card: !!e.closest('main li'), outline: s.outlineStyle + ' ' + s.outlineWidth }`);
        await session.execute(`const f = document.querySelector('input[type=search]'); f.value = ''; f.dispatchEvent(new Event('input', { bubbles: true })); f.focus()`);
        await key('\uE004');
        const chip = await focused();
        assert.equal(chip.text, 'All');
        assert.equal(chip.outline, 'solid 2px');
        let current = chip;
        for (let presses = 0; presses < 40 && !current.card; presses += 1) {
          await key('\uE004');
          current = await focused();
        }
        assert.ok(current.card, 'Tab reaches the first card');
        assert.equal(current.outline, 'solid 2px');
        await key('\uE007');
        await session.waitFor(`return document.querySelector('main h1')?.textContent === 'Weather Now'`, { what: "the first card's API" });
        await pressButton(session, '← Marketplace');
        await session.waitFor(`return document.querySelectorAll('main li button').length > 0`, { what: 'the marketplace again' });
      },
    },
    {
      name: 'an API page sends trial requests and shows JSON, an image and an error status',
      async run({ session, buildDir }) {
        const search = await session.find('input[type=search]');
        await session.execute(`const f = document.querySelector('input[type=search]'); f.value = ''; f.dispatchEvent(new Event('input', { bubbles: true }))`);
        await session.sendKeys(search, 'echo');
        await session.waitFor(`return document.querySelectorAll('main li button').length === 1`, { what: 'one card' });
        await session.click(await session.find('main li button'));
        await session.waitFor(`return document.querySelector('main h1')?.textContent === 'Echo'`, { what: "the API's page" });

        const tryEndpoint = async (path) => {
          await pressFound(
            session,
            `return [...document.querySelectorAll('main button[aria-expanded]')].find((b) => b.children[1]?.textContent === arguments[0])`,
            `endpoint ${path}`,
            path,
          );
          await pressButton(session, 'Send request');
          await session.waitFor(`return !!document.querySelector('main p.font-mono')`, { what: `the answer of ${path}` });
          return session.execute(`const line = document.querySelector('main p.font-mono'); return { line: line.textContent, danger: line.classList.contains('text-danger'), body: line.nextElementSibling.tagName === 'IMG' ? 'IMG' : line.nextElementSibling.textContent }`);
        };

        const json = await tryEndpoint('/json-as-text');
        assert.deepEqual(json, { line: 'status 200 · text/plain', danger: false, body: '{\n  "price": 1.5,\n  "items": [\n    1,\n    2\n  ]\n}' });
        const image = await tryEndpoint('/image');
        assert.deepEqual(image, { line: 'status 200 · image/png', danger: false, body: 'IMG' });
        const loaded = await session.waitFor(`const img = document.querySelector('main img'); return img && img.complete && img.naturalWidth`, { what: 'the image' });
        assert.equal(loaded, 96);
        await keepPicture(session, buildDir, 'api-detail');
        const error = await tryEndpoint('/status/{code}');
        assert.equal(error.line, 'status 418 · application/json');
        assert.equal(error.danger, true);
      },
    },
    {
      name: 'the Sdk tab switches language and copies the snippet to the system clipboard',
      // A Wayland compositor hands the clipboard only to the client with the
      // keyboard focus, so no reader beside the window can check it there.
      desktops: ['x11'],
      async run({ session, buildDir, env }) {
        await pressButton(session, 'sdk');
        await session.waitFor(`return document.querySelector('main pre')?.textContent.startsWith('// Echo')`, { what: 'the typescript snippet' });
        await pressButton(session, 'python');
        await session.waitFor(`return document.querySelector('main pre')?.textContent.startsWith('import os')`, { what: 'the python snippet' });
        await keepPicture(session, buildDir, 'sdk');
        const snippet = await session.execute(`return document.querySelector('main pre').textContent`);
        await pressButton(session, 'Copy');
        await session.waitFor(`return [...document.querySelectorAll('main button')].some((b) => b.textContent === 'Copied')`, { what: '"Copied"' });
        const copied = await run('/usr/bin/python3', ['-c', CLIPBOARD_READER], { env });
        assert.equal(copied, snippet);
      },
    },
    {
      name: 'records of the wrong shape leave the window usable',
      async run({ session, gatewayUrl }) {
        try {
          await answers(gatewayUrl, 'POST', {
            path: '/v1/apis',
            type: 'application/json',
            body: JSON.stringify({ data: [{ slug: 'no-title' }, 7, null, { slug: 'fine', title: 'Fine API', endpointCount: 'many' }] }),
          });
          await answers(gatewayUrl, 'POST', { path: '/v1/apis/fine', type: 'application/json', body: '{"data":"just text"}' });
          await pressButton(session, 'Status', 'nav');
          await pressButton(session, 'Marketplace', 'nav');
          await session.waitFor(`return document.querySelectorAll('main li button').length === 1`, { what: 'the one sound entry' });
          assert.deepEqual(await cardTitles(session), ['Fine API']);
          await session.click(await session.find('main li button'));
          const shown = await session.waitFor(`return document.querySelector('main [role=alert]')?.textContent`, { what: 'the error' });
          assert.equal(shown, "The gateway sent an API's record of an unexpected shape");
          // The shell still works: the sidebar leads out of the failed view.
          await pressButton(session, 'Settings', 'nav');
          await session.waitFor(`return document.querySelector('main h1')?.textContent === 'Settings'`, { what: 'the settings page' });
        } finally {
          await answers(gatewayUrl, 'DELETE');
          await session.invoke('delete_key');
        }
      },
    },
  ],
};
