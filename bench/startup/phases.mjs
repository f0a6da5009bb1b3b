#!/usr/bin/env node
// Where the time between the page's first paint and its first cards goes,
// phase by phase, read from inside the page: the navigation timing of the
// document, the engine's first paint, the page's own start marks
// ("korvex:<name>", ui/src/lib/start-marks.ts) and the resource timing of the
// catalogue request; and from this script's own server, whether a preflight
// came before the catalogue request. Builds given with --program are launched
// in turn under the driver, so noise falls on all alike.
//
//   node bench/startup/phases.mjs --program before=PATH --program after=PATH [--launches 9] [--apis 1000] [--port 41793]
//
// Needs a private session bus with a keyring around it (bench/startup/phases.sh).
// The page's clock ticks in whole milliseconds: read medians over launches.
import http from 'node:http';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { buildCatalogue, summaryOf } from '../../tools/sample-gateway/catalogue.mjs';
import { startProcess, stopAll, freePort, waitUntil } from '../../tests/e2e/lib/processes.mjs';
import { startXvfb } from '../../tests/e2e/lib/x11.mjs';
import { Session } from '../../tests/e2e/lib/webdriver.mjs';

const { values } = parseArgs({
  options: {
    program: { type: 'string', multiple: true, default: [] },
    launches: { type: 'string', default: '9' },
    apis: { type: 'string', default: '1000' },
    port: { type: 'string', default: '41793' },
  },
});
const programs = values.program.map((text) => ({ label: text.slice(0, text.indexOf('=')), path: text.slice(text.indexOf('=') + 1) }));

// The catalogue as the start-up benchmark serves it; every other path an empty
// list. Timing-Allow-Origin lets the page's resource timing show when the
// answer's first byte came. Every request is noted with its method.
const catalogue = JSON.stringify({ data: buildCatalogue(Number(values.apis)).map(summaryOf) });
let requests = [];
const server = http.createServer((request, response) => {
  requests.push(`${request.method} ${request.url.split('?')[0]}`);
  response.setHeader('access-control-allow-origin', request.headers.origin ?? '*');
  response.setHeader('timing-allow-origin', '*');
  if (request.method === 'OPTIONS') {
    response.setHeader('access-control-allow-headers', 'accept, x-korvex-key, x-korvex-client');
    response.statusCode = 204;
    response.end();
    return;
  }
  response.setHeader('content-type', 'application/json');
  response.end(request.url.startsWith('/v1/apis') ? catalogue : '{"data":[]}');
});
await new Promise((resolve) => server.listen(Number(values.port), '127.0.0.1', resolve));

const logDir = mkdtempSync(join(tmpdir(), 'korvex-phases-'));
const { display } = await startXvfb(logDir);
const env = { ...process.env, DISPLAY: display };
const driverPort = await freePort();
startProcess('webdriver', 'WebKitWebDriver', [`--port=${driverPort}`], { logDir, env });
const driver = `http://127.0.0.1:${driverPort}`;
await waitUntil(async () => (await fetch(`${driver}/status`)).ok, { what: 'WebKitWebDriver' });

// Moments in ms from the navigation's start, as the page saw them.
const READ_MOMENTS = `
  const at = (name) => performance.getEntriesByName('korvex:' + name)[0]?.startTime ?? null;
  const nav = performance.getEntriesByType('navigation')[0];
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')
    ?? performance.getEntriesByType('paint')[0];
  const answer = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/v1/apis'));
  return {
    documentEnd: nav?.responseEnd ?? null,
    domInteractive: nav?.domInteractive ?? null,
    scriptStart: at('script-start'),
    firstRender: at('first-render'),
    firstPaint: paint?.startTime ?? null,
    requestStart: answer?.startTime ?? null,
    firstByte: answer?.responseStart || null,
    answerEnd: answer?.responseEnd ?? null,
    parsed: at('catalogue-parsed'),
    checked: at('catalogue-checked'),
    derived: at('cards-derived'),
    rendered: at('cards-rendered'),
    cardsFrame: at('cards-frame'),
    marks: Object.fromEntries(performance.getEntriesByType('mark').filter((e) => e.name.startsWith('korvex:')).map((e) => [e.name.slice(7), e.startTime])),
  };`;

