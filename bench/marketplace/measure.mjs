#!/usr/bin/env node
// Marketplace responsiveness in the real web view over a generated catalogue:
// - per keystroke (a word typed and deleted again, as real key events through
//   the driver): the page's own work (input handler, render, forced style and
//   layout) and the time from the input event to the next painted frame;
// - the time from the catalogue answer's arrival to the first cards painted.
// The page's clock ticks in whole milliseconds, so single figures below 1 ms
// read as 0 or 1.
//
//   node bench/marketplace/measure.mjs --program build/bench/korvexline-desktop --apis 10000
import { parseArgs } from 'node:util';
import { PRESS_NAV, pageBenchOptions, report, startPageBench } from '../lib/page-bench.mjs';

const { values } = parseArgs({
  options: {
    ...pageBenchOptions(10000),
    rounds: { type: 'string', default: '6' },
    visits: { type: 'string', default: '9' },
  },
});
const { session, stop } = await startPageBench({ program: values.program, apis: values.apis, port: values.port });

// Keystrokes: a capturing listener notes when each input event starts; after
// the event's own handlers and Preact's microtask render, a zero timeout
// forces style and layout (the page's work ends there); the next animation
// frame's callback plus a timeout marks the frame that shows the result.
await session.execute(`
  window.__keystrokes = [];
  const field = document.querySelector('input[type=search]');
  // What the cards showed, to tell keystrokes that change them from those that do not.
  const shown = () => [...document.querySelectorAll('main li .font-display')].map((e) => e.textContent).join('|');
  let before = shown();
  field.addEventListener('input', () => {
    const start = performance.now();
    const query = field.value;
    setTimeout(() => {
      document.body.offsetHeight;
      const work = performance.now() - start;
      const after = shown();
      const changed = after !== before;
      before = after;
      requestAnimationFrame(() => setTimeout(() => {
        window.__keystrokes.push({ work, frame: performance.now() - start, query, changed });
      }, 0));
    }, 0);
  }, true);`);
const field = await session.find('input[type=search]');
const word = 'weather';
const keys = [...word, ...word.split('').map(() => '\uE003')];
for (let round = 0; round < Number(values.rounds); round += 1) {
  for (const key of keys) {
    const before = await session.execute('return window.__keystrokes.length');
    await session.sendKeys(field, key);
    await session.waitFor(`return window.__keystrokes.length > ${before}`, { what: 'the keystroke', intervalMs: 5 });
  }
}
const strokes = await session.execute('return window.__keystrokes');
console.log(`catalogue of ${values.apis} APIs, "${word}" typed and deleted ${values.rounds} times`);
report('keystroke: page work', strokes.map((s) => s.work));
report('keystroke: input to painted frame', strokes.map((s) => s.frame));
report('  that changed the cards: work', strokes.filter((s) => s.changed).map((s) => s.work));
report('  that left them: work', strokes.filter((s) => !s.changed).map((s) => s.work));
// The slowest tenth, with the query each left in the field.
const slow = [...strokes].sort((a, b) => b.work - a.work).slice(0, Math.max(1, Math.ceil(strokes.length / 10)));
console.log(`slowest keystrokes (work ms, query, cards changed): ${slow.map((s) => `${s.work.toFixed(0)} "${s.query}" ${s.changed ? 'changed' : 'same'}`).join('; ')}`);

// First cards: each visit loads the catalogue anew. The answer's arrival is
// the resource entry's responseEnd; the cards count once the first card is
// in the document and a frame has been painted after it.
const firstCards = [];
for (let visit = 0; visit < Number(values.visits); visit += 1) {
  const sample = await session.executeAsync(`
    const done = arguments[0];
    ${PRESS_NAV}
    nav('Status');
    setTimeout(() => {
      performance.clearResourceTimings();
      const clicked = performance.now();
      const observer = new MutationObserver(() => {
        if (!document.querySelector('main li')) return;
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => {
          const painted = performance.now();
          const answer = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/v1/apis') && e.startTime >= clicked).at(-1);
          done(answer ? painted - answer.responseEnd : null);
        }, 0));
      });
      observer.observe(document.querySelector('main'), { childList: true, subtree: true });
      nav('Marketplace');
    }, 300);`);
  if (sample !== null) firstCards.push(sample);
}
report('catalogue answer to first cards', firstCards);

await stop();
