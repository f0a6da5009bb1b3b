#!/usr/bin/env node
// One refresh of the status dashboard over a generated catalogue in the real
// web view: from the later of the two answers (catalogue and health) to the
// next painted frame after the refreshed dashboard is in the document.
//
//   node bench/status/measure.mjs --program build/bench/korvexline-desktop --apis 5000
import { parseArgs } from 'node:util';
import { openStatusPage, pageBenchOptions, report, startPageBench } from '../lib/page-bench.mjs';

const { values } = parseArgs({
  options: {
    ...pageBenchOptions(5000),
    refreshes: { type: 'string', default: '15' },
  },
});
const { session, stop } = await startPageBench({ program: values.program, apis: values.apis, port: values.port });
await openStatusPage(session, values.apis);

const samples = [];
for (let refresh = 0; refresh < Number(values.refreshes); refresh += 1) {
  const sample = await session.executeAsync(`
    const done = arguments[0];
    const button = document.querySelector('main button[aria-label=Refresh]');
    performance.clearResourceTimings();
    const pressed = performance.now();
    const observer = new MutationObserver(() => {
      if (button.disabled) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => {
        const painted = performance.now();
        const answers = performance.getEntriesByType('resource')
          .filter((e) => e.startTime >= pressed && (e.name.endsWith('/v1/apis') || e.name.endsWith('/health')));
        done(answers.length === 2 ? painted - Math.max(...answers.map((e) => e.responseEnd)) : null);
      }, 0));
    });
    observer.observe(button, { attributes: true });
    button.click();`);
  if (sample !== null) samples.push(sample);
  await new Promise((resolve) => setTimeout(resolve, 200));
}
console.log(`status dashboard with ${values.apis} APIs, ${values.refreshes} refreshes`);
report('answers to painted refresh', samples);
await stop();
