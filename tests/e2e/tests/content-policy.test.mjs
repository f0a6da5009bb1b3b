// The stored document's content policy in the real window: code only from the
// page, connections only to the gateway, and every view working under it.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { pressButton } from '../lib/page.mjs';

// A host the page has no business with, on loopback so that a request that
// got through would be seen rather than fail for want of a network.
let outside;
let outsideUrl;
const outsideRequests = [];

function startOutside() {
  outside = createServer((request, response) => {
    outsideRequests.push(`${request.method} ${request.url}`);
    response.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'text/plain' });
    response.end('reached');
  });
  return new Promise((resolve) => outside.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${outside.address().port}`)));
}

// Collects the policy's refusals from now on, in the page.
const recordRefusals = (session) =>
  session.execute(`window.__refusals = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__refusals.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));`);
const refusals = (session) => session.execute('return window.__refusals');

// Ways a script in the page could reach the outside host; each must be refused.
const ATTEMPTS = [
  { name: 'fetch', directive: 'connect-src', script: `return fetch(url + '/fetch').then(() => 'answered', (e) => e.name)` },
  {
    name: 'XMLHttpRequest',
    directive: 'connect-src',
    script: `return new Promise((resolve) => { const x = new XMLHttpRequest(); try { x.open('GET', url + '/xhr'); x.onload = () => resolve('answered'); x.onerror = () => resolve('error'); x.send(); } catch (e) { resolve(e.name); } })`,
  },
  { name: 'a beacon', directive: 'connect-src', script: `return String(navigator.sendBeacon(url + '/beacon', 'x'))` },
  { name: 'a web socket', directive: 'connect-src', script: `try { new WebSocket(url.replace('http', 'ws') + '/socket'); return 'opened'; } catch (e) { return e.name; }` },
  {
    name: 'an image',
    directive: 'img-src',
    script: `return new Promise((resolve) => { const i = new Image(); i.onload = () => resolve('answered'); i.onerror = () => resolve('error'); i.src = url + '/image.png'; })`,
  },
  {
    name: 'a script element',
    directive: 'script-src-elem',
    script: `return new Promise((resolve) => { const s = document.createElement('script'); s.src = url + '/script.js'; s.onload = () => resolve('answered'); s.onerror = () => resolve('error'); document.head.append(s); })`,
  },
  {
    name: 'a style sheet',
    directive: 'style-src-elem',
    script: `return new Promise((resolve) => { const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = url + '/style.css'; l.onload = () => resolve('answered'); l.onerror = () => resolve('error'); document.head.append(l); })`,
  },
  {
    name: 'a frame',
    directive: 'frame-src',
    script: `const f = document.createElement('iframe'); f.src = url + '/frame'; document.body.append(f); return new Promise((resolve) => setTimeout(() => { f.remove(); resolve('placed'); }, 300))`,
  },
  {
    name: 'a form',
    directive: 'form-action',
    script: `const f = document.createElement('form'); f.method = 'post'; f.action = url + '/form'; document.body.append(f); try { f.submit(); } catch (e) {} f.remove(); return new Promise((resolve) => setTimeout(() => resolve('submitted'), 300))`,
  },
];

export default {
  name: 'content policy',
  async beforeLaunch() {
    outsideUrl = await startOutside();
  },
  tests: [
    {
      name: 'the stored document carries the policy with the gateway as its only outside connection',
      async run({ session, gatewayUrl }) {
        const policy = await session.execute(`return document.querySelector('meta[http-equiv=Content-Security-Policy]')?.content`);
        assert.equal(
          policy,
          `default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; connect-src 'self' ${gatewayUrl}; ` +
            `img-src 'self' blob: data:; object-src 'none'; base-uri 'none'; form-action 'none'`,
        );
        // Ahead of the page's own script and sheet, so they are under it.
        const order = await session.execute(`return [...document.head.children].map((e) => e.tagName + (e.httpEquiv ? ':' + e.httpEquiv : ''))`);
        assert.ok(order.indexOf('META:Content-Security-Policy') < order.indexOf('SCRIPT'), JSON.stringify(order));
      },
    },
    {
      name: 'a script in the page reaches no other host, however it tries',
      async run({ session }) {
        await recordRefusals(session);
        for (const attempt of ATTEMPTS) {
          const outcome = await session.executeAsync(
            `const [url, done] = arguments;
             Promise.resolve().then(() => { ${attempt.script} }).then(done, (e) => done('threw ' + e.name));`,
            outsideUrl,
          );
          assert.notEqual(outcome, 'answered', attempt.name);
        }
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.deepEqual(outsideRequests, [], 'the outside host was never asked');
        const outsideHost = new URL(outsideUrl).host;
        const seen = new Set((await refusals(session)).filter((r) => r.blocked.includes(outsideHost)).map((r) => r.directive));
        for (const attempt of ATTEMPTS) assert.ok(seen.has(attempt.directive), `${attempt.name} refused under ${attempt.directive}: ${[...seen]}`);
      },
    },
    {
      name: 'an inline script and eval are refused',
      async run({ session }) {
        await recordRefusals(session);
        const outcome = await session.executeAsync(`
          const done = arguments[0];
          const s = document.createElement('script');
          s.textContent = 'window.__inlineRan = true';
          document.head.append(s);
          let evaluated;
          try { evaluated = eval('1 + 1'); } catch (e) { evaluated = e.name; }
          let made;
          try { made = typeof new Function('return 1'); } catch (e) { made = e.name; }
          const handler = document.createElement('div');
          handler.setAttribute('onclick', 'window.__handlerRan = true');
          document.body.append(handler);
          handler.click();
          handler.remove();
          setTimeout(() => done({ inline: window.__inlineRan ?? false, handler: window.__handlerRan ?? false, evaluated, made }), 100);`);
        assert.deepEqual(outcome, { inline: false, handler: false, evaluated: 'EvalError', made: 'EvalError' });
        const directives = (await refusals(session)).map((r) => r.directive);
        assert.ok(directives.includes('script-src-elem') && directives.includes('script-src'), JSON.stringify(directives));
      },
    },
    {
      name: 'every view works under it, with no refusal of its own',
      async run({ session, gatewayUrl }) {
        await recordRefusals(session);
        await pressButton(session, 'Marketplace', 'nav');
        await session.waitFor(`return document.querySelectorAll('main li button').length > 0`, { what: 'the cards' });
        // Cards come a page at a time: find Echo by searching for it.
        await session.sendKeys(await session.find('input[type=search]'), 'echo');
        await session.waitFor(`return document.querySelectorAll('main li button').length === 1`, { what: "Echo's card alone" });
        await session.click(await session.find('main li button'));
        await session.waitFor(`return document.querySelector('main h1')?.textContent === 'Echo'`, { what: "Echo's page" });
        await pressButton(session, 'sdk');
        await session.waitFor(`return document.querySelector('main pre')?.textContent.length > 0`, { what: 'a snippet' });
        await pressButton(session, 'Status', 'nav');
        await session.waitFor(`return document.querySelectorAll('main button[aria-label*="uptime"], main button[title*="uptime"]').length > 0`, { what: 'the squares' });
        await pressButton(session, 'Settings', 'nav');
        await session.waitFor(`return document.querySelector('main h1')?.textContent === 'Settings'`, { what: 'the settings page' });
        // Images from object and data URLs, as image answers are shown.
        const images = await session.executeAsync(`
          const done = arguments[0];
          const load = (src) => new Promise((resolve) => { const i = new Image(); i.onload = () => resolve(i.naturalWidth); i.onerror = () => resolve('error'); i.src = src; });
          const gif = 'R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
          const bytes = Uint8Array.from(atob(gif), (c) => c.charCodeAt(0));
          Promise.all([load('data:image/gif;base64,' + gif), load(URL.createObjectURL(new Blob([bytes], { type: 'image/gif' })))]).then(done);`);
        assert.deepEqual(images, [1, 1]);
        // The gateway itself answers the page.
        const health = await session.executeAsync(`const [url, done] = arguments; fetch(url + '/health').then((r) => done(r.status), (e) => done(String(e)));`, gatewayUrl);
        assert.equal(health, 200);
        assert.deepEqual(await refusals(session), []);
      },
    },
  ],
  async afterAll() {
    outside?.close();
  },
};
