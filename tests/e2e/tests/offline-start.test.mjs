// Starting with what the page kept from its last run, and working on when the
// gateway cannot be reached: in the real window, across real restarts, with
// the page's storage in the program's data directory.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { keepPicture, pressButton } from '../lib/page.mjs';
import { programProcesses, run, waitUntil } from '../lib/processes.mjs';

// A key the sample gateway's call proxy accepts; it must never reach a file.
const GATEWAY_KEY = 'kvx_live_demo_4f7c2a9e1b3d5a60';
const IDENTIFIER = 'com.korvexmarkets.korvexline';

const control = (gatewayUrl, path, method, body) =>
  fetch(`${gatewayUrl}${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) }).then((answer) => {
    assert.ok(answer.ok, `${method} ${path}: ${answer.status}`);
  });

const texts = (session, css) => session.execute(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, css);
const cardTitles = (session) => texts(session, 'main li button .font-display');
const offlineLine = (session) => session.execute(`return document.querySelector('main [role=status]')?.textContent ?? null`);
// How many APIs the sample gateway's own catalogue holds.
const gatewayCount = async (gatewayUrl) => (await (await fetch(`${gatewayUrl}/v1/apis`)).json()).data.length;
const countLine = (session) => session.execute(`return document.querySelector('main h1 + p').textContent`);

// A catalogue of the test's own, large enough to scroll, in one category.
const bulk = (n, first = 'Bulk API 001') =>
  Array.from({ length: n }, (_, i) => ({
    slug: `bulk-${i + 1}`,
    title: i === 0 ? first : `Bulk API ${String(i + 1).padStart(3, '0')}`,
    description: 'A generated entry',
    category: 'Bulk',
    endpointCount: 1,
    keyIncluded: i % 2 === 0,
  }));
const serveCatalogue = (gatewayUrl, apis) =>
  control(gatewayUrl, '/__answers', 'POST', { path: '/v1/apis', type: 'application/json', body: JSON.stringify({ data: apis }) });

// The page's own store, read and written from the page's origin as any script
// of the page could. Entries are named "kind id" (the gateway's origin left out).
const keptEntries = (session) =>
  session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const request = indexedDB.open('korvex-kept');
     request.onerror = () => done({});
     request.onsuccess = () => {
       const db = request.result;
       if (!db.objectStoreNames.contains('texts')) return (db.close(), done({}));
       const store = db.transaction('texts').objectStore('texts');
       const keys = store.getAllKeys();
       const values = store.getAll();
       values.onsuccess = () => {
         db.close();
         done(Object.fromEntries(keys.result.map((key, i) => [JSON.parse(key).slice(1).join(' '), values.result[i]])));
       };
     };`,
  );
const waitForKept = (session, names, what) =>
  waitUntil(async () => {
    const entries = await keptEntries(session);
    return names.every((name) => name in entries) && entries;
  }, { what, timeoutMs: 20000 });
const putKept = (session, key, value) =>
  session.executeAsync(
    `const [key, value, done] = arguments;
     const request = indexedDB.open('korvex-kept');
     request.onerror = () => done('failed: ' + request.error);
     request.onsuccess = () => {
       const db = request.result;
       const transaction = db.transaction('texts', 'readwrite');
       transaction.objectStore('texts').put(value, key);
       transaction.oncomplete = () => (db.close(), done('written'));
       transaction.onerror = () => done('failed: ' + transaction.error);
     };`,
    key,
    value,
  );
