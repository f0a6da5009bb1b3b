#!/usr/bin/env node
// The page as built, in the bare web view of the floor program (no bridge, no
// sandbox, no driver), with variants of its document and style sheet, launched
// in turn: when does its document arrive, its script start, its first render
// happen and the engine paint first, in ms from the navigation's start. A
// small script added before the page's own reports the figures.
//
//   node bench/startup/bare-view.mjs [--launches 15] [--variant NAME]...
//
// Variants: preload-fonts (the document asks for the three font files as it
// is read), short-stacks (the font stacks without the families this system
// does not have: -apple-system, system-ui, Georgia, ui-monospace),
// generic-fonts (no web fonts, only the generic families), no-styles (the
// style sheet without its layers: no styling, the fonts and keyframes kept).
// Needs the floor and the page of the start-up benchmark (bash
// bench/startup/run.sh builds both); runs its own Xvfb.
import http from 'node:http';
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startXvfb } from '../../tests/e2e/lib/x11.mjs';
import { percentile } from '../lib/page-bench.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const { values } = parseArgs({
  options: {
    launches: { type: 'string', default: '15' },
    variant: { type: 'string', multiple: true, default: [] },
    floor: { type: 'string', default: join(root, 'build/bench/startup/floor') },
    dist: { type: 'string', default: join(root, 'build/bench/dist') },
  },
});

// Reports once the page has rendered and painted: the navigation timing, the
// page's own marks and the paint entries.
const REPORTER = `
const port = new URLSearchParams(location.search).get('port');
setTimeout(function report() {
  const mark = (name) => performance.getEntriesByName('korvex:' + name)[0]?.startTime ?? null;
  const paint = performance.getEntriesByType('paint')[0]?.startTime ?? null;
  if (mark('first-render') === null || paint === null) return setTimeout(report, 50);
  const figures = { document: performance.getEntriesByType('navigation')[0].responseEnd, script: mark('script-start'), render: mark('first-render'), paint };
  fetch('http://127.0.0.1:' + port + '/figures?' + encodeURIComponent(JSON.stringify(figures)));
}, 300);`;

const topLevelBlocks = (css) => {
  const blocks = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < css.length; i += 1) {
    if (css[i] === '{') depth += 1;
    else if (css[i] === '}' && --depth === 0) {
      blocks.push(css.slice(start, i + 1));
      start = i + 1;
    }
  }
  return blocks;
};
const shortStacks = (css) =>
  css
    .replaceAll('Inter, -apple-system, system-ui, sans-serif', 'Inter, sans-serif')
    .replaceAll('Fraunces,Georgia,serif', 'Fraunces,serif')
    .replaceAll('"JetBrains Mono", ui-monospace, monospace', '"JetBrains Mono", monospace')
    .replaceAll('JetBrains Mono,ui-monospace,monospace', 'JetBrains Mono,monospace');
const STYLE_EDITS = {
  'short-stacks': shortStacks,
  'generic-fonts': (css) =>
    shortStacks(css)
      .replace(/@font-face\{[^}]*\}/g, '')
      .replaceAll('Inter, sans-serif', 'sans-serif')
      .replaceAll('Fraunces,serif', 'serif')
      .replaceAll('"JetBrains Mono", monospace', 'monospace')
      .replaceAll('JetBrains Mono,monospace', 'monospace'),
  'no-styles': (css) =>
    topLevelBlocks(css)
      .filter((block) => !/^\s*(\/\*[\s\S]*?\*\/)?\s*@layer/.test(block))
      .join(''),
};

function makePage(variant) {
  const page = mkdtempSync(join(tmpdir(), `korvex-bare-${variant}-`));
  cpSync(values.dist, page, { recursive: true });
  const assets = readdirSync(join(page, 'assets'));
  writeFileSync(join(page, 'assets/reporter.js'), REPORTER);
  let html = readFileSync(join(page, 'index.html'), 'utf8')
    // The reporter is a script of its own file, which the page's policy
    // would refuse to report to this server.
    .replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/, '')
    .replace('<script type="module"', '<script src="/assets/reporter.js"></script><script type="module"');
  if (variant === 'preload-fonts') {
    const links = assets
      .filter((file) => file.endsWith('.woff2'))
      .map((file) => `<link rel="preload" as="font" type="font/woff2" crossorigin href="/assets/${file}">`);
    html = html.replace('<script src="/assets/reporter.js">', `${links.join('')}<script src="/assets/reporter.js">`);
  } else if (variant !== 'as-built') {
    const edit = STYLE_EDITS[variant];
    if (!edit) throw new Error(`unknown variant ${variant}`);
    const sheet = join(page, 'assets', assets.find((file) => file.endsWith('.css')));
    writeFileSync(sheet, edit(readFileSync(sheet, 'utf8')));
  }
  writeFileSync(join(page, 'index.html'), html);
  return page;
}

const variants = ['as-built', ...values.variant];
const pages = Object.fromEntries(variants.map((variant) => [variant, makePage(variant)]));
let arrived = null;
const server = http.createServer((request, response) => {
  response.setHeader('access-control-allow-origin', '*');
  response.end();
  if (request.url.startsWith('/figures?')) arrived?.(JSON.parse(decodeURIComponent(request.url.slice(9))));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const { port } = server.address();
const xvfbLogs = mkdtempSync(join(tmpdir(), 'korvex-bare-x-'));
const { display, child: xvfb } = await startXvfb(xvfbLogs);

const results = Object.fromEntries(variants.map((variant) => [variant, []]));
for (let launch = 0; launch < Number(values.launches); launch += 1) {
  for (const variant of variants) {
    const figures = new Promise((resolve) => {
      arrived = resolve;
      setTimeout(() => resolve(null), 15000);
    });
    const floor = spawn(values.floor, [pages[variant], `floor://localhost/?port=${port}`], {
      env: { ...process.env, DISPLAY: display, WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
      stdio: 'ignore',
    });
    const got = await figures;
    // A floor that already ended (it crashed before reporting) has no exit to wait for.
    if (floor.exitCode === null && floor.signalCode === null) {
      const exited = new Promise((resolve) => floor.once('exit', resolve));
      floor.kill();
      await exited;
    }
    if (got) results[variant].push(got);
  }
}
server.close();
xvfb.kill();
for (const dir of [...Object.values(pages), xvfbLogs]) rmSync(dir, { recursive: true, force: true });

console.log(`${values.launches} launches of each, alternating; medians in ms from the navigation's start`);
console.log('| variant | launches | document | script start | first render | first paint |');
console.log('|---|---:|---:|---:|---:|---:|');
for (const [variant, rows] of Object.entries(results)) {
  const median = (key) => (rows.length ? percentile(rows.map((row) => row[key]), 50).toFixed(0) : '—');
  console.log(`| ${variant} | ${rows.length} | ${median('document')} | ${median('script')} | ${median('render')} | ${median('paint')} |`);
}
