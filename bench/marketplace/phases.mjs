#!/usr/bin/env node
// Where a keystroke's page work goes, in the real web view: the search field
// is set from a script between two queries whose shown APIs differ ("w" shows
// every API, "we" the weather ones) or agree ("weathe" and "weather"), and
// each step is split into the input handler (filtering), Preact's render (the
// microtask the handler queued) and the style and layout that a forced layout
// then runs. The page's clock ticks in whole milliseconds, so each phase is
// averaged over many steps, one frame apart.
//
//   node bench/marketplace/phases.mjs --program build/bench/korvexline-desktop --apis 10000
import { parseArgs } from 'node:util';
import { pageBenchOptions, startPageBench } from '../lib/page-bench.mjs';

const { values } = parseArgs({
  options: {
    ...pageBenchOptions(10000),
    steps: { type: 'string', default: '40' },
  },
});
const { session, stop } = await startPageBench({ program: values.program, apis: values.apis, port: values.port });

for (const [name, a, b] of [
  ['shown APIs change (w <-> we)', 'w', 'we'],
  ['shown APIs agree (weathe <-> weather)', 'weathe', 'weather'],
]) {
  const phases = await session.executeAsync(
    `const [a, b, steps, done] = arguments;
     const field = document.querySelector('input[type=search]');
     const set = (value) => {
       field.value = value;
       field.dispatchEvent(new Event('input', { bubbles: true }));
     };
     const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
     (async () => {
       let handler = 0, render = 0, layout = 0;
       for (let step = 0; step < steps; step += 1) {
         await frame();
         const start = performance.now();
         set(step % 2 === 0 ? b : a);
         const handled = performance.now();
         // Preact renders in a microtask queued by the handler, ahead of this one.
         await Promise.resolve();
         const rendered = performance.now();
         document.body.offsetHeight;
         const laidOut = performance.now();
         handler += handled - start;
         render += rendered - handled;
         layout += laidOut - rendered;
       }
       done({ handler: handler / steps, render: render / steps, layout: layout / steps });
     })();`,
    a,
    b,
    Number(values.steps),
  );
  console.log(`${name.padEnd(40)} handler ${phases.handler.toFixed(2)} ms  render ${phases.render.toFixed(2)} ms  style+layout ${phases.layout.toFixed(2)} ms  (mean of ${values.steps})`);
}
await stop();