const clearKept = (session) =>
  session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const request = indexedDB.deleteDatabase('korvex-kept');
     request.onsuccess = () => done('cleared');
     request.onerror = () => done('failed: ' + request.error);
     request.onblocked = () => done('blocked');`,
  );

// Every file under a directory, however deep.
function filesUnder(directory) {
  const found = [];
  for (const entry of readdirSync(directory, { withFileTypes: true })) {
    const path = join(directory, entry.name);
    if (entry.isDirectory()) found.push(...filesUnder(path));
    else if (entry.isFile()) found.push(path);
  }
  return found;
}
// The files holding `text` in either of the forms storage may write it in.
const filesHolding = (files, text) =>
  files.filter((file) => {
    const bytes = readFileSync(file);
    return bytes.includes(Buffer.from(text, 'latin1')) || bytes.includes(Buffer.from(text, 'utf16le'));
  });

let session = null;
async function restart(launch) {
  if (session) await session.delete().catch(() => {});
  session = await launch();
  return session;
}

export default {
  name: 'offline start',
  launch: false,
  async beforeLaunch({ env, gatewayUrl }) {
    await run('sh', ['-c', 'printf %s "$0" | secret-tool store --label=e2e service korvexline-desktop username korvex-key target default', GATEWAY_KEY], { env });
    await control(gatewayUrl, '/__reset', 'POST');
  },
  async afterAll({ gatewayUrl }) {
    await control(gatewayUrl, '/__reset', 'POST').catch(() => {});
    if (session) {
      await session.invoke('delete_key').catch(() => {});
      await session.delete().catch(() => {});
    }
  },
  tests: [
    {
      name: 'the view shown at start appears without the entrance fade; the next view fades in',
      async run({ launch }) {
        const s = await restart(launch);
        await s.waitFor(`return !!document.querySelector('main section')`, { what: 'the first view' });
        const animation = () => s.execute(`return getComputedStyle(document.querySelector('main section')).animationName`);
        assert.equal(await animation(), 'none');
        await pressButton(s, 'Status', 'nav');
        await s.waitFor(`return document.querySelector('main h1')?.textContent === 'Status'`, { what: 'the status page' });
        assert.equal(await animation(), 'fadeup');
        await pressButton(s, 'Marketplace', 'nav');
        await s.waitFor(`return document.querySelector('main h1')?.textContent === 'Marketplace'`, { what: 'the marketplace again' });
        assert.equal(await animation(), 'fadeup');
      },
    },
    {
      name: 'the second start shows the first start’s cards before the gateway answers',
      async run({ launch, gatewayUrl }) {
        let s = await restart(launch);
        assert.equal(await clearKept(s), 'cleared');
        s = await restart(launch);
        await s.waitFor(`return document.querySelectorAll('main li button').length > 0`, { what: 'the first cards' });
        const first = await cardTitles(s);
        const firstCount = await countLine(s);
        await waitForKept(s, ['catalogue '], 'the catalogue kept');

        // The gateway holds every catalogue answer far longer than the test looks.
        await control(gatewayUrl, '/__faults', 'POST', { delayMs: 60000, path: '/v1/apis' });
        try {
          s = await restart(launch);
          await s.waitFor(`return document.querySelectorAll('main li button').length > 0`, { what: 'the kept cards' });
          assert.deepEqual(await cardTitles(s), first);
          assert.equal(await countLine(s), firstCount);
          const shown = await s.execute(`
            return { loading: document.body.textContent.includes('Loading the marketplace…'),
                     asked: performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/v1/apis')).map((e) => e.responseEnd) };`);
          assert.equal(shown.loading, false);
          // The gateway has not answered (a resource entry appears only once it has).
          assert.deepEqual(shown.asked, []);
          assert.equal(await offlineLine(s), null);
        } finally {
          await control(gatewayUrl, '/__faults', 'DELETE');
        }
      },
    },
    {
      name: 'a changed catalogue replaces the kept one in place, keeping the query, the category and the scroll',
      async run({ launch, gatewayUrl }) {
        try {
          await serveCatalogue(gatewayUrl, bulk(60));
          let s = await restart(launch);
          await s.waitFor(`return document.querySelector('main h1 + p').textContent.startsWith('60 APIs')`, { what: 'the bulk catalogue' });
          await waitUntil(async () => (await keptEntries(s))['catalogue ']?.text.includes('bulk-60'), { what: 'the bulk catalogue kept', timeoutMs: 20000 });

          await control(gatewayUrl, '/__faults', 'POST', { delayMs: 20000, path: '/v1/apis' });
          s = await restart(launch);
          await s.waitFor(`return document.querySelector('main h1 + p').textContent.startsWith('60 APIs')`, { what: 'the kept bulk catalogue' });
          // What the held answer will be: one more API, and the first renamed.
          await serveCatalogue(gatewayUrl, bulk(61, 'Bulk API 001 renamed'));
          await s.sendKeys(await s.find('input[type=search]'), 'bulk');
          await pressButton(s, 'Bulk');
          // Scrolling down brings the next page of cards into the document.
          await s.waitFor(
            `const main = document.querySelector('main'); main.scrollTop = main.scrollHeight; return document.querySelectorAll('main li').length >= 24`,
            { what: 'a second page of cards' },
          );
          const scrolled = await s.execute(`const main = document.querySelector('main'); main.scrollTop = 500; return main.scrollTop;`);
          assert.ok(scrolled > 0, 'the main area scrolls');
          const before = await s.execute(`return { count: document.querySelector('main h1 + p').textContent, cards: document.querySelectorAll('main li').length }`);
          assert.ok(before.count.startsWith('60 APIs'), `the answer came before the test was ready: ${before.count}`);
          const view = await s.execute(`window.__keptView = document.querySelector('main section'); return true`);
          assert.equal(view, true);

          await s.waitFor(`return document.querySelector('main h1 + p').textContent.startsWith('61 APIs')`, { what: 'the gateway’s catalogue', timeoutMs: 40000 });
          const after = await s.execute(`
            const main = document.querySelector('main');
            return { query: document.querySelector('input[type=search]').value, chosen: [...document.querySelectorAll('main [aria-pressed=true]')].map((b) => b.textContent),
                     scroll: main.scrollTop, first: document.querySelector('main li button .font-display').textContent,
                     cards: document.querySelectorAll('main li').length, same: window.__keptView === document.querySelector('main section'),
                     animation: getComputedStyle(document.querySelector('main section')).animationName }`);
          assert.equal(after.query, 'bulk');
          assert.deepEqual(after.chosen.map((t) => t.split(' ')[0]), ['Bulk']);
          assert.equal(after.scroll, scrolled);
          assert.equal(after.first, 'Bulk API 001 renamed');
          assert.ok(after.cards >= before.cards, JSON.stringify({ before, after }));
          assert.equal(after.same, true, 'the same view, not a new one');
          assert.equal(after.animation, 'none');
        } finally {
          await control(gatewayUrl, '/__faults', 'DELETE');
          await control(gatewayUrl, '/__answers', 'DELETE');
        }
      },
    },
    {
      name: 'with the gateway unreachable, the marketplace, an API page and its snippets show what was kept, offline; "Retry" works once it is back',
      async run({ launch, gatewayUrl, buildDir }) {
        const count = await gatewayCount(gatewayUrl);
        let s = await restart(launch);
        // Load them once while the gateway answers: the catalogue, Echo's page and its snippet.
        await s.waitFor(`return document.querySelector('main h1 + p').textContent.startsWith(arguments[0] + ' APIs')`, { what: 'the catalogue', timeoutMs: 30000 }, count);
        await s.sendKeys(await s.find('input[type=search]'), 'echo');
        await s.waitFor(`return document.querySelectorAll('main li button').length === 1`, { what: 'one card' });
        await s.click(await s.find('main li button'));
        await s.waitFor(`return document.querySelector('main h1')?.textContent === 'Echo'`, { what: "Echo's page" });
        await pressButton(s, 'sdk');
        await s.waitFor(`return document.querySelector('main pre')?.textContent.startsWith('// Echo')`, { what: 'the snippet' });
        const snippet = await s.execute(`return document.querySelector('main pre').textContent`);
        await waitForKept(s, ['catalogue ', 'api echo', 'sdk echo\ntypescript'], 'the catalogue, record and snippet kept');

        await control(gatewayUrl, '/__faults', 'POST', { unreachable: true });
        try {
          s = await restart(launch);
          await s.waitFor(`return !!document.querySelector('main [role=status]')`, { what: 'the offline line', timeoutMs: 30000 });
          assert.match(await offlineLine(s), /^Offline · saved \d+ (seconds?|minutes?) ago$/);
          assert.equal(await s.execute(`return document.querySelector('main [role=status]').className.includes('text-warn')`), true);
          assert.ok((await countLine(s)).startsWith(`${count} APIs`));
          assert.equal(await s.execute(`return document.querySelector('main [role=alert]')`), null);
          await keepPicture(s, buildDir, 'offline-marketplace');

          await s.sendKeys(await s.find('input[type=search]'), 'echo');
          await s.waitFor(`return document.querySelectorAll('main li button').length === 1`, { what: 'one card' });
          await s.click(await s.find('main li button'));
          await s.waitFor(`return document.querySelector('main h1')?.textContent === 'Echo' && !!document.querySelector('main [role=status]')`, { what: "Echo's kept page, offline", timeoutMs: 30000 });
          assert.match(await offlineLine(s), /^Offline · saved /);
          await keepPicture(s, buildDir, 'offline-api');
          await pressButton(s, 'sdk');
          await s.waitFor(`return document.querySelector('main pre')?.textContent === arguments[0] && document.querySelectorAll('main [role=status]').length === 2`, { what: 'the kept snippet, offline', timeoutMs: 30000 }, snippet);

          // A language never loaded shows its failure as before.
          await pressButton(s, 'rust');
          await s.waitFor(`const text = document.querySelector('main pre')?.textContent ?? ''; return text.startsWith('// ') && text`, { what: 'the failure line', timeoutMs: 30000 });
          assert.equal(await s.execute(`return document.querySelectorAll('main [role=status]').length`), 1);
          await pressButton(s, 'typescript');
          await s.waitFor(`return document.querySelectorAll('main [role=status]').length === 2`, { what: 'the kept snippet again', timeoutMs: 30000 });

          // The gateway is back: "Retry" on the snippet, then on the page.
          await control(gatewayUrl, '/__faults', 'DELETE');
          await s.execute(`[...document.querySelectorAll('main .card button')].find((b) => b.textContent === 'Retry').click()`);
          await s.waitFor(`return document.querySelectorAll('main [role=status]').length === 1`, { what: 'the snippet from the gateway', timeoutMs: 30000 });
          assert.equal(await s.execute(`return document.querySelector('main pre').textContent`), snippet);
          await pressButton(s, 'Retry');
          await s.waitFor(`return document.querySelectorAll('main [role=status]').length === 0`, { what: 'the page from the gateway', timeoutMs: 30000 });
          assert.equal(await s.execute(`return document.querySelector('main h1').textContent`), 'Echo');
        } finally {
          await control(gatewayUrl, '/__faults', 'DELETE');
        }
      },
    },
    {
      name: 'with the gateway unreachable, an API never opened shows its error as before',
      async run({ gatewayUrl }) {
        const s = session;
        await control(gatewayUrl, '/__faults', 'POST', { unreachable: true });
        try {
          await pressButton(s, 'Marketplace', 'nav');
          await s.waitFor(`return !!document.querySelector('main [role=status]')`, { what: 'the kept marketplace, offline', timeoutMs: 30000 });
          await s.sendKeys(await s.find('input[type=search]'), 'crypto');
          await s.waitFor(`return document.querySelectorAll('main li button').length === 1`, { what: 'one card' });
          await s.click(await s.find('main li button'));
          const error = await s.waitFor(`return document.querySelector('main [role=alert]')?.textContent`, { what: 'the error', timeoutMs: 30000 });
          assert.ok(error.length > 0);
          assert.equal(await s.execute(`return document.querySelector('main [role=status]')`), null);
          assert.equal(await s.execute(`return document.querySelector('main h1')`), null);
        } finally {
          await control(gatewayUrl, '/__faults', 'DELETE');
        }
      },
    },
    {
      name: 'a corrupted or hostile kept entry written through the page’s origin is refused and loaded afresh',
      async run({ launch, gatewayUrl }) {
        let s = session;
        const origin = gatewayUrl;
        const count = await gatewayCount(gatewayUrl);
        const put = (kind, id, value) => putKept(s, JSON.stringify([origin, kind, id]), value);
        const hostileTitle = '<img src=x onerror="document.title=\'owned\'">';
        assert.equal(await put('catalogue', '', { text: '[{"slug":"x","title":', savedAt: Date.now() }), 'written');
        assert.equal(await put('api', 'echo', { text: JSON.stringify(['not', 'a', 'record']), savedAt: Date.now() }), 'written');
        assert.equal(await put('sdk', 'echo\ntypescript', { text: { code: hostileTitle }, savedAt: Date.now() }), 'written');

        // Held answers: what shows meanwhile is what the page made of the kept entries.
        await control(gatewayUrl, '/__faults', 'POST', { delayMs: 4000, path: '/v1/apis' });
        try {
          s = await restart(launch);
          await s.waitFor(`return document.body.textContent.includes('Loading the marketplace…')`, { what: '"Loading the marketplace…"' });
          assert.equal(await s.execute(`return document.querySelectorAll('main li').length`), 0);
          await s.waitFor(`return document.querySelector('main h1 + p').textContent.startsWith(arguments[0] + ' APIs')`, { what: 'the gateway’s catalogue', timeoutMs: 30000 }, count);
          await s.sendKeys(await s.find('input[type=search]'), 'echo');
          await s.waitFor(`return document.querySelectorAll('main li button').length === 1`, { what: 'one card' });
          await s.click(await s.find('main li button'));
          await s.waitFor(`return document.body.textContent.includes('Loading…')`, { what: '"Loading…" for the refused record' });
          await s.waitFor(`return document.querySelector('main h1')?.textContent === 'Echo'`, { what: "Echo's page from the gateway", timeoutMs: 30000 });
          await pressButton(s, 'sdk');
          await s.waitFor(`return document.querySelector('main pre')?.textContent.startsWith('// Echo')`, { what: 'the snippet from the gateway', timeoutMs: 30000 });
          assert.notEqual(await s.execute(`return document.title`), 'owned');
          // The refused entries were replaced by the gateway's answers.
          await waitUntil(
            async () => {
              const entries = await keptEntries(s);
              try {
                const [catalogue, record, snippet] = ['catalogue ', 'api echo', 'sdk echo\ntypescript'].map((name) => JSON.parse(entries[name].text));
                return Array.isArray(catalogue) && catalogue.length === count && record.title === 'Echo' && snippet.startsWith('// Echo');
              } catch {
                return false;
              }
            },
            { what: 'the entries loaded afresh and kept', timeoutMs: 20000 },
          );
        } finally {
          await control(gatewayUrl, '/__faults', 'DELETE');
        }
      },
    },
    {
      name: 'the key never appears in the data directory, where the kept data is',
      async run({ env, invocationKey }) {
        const s = session;
        // Use the key: a trial request sends it in its header.
        await s.waitFor(`return !!document.querySelector('main h1')`, { what: 'a page' });
        await pressButton(s, 'Marketplace', 'nav');
        await s.sendKeys(await s.find('input[type=search]'), 'echo');
        await s.waitFor(`return document.querySelectorAll('main li button').length === 1`, { what: 'one card' });
        await s.click(await s.find('main li button'));
        await s.waitFor(`return document.querySelector('main h1')?.textContent === 'Echo'`, { what: "Echo's page" });
        await s.waitFor(`return document.querySelector('[data-testid=key-status]')?.textContent === '● Key connected'`, { what: 'the key read' });
        await s.execute(`[...document.querySelectorAll('main button[aria-expanded]')].find((b) => b.children[1]?.textContent === '/json-as-text').click()`);
        await pressButton(s, 'Send request');
        await s.waitFor(`return !!document.querySelector('main p.font-mono')`, { what: 'the answer' });
        // Closing the program lets storage write everything out; its files
        // settle once the engine's processes have gone.
        assert.ok(programProcesses(invocationKey).length >= 3, 'the program, its web and its network process are found');
        await s.delete();
        session = null;
        await waitUntil(() => programProcesses(invocationKey).length === 0, { what: 'the program and its processes to end', timeoutMs: 20000 });

        const dataDir = join(env.XDG_DATA_HOME ?? join(env.HOME, '.local/share'), IDENTIFIER);
        assert.ok(statSync(dataDir).isDirectory(), dataDir);
        const files = filesUnder(dataDir);
        // The kept data is there, so the search looks in the right place.
        assert.ok(filesHolding(files, 'Currency Rates').length > 0, `no kept catalogue among ${files.join(', ')}`);
        assert.deepEqual(filesHolding(files, GATEWAY_KEY), []);
      },
    },
  ],
};
