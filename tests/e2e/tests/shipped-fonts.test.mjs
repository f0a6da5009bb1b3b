// The page's three type families come with the program: in a run whose only
// network is loopback they load, and the page asks no host but its own origin
// and the gateway for anything.
import assert from 'node:assert/strict';

const PAGE_ORIGIN = 'korvex://localhost';
const FAMILIES = ['Inter', 'Fraunces', 'JetBrains Mono'];

// Fetches one of the page's own files from inside the page.
const pageFile = (session, path) =>
  session.executeAsync(
    `const [path, done] = arguments;
     fetch(path).then(async (r) => done({ type: r.headers.get('content-type'), text: await r.text() }), (e) => done({ error: String(e) }));`,
    path,
  );

export default {
  name: 'shipped fonts',
  tests: [
    {
      name: 'the three families are loaded from the page itself',
      async run({ session }) {
        await session.waitFor(`return document.querySelectorAll('main li button').length > 0`, { what: 'the first cards' });
        const faces = await session.waitFor(
          `const faces = [...document.fonts].map((f) => ({ family: f.family.replace(/^["']|["']$/g, ''), status: f.status, weight: f.weight }));
           return arguments[0].every((family) => faces.some((f) => f.family === family && f.status === 'loaded')) && faces;`,
          { what: 'the three families to load', timeoutMs: 15000 },
          FAMILIES,
        );
        assert.deepEqual(faces.map((f) => f.family).sort(), [...FAMILIES].sort(), 'one Latin face per family, no other');
        assert.deepEqual(Object.fromEntries(faces.map((f) => [f.family, f.weight])), { Inter: '400 600', Fraunces: '400 600', 'JetBrains Mono': '400 500' });
        // The views draw with them: titles in the display face, the version line in the mono face.
        const drawn = await session.execute(`
          const family = (css) => getComputedStyle(document.querySelector(css)).fontFamily;
          return { body: family('body'), title: family('main h1'), mono: family('aside .font-mono, .font-mono') };`);
        // Each stack is the shipped face and then the generic family alone:
        // no platform family is looked up while the faces load.
        assert.equal(drawn.body, 'Inter, sans-serif');
        assert.equal(drawn.title, 'Fraunces, serif');
        assert.match(drawn.mono, /^"?JetBrains Mono"?, monospace$/);
      },
    },
    {
      name: 'the font files are page files served as font/woff2',
      async run({ session }) {
        const sheet = await session.execute(`return document.querySelector('link[rel=stylesheet]').getAttribute('href')`);
        const css = await pageFile(session, sheet);
        const sources = [...css.text.matchAll(/url\(([^)]*)\)/g)].map((m) => m[1].replace(/["']/g, ''));
        assert.equal(sources.filter((url) => url.endsWith('.woff2')).length, 3, css.text.slice(0, 400));
        for (const url of sources) assert.match(url, /^(\/assets\/|data:)/, `the style sheet loads ${url}`);
        for (const font of sources.filter((url) => url.endsWith('.woff2'))) {
          const answer = await session.executeAsync(
            `const [path, done] = arguments;
             fetch(path).then(async (r) => done({ type: r.headers.get('content-type'), head: [...new Uint8Array(await r.arrayBuffer()).slice(0, 4)] }), (e) => done({ error: String(e) }));`,
            font,
          );
          assert.deepEqual(answer, { type: 'font/woff2', head: [...Buffer.from('wOF2')] }, font);
        }
      },
    },
    {
      name: 'nothing was asked of any host but the page and the gateway',
      async run({ session, gatewayUrl }) {
        // Every view once, so each one's requests are among the entries.
        for (const view of ['Status', 'Settings', 'Marketplace']) {
          await session.execute(
            `[...document.querySelectorAll('nav button')].find((b) => b.textContent.trim().endsWith(arguments[0])).click()`,
            view,
          );
          await session.waitFor(`return document.querySelector('main h1')?.textContent.length > 0`, { what: view });
        }
        // The engine times every http(s) request here (the page's own scheme is not listed).
        const names = await session.execute(`return performance.getEntriesByType('resource').map((e) => e.name)`);
        assert.ok(names.some((name) => name.startsWith(`${gatewayUrl}/v1/apis`)), 'the gateway was asked for the catalogue');
        const elsewhere = names.filter((name) => !name.startsWith(`${PAGE_ORIGIN}/`) && !name.startsWith(`${gatewayUrl}/`));
        assert.deepEqual(elsewhere, []);

        // The stored document names no other host either: no hints, no web-font sheet.
        const document = await pageFile(session, '/');
        const hosts = [...document.text.matchAll(/\b(?:https?:)?\/\/([^/"'\s;]+)/g)].map((m) => m[1]);
        assert.deepEqual([...new Set(hosts)], [new URL(gatewayUrl).host], 'only the policy names the gateway');
        assert.doesNotMatch(document.text, /rel="preconnect"/);
      },
    },
  ],
};
