#!/usr/bin/env node
// One card-changing keystroke split in the real web view: the page's render
// (the input event and Preact's microtask), style and layout (forced), and the
// frame after it (from the frame's callback to a timeout behind it: painting
// the changed region and handing it to the window). Steps alternate the query
// between "w" and "we", which changes all twelve cards, each step three frames
// after the last, so no step shares a frame with another.
//
// Kinds of step, in turn, so load falls on all alike:
// - "keystroke": the query changes through an input event, as typed;
// - "--trial NAME=CSS": the same with a style sheet added for the step only;
// - "field": only the field's text changes (no input event, no render);
// - "titles": the twelve card titles change directly, nothing else.
//
//   node bench/marketplace/frame-split.mjs --program build/bench/korvexline-desktop --apis 1000 --steps 40 \
//     [--trial "opaque=.card{background-color:var(--color-bg-raised)}"]...
import { parseArgs } from 'node:util';
import { pageBenchOptions, percentile, startPageBench } from '../lib/page-bench.mjs';

const { values } = parseArgs({
  options: {
    ...pageBenchOptions(1000),
    steps: { type: 'string', default: '40' },
    trial: { type: 'string', multiple: true, default: [] },
  },
});
const trials = Object.fromEntries(values.trial.map((text) => [text.slice(0, text.indexOf('=')), text.slice(text.indexOf('=') + 1)]));
const { session, stop } = await startPageBench({ program: values.program, apis: values.apis, port: values.port });
try {
  await session.execute(
    `
    const [trials, steps] = arguments;
    const kinds = ['keystroke', ...Object.keys(trials), 'field', 'titles'];
    const sheets = Object.fromEntries(Object.entries(trials).map(([name, css]) => {
      const sheet = document.createElement('style');
      sheet.textContent = css;
      sheet.disabled = true;
      document.head.append(sheet);
      return [name, sheet];
    }));
    const field = document.querySelector('input[type=search]');
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    // The time from the next frame's callback to a timeout behind that frame.
    const frameTime = () => new Promise((resolve) => requestAnimationFrame(() => {
      const start = performance.now();
      setTimeout(() => resolve(performance.now() - start), 0);
    }));
    const split = async (change) => {
      const start = performance.now();
      await change();
      const rendered = performance.now();
      document.body.offsetHeight;
      const laidOut = performance.now();
      return { render: rendered - start, layout: laidOut - rendered, frame: await frameTime() };
    };
    let query = 'w';
    const type = async () => {
      query = query === 'w' ? 'we' : 'w';
      field.value = query;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      await Promise.resolve();
      await Promise.resolve();
    };
    const directChanges = {
      field: async () => { field.value = field.value === query ? query + ' ' : query; },
      titles: async () => {
        for (const title of document.querySelectorAll('main li .font-display'))
          title.textContent = title.textContent.endsWith('·') ? title.textContent.slice(0, -1) : title.textContent + '·';
      },
    };
    window.__split = null;
    (async () => {
      const out = Object.fromEntries(kinds.map((kind) => [kind, []]));
      for (let i = 0; i < steps; i += 1) {
        for (const kind of kinds) {
          for (const [name, sheet] of Object.entries(sheets)) sheet.disabled = name !== kind;
          await frame(); await frame(); await frame();
          out[kind].push(await split(directChanges[kind] ?? type));
        }
      }
      window.__split = out;
    })();`,
    trials,
    Number(values.steps),
  );
  await session.waitFor('return window.__split !== null', { what: 'the steps', timeoutMs: 900000, intervalMs: 500 });
  const out = await session.execute('return window.__split');
  console.log(`catalogue of ${values.apis} APIs, ${values.steps} steps of each kind; medians (p95) in ms`);
  const figure = (samples) => `${percentile(samples, 50).toFixed(1)} (${percentile(samples, 95).toFixed(1)})`;
  for (const [kind, rows] of Object.entries(out)) {
    const total = rows.map((r) => r.render + r.layout + r.frame);
    console.log(
      `${kind.padEnd(14)} render ${figure(rows.map((r) => r.render))}  style+layout ${figure(rows.map((r) => r.layout))}  frame ${figure(rows.map((r) => r.frame))}  all ${figure(total)}`,
    );
  }
} finally {
  await stop();
}
