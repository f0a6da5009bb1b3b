import assert from 'node:assert/strict';

// Fetches from inside the page, so the answers are the ones the web view gets.
async function fetchFromPage(session, path) {
  return session.executeAsync(
    `const [path, done] = arguments;
     fetch('korvex://localhost' + path).then(
       async (response) => done({
         status: response.status,
         headers: [...response.headers.entries()],
         body: await response.text(),
       }),
       (error) => done({ error: String(error) }));`,
    path,
  );
}

export default {
  name: 'page origin',
  tests: [
    {
      name: 'every address that names no file answers the document as text/html',
      async run({ session }) {
        const documentText = (await fetchFromPage(session, '/')).body;
        assert.match(documentText, /<title>KorvexLine<\/title>/);
        assert.match(documentText, /<div id="root"><\/div>/);
        for (const path of ['', '/', '/marketplace', '/settings/', '/index%2Ehtml', '/nothing.js']) {
          const answer = await fetchFromPage(session, path);
          assert.equal(answer.status, 200, path);
          assert.equal(new Map(answer.headers).get('content-type'), 'text/html', path);
          assert.equal(answer.body, documentText, path);
        }
      },
    },
    {
      name: 'the script bundle is typed by extension, query and fragment ignored',
      async run({ session }) {
        const src = await session.execute(`return document.querySelector('script[type=module]').getAttribute('src')`);
        assert.match(src, /^\/assets\/index-.+\.js$/);
        const answer = await fetchFromPage(session, `${src}?x=1#y`);
        assert.equal(answer.status, 200);
        assert.equal(new Map(answer.headers).get('content-type'), 'text/javascript');
        assert.doesNotMatch(answer.body, /^<!doctype/i);
      },
    },
    {
      name: 'answers carry the page origin for CORS and never a content-security policy',
      async run({ session }) {
        const css = await session.execute(`return document.querySelector('link[rel=stylesheet][crossorigin]').getAttribute('href')`);
        const js = await session.execute(`return document.querySelector('script[type=module]').getAttribute('src')`);
        for (const path of ['/', css, js, '/nothing.js', '/settings/']) {
          const headers = new Map((await fetchFromPage(session, path)).headers);
          assert.equal(headers.get('access-control-allow-origin'), 'korvex://localhost', path);
          assert.equal(headers.has('content-security-policy'), false, path);
        }
        assert.equal(new Map((await fetchFromPage(session, css)).headers).get('content-type'), 'text/css');
      },
    },
    {
      name: 'the page is shown from the origin’s root and styled by its own sheet',
      async run({ session }) {
        // Asked for as the bare origin; shown from its root, whose path the
        // page scripts' allow-list can match.
        assert.equal(await session.url(), 'korvex://localhost/');
        const background = await session.execute(`return getComputedStyle(document.body).backgroundColor`);
        assert.equal(background, 'rgb(23, 19, 14)');
      },
    },
  ],
};