async function launchOnce(program) {
  requests = [];
  const session = await Session.create(driver, {
    browserName: 'korvexline-desktop',
    'webkitgtk:browserOptions': { binary: program.path, args: ['--automation'] },
  });
  try {
    await session.waitFor(`return performance.getEntriesByName('korvex:cards-frame').length > 0`, {
      what: 'the first cards', timeoutMs: 30000, intervalMs: 50,
    });
    const moments = await session.execute(READ_MOMENTS);
    const catalogueRequests = requests.filter((line) => line.endsWith(' /v1/apis'));
    return { ...moments, preflights: catalogueRequests.filter((l) => l.startsWith('OPTIONS')).length, gets: catalogueRequests.filter((l) => l.startsWith('GET')).length };
  } finally {
    await session.delete().catch(() => {});
  }
}

const median = (list) => {
  const sorted = list.filter((v) => v !== null && Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Each phase: its name and the two moments it lies between.
const PHASES = [
  ['document loaded (page scheme)', null, 'documentEnd'],
  ['document parsed', 'documentEnd', 'domInteractive'],
  ['script parsed, compiled, its modules run', 'domInteractive', 'scriptStart'],
  ['first render (shell, empty marketplace)', 'scriptStart', 'firstRender'],
  ['first render to first paint', 'firstRender', 'firstPaint'],
  ['first paint to catalogue request', 'firstPaint', 'requestStart'],
  ['request to first byte (incl. any preflight)', 'requestStart', 'firstByte'],
  ['first byte to last byte', 'firstByte', 'answerEnd'],
  ['JSON parse', 'answerEnd', 'parsed'],
  ['shape check', 'parsed', 'checked'],
  ['counts, search text, filter (to cards render)', 'checked', 'derived'],
  ['render of the first cards', 'derived', 'rendered'],
  ['style, layout, paint of that frame', 'rendered', 'cardsFrame'],
];
const TOTALS = [
  ['first paint', null, 'firstPaint'],
  ['first cards frame', null, 'cardsFrame'],
  ['first paint to first cards frame', 'firstPaint', 'cardsFrame'],
  ['script start to catalogue request', 'scriptStart', 'requestStart'],
];

// One unrecorded launch each fills the fresh home's caches.
for (const program of programs) await launchOnce(program);
const samples = Object.fromEntries(programs.map((p) => [p.label, []]));
for (let i = 0; i < Number(values.launches); i += 1)
  for (const program of programs) samples[program.label].push(await launchOnce(program));

const span = (s, from, to) => (s[to] === null || (from !== null && s[from] === null) ? null : s[to] - (from === null ? 0 : s[from]));
const cell = (v) => (v === null ? '—' : `${v.toFixed(1)} ms`);
console.log(`${values.launches} launches of each, alternating; ${values.apis} APIs; medians in ms from the navigation's start`);
console.log(`| phase | ${programs.map((p) => p.label).join(' | ')} |`);
console.log(`|---|${programs.map(() => '---:').join('|')}|`);
for (const [name, from, to] of [...PHASES, ...TOTALS])
  console.log(`| ${name} | ${programs.map((p) => cell(median(samples[p.label].map((s) => span(s, from, to))))).join(' | ')} |`);
// Every mark the page made, also ones no phase above names (a build trying something).
const names = [...new Set(Object.values(samples).flat().flatMap((s) => Object.keys(s.marks)))];
const markAt = (s, name) => s.marks[name] ?? null;
names.sort((a, b) => median(samples[programs[0].label].map((s) => markAt(s, a))) - median(samples[programs[0].label].map((s) => markAt(s, b))));
console.log(`\nmarks, ms from the navigation's start: ${programs.map((p) => p.label).join(' / ')}`);
for (const name of names) console.log(`  ${name.padEnd(24)} ${programs.map((p) => cell(median(samples[p.label].map((s) => markAt(s, name))))).join(' / ')}`);
for (const p of programs) {
  const list = samples[p.label];
  console.log(`${p.label}: catalogue GETs per launch ${[...new Set(list.map((s) => s.gets))].join('/')}, preflights ${list.reduce((n, s) => n + s.preflights, 0)} in ${list.length} launches`);
}
server.close();
await stopAll();
