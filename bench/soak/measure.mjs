#!/usr/bin/env node
// A soak: the program left on the status page over a generated catalogue with
// the refresh cycle running, PSS of each process (UI, web, network) sampled
// once a minute (`--every-s`). At the end: the least-squares slope of each process's PSS
// over the samples after the warm-up, and a bridge call and a look at the
// page to show the window still answers.
//
//   node bench/soak/measure.mjs --program build/soak/korvexline-desktop --apis 5000 --minutes 70 --port 41815
//
// The program should be a build whose refresh interval is shortened
// (KORVEX_BENCH_STATUS_REFRESH_MS), or an hour holds only 80 refreshes.
import { writeFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { openStatusPage, pageBenchOptions, startPageBench } from '../lib/page-bench.mjs';
import { descendants, pssByKind, roleOf, statFields } from '../startup/memory-map.mjs';
import { slopePerHour } from './slope.mjs';

const { values } = parseArgs({
  options: {
    ...pageBenchOptions(5000),
    minutes: { type: 'string', default: '70' },
    'warm-up': { type: 'string', default: '10' },
    'every-s': { type: 'string', default: '60' },
    json: { type: 'string' },
  },
});
const ROLES = ['ui', 'web', 'network'];
const everyMs = Number(values['every-s']) * 1000;

const { session, driverPid, stop } = await startPageBench({ program: values.program, apis: values.apis, port: values.port });
// The driver's direct child is the program; WebKit's processes are the program's children.
const uiPid = descendants(driverPid).find((pid) => pid !== driverPid && statFields(pid)?.[1] === String(driverPid));
if (uiPid === undefined) throw new Error('the program is not among the driver\'s children');

await openStatusPage(session, values.apis);
// Counts the refreshes the page ends, by the "updated" line changing.
await session.execute(`
  window.__refreshes = 0;
  const line = [...document.querySelectorAll('main p')].find((p) => p.textContent.startsWith('Live health'));
  new MutationObserver(() => { window.__refreshes += 1; }).observe(line, { childList: true, characterData: true, subtree: true });`);

// Shared libraries' PSS moves whenever other programs on the machine map the
// same libraries (other WebKit programs come and go), so the heap and
// anonymous part, which is where a leak would show, is kept apart.
const PRIVATE_KINDS = ['heap', 'anonymous'];

/** PSS in MiB per role, and its heap and anonymous part, summed over the program's processes. */
function sample() {
  const mib = {};
  for (const role of ROLES) mib[role] = mib[`${role} anon`] = 0;
  for (const pid of descendants(uiPid)) {
    const kinds = pssByKind(pid);
    const role = roleOf(pid, uiPid);
    if (kinds === null || !ROLES.includes(role)) continue;
    mib[role] += Object.values(kinds).reduce((a, b) => a + b, 0) / 1024;
    mib[`${role} anon`] += PRIVATE_KINDS.reduce((sum, kind) => sum + kinds[kind], 0) / 1024;
  }
  return mib;
}

const started = Date.now();
const samples = [];
const COLUMNS = [...ROLES, 'total', ...ROLES.map((role) => `${role} anon`), 'total anon'];
const count = Math.floor((Number(values.minutes) * 60_000) / everyMs);
for (let n = 0; n <= count; n += 1) {
  const wait = started + n * everyMs - Date.now();
  if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
  const refreshes = await session.execute('return window.__refreshes');
  const entry = { minute: (n * everyMs) / 60_000, refreshes, ...sample() };
  entry.total = ROLES.reduce((sum, role) => sum + entry[role], 0);
  entry['total anon'] = ROLES.reduce((sum, role) => sum + entry[`${role} anon`], 0);
  samples.push(entry);
  console.log(
    `min ${entry.minute.toFixed(1).padStart(5)}  refreshes ${String(refreshes).padStart(5)}  ` +
      COLUMNS.map((column) => `${column} ${entry[column].toFixed(1)}`).join('  ') + ' MiB',
  );
  if (values.json) writeFileSync(values.json, JSON.stringify(samples, null, 1));
}

const version = await session.invoke('app.version');
const squares = await session.execute(`return document.querySelectorAll('main [data-slug]').length`);
console.log(`at the end: app.version answered ${JSON.stringify(version)}; ${squares} squares on the page`);
const settled = samples.filter((entry) => entry.minute >= Number(values['warm-up']));
for (const column of COLUMNS) {
  const slope = slopePerHour(settled.map((entry) => [entry.minute, entry[column]]));
  console.log(`slope after minute ${values['warm-up']}, ${column.padEnd(12)} ${slope >= 0 ? '+' : ''}${slope.toFixed(2)} MiB/h`);
}
await stop();
