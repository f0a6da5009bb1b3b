#!/usr/bin/env node
// Launches the program and the floor in turn, several times, and reports the
// medians of what a user waits for and what the launch costs:
//   first paint  exec to the page's first frame on screen;
//   first cards  exec to the marketplace's first cards on screen; the server
//                below answers the catalogue request with the generated
//                1,000-API list;
//   PSS          per process (UI, web, network) and per kind of mapping, at
//                first cards (the floor: at its first paint) and again after
//                the idle wait;
//   idle CPU     the share of one core the launch's processes used while idle:
//                once with the window active (given the input focus), and once
//                more (--inactive-idle, default as long as --idle) while another
//                program's window has it, as when the window sits behind others;
//   sandbox      the PSS of the helper processes the web process's sandbox
//                brings (bubblewrap, the D-Bus proxy), by name, idle.
//
//   measure.mjs --program PATH --floor PATH --floor-page DIR --port N --probe PATH
//               [--launches 9] [--runs 2] [--idle 10000] [--inactive-idle MS] [--json FILE]
//               [--variant LABEL=PATH[:NAME=VALUE...]]... [--apis 1000] [--gateway-delay MS]
//
// --gateway-delay holds every answer of the benchmark's own gateway that long:
// a gateway on this machine answers at once, which no gateway across a
// network does, and a kept catalogue's worth depends on that.
//
// There are two floors: the bare program as it is, and the same with
// compositing off (WEBKIT_DISABLE_COMPOSITING_MODE=1), the cheapest bare web
// view on a machine without a GPU; the program is set against both.
//
// Both moments come from the window probe, which watches the window's pixels
// (the floors' page has no cards). A variant is a further program launched in
// the same rotation, optionally with environment settings, for trying a
// change side by side. The program keeps the catalogue it loaded in its data
// directory, so every launch after the first starts with it; a variant given
// KORVEX_BENCH_FRESH_DATA=DIR starts each launch with DIR emptied as its data
// directory (XDG_DATA_HOME), a first start every time.
import http from 'node:http';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { buildCatalogue, summaryOf } from '../../tools/sample-gateway/catalogue.mjs';
import { KINDS, descendants, endTree, pssByKind, roleOf, statFields } from './memory-map.mjs';

const { values } = parseArgs({
  options: {
    program: { type: 'string' },
    floor: { type: 'string' },
    'floor-page': { type: 'string' },
    port: { type: 'string' },
    probe: { type: 'string' },
    launches: { type: 'string', default: '9' },
    runs: { type: 'string', default: '2' },
    idle: { type: 'string', default: '10000' },
    'inactive-idle': { type: 'string' },
    json: { type: 'string' },
    variant: { type: 'string', multiple: true, default: [] },
    apis: { type: 'string', default: '1000' },
    'gateway-delay': { type: 'string', default: '0' },
  },
});
const port = Number(values.port);
const ROLES = ['ui', 'web', 'network', 'other'];

const catalogue = JSON.stringify({ data: buildCatalogue(Number(values.apis)).map(summaryOf) });
const server = http.createServer((request, response) => {
  response.setHeader('access-control-allow-origin', '*');
  response.setHeader('access-control-allow-headers', '*');
  response.setHeader('content-type', 'application/json');
  const answer = () => response.end(request.url.startsWith('/v1/apis') ? catalogue : '{"data":[]}');
  const delay = Number(values['gateway-delay']);
  if (delay > 0) setTimeout(answer, delay);
  else answer();
});
await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));

/**
 * The process that owns the window: the launched one, or, for an AppImage, the
 * program its runtime started (whose runtime and file-system server then count
 * as "other").
 */
function uiProcessOf(rootPid) {
  for (const pid of descendants(rootPid)) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('korvexline-desk')) return pid;
    } catch {}
  }
  return rootPid;
}

/** PSS in MiB by process role and by kind of mapping, summed over the launch's processes. */
function memory(rootPid) {
  const byRole = Object.fromEntries(ROLES.map((role) => [role, 0]));
  const byKind = Object.fromEntries(KINDS.map((kind) => [kind, 0]));
  const byRoleKind = {};
  const uiPid = uiProcessOf(rootPid);
  const others = {};
  for (const pid of descendants(rootPid)) {
    const kinds = pssByKind(pid);
    if (!kinds) continue;
    const role = roleOf(pid, uiPid);
    if (role === 'other') {
      let name = 'gone';
      try {
        name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      } catch {}
      others[name] = (others[name] ?? 0) + Object.values(kinds).reduce((a, b) => a + b, 0) / 1024;
    }
    for (const kind of KINDS) {
      const mib = kinds[kind] / 1024;
      byRole[role] += mib;
      byKind[kind] += mib;
      byRoleKind[`${role} ${kind}`] = (byRoleKind[`${role} ${kind}`] ?? 0) + mib;
    }
  }
  const total = Object.values(byRole).reduce((a, b) => a + b, 0);
  return { total, byRole, byKind, byRoleKind, others };
}

/** CPU seconds the launch's processes have used so far (user and system). */
function cpuSeconds(rootPid) {
  let ticks = 0;
  for (const pid of descendants(rootPid)) {
    const fields = statFields(pid);
    if (fields) ticks += Number(fields[11]) + Number(fields[12]);
  }
  return ticks / 100;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The visible top-level window of a process (GTK marks each with its process id). */
function windowOf(pid) {
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' });
  return ids.trim().split('\n')[0];
}

/** Gives a window the input focus, as a window manager does when it activates it. */
function focus(id) {
  execFileSync('xdotool', ['windowfocus', '--sync', id], { timeout: 10000 });
}

/** Another program's window, for the launch's window to sit behind. */
async function otherWindow() {
  const child = spawn('xmessage', ['-title', 'korvex-bench-other', 'another program'], { stdio: 'ignore' });
  for (let i = 0; i < 200; i += 1) {
    try {
      const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^korvex-bench-other$'], { encoding: 'utf8' }).trim().split('\n')[0];
      if (id) return { id, stop: () => child.kill() };
    } catch {}
    await sleep(25);
  }
  child.kill();
  throw new Error('no window of another program');
}

/** The share of one core the launch's processes use over `ms`. */
async function cpuShare(rootPid, ms) {
  const before = cpuSeconds(rootPid);
  await sleep(ms);
  return (cpuSeconds(rootPid) - before) / (ms / 1000);
}

async function launchOnce({ command, args, env, hasCards, idleMs = Number(values.idle) }) {
  const { KORVEX_BENCH_FRESH_DATA: fresh, ...settings } = env;
  if (fresh) rmSync(fresh, { recursive: true, force: true });
  const start = performance.now();
  const child = spawn(command, args, { stdio: 'ignore', env: { ...process.env, ...settings, ...(fresh ? { XDG_DATA_HOME: fresh } : {}) } });
  const probe = spawn(values.probe, [String(child.pid)], { stdio: ['ignore', 'pipe', 'ignore'] });
  const seen = { paint: null, cards: null };
  const moments = { paint: new Promise((resolve) => (seen.paint = resolve)), cards: new Promise((resolve) => (seen.cards = resolve)) };
  let pending = '';
  probe.stdout.on('data', (chunk) => {
    const at = performance.now();
    pending += chunk;
    for (let end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      seen[pending.slice(0, end)]?.(at);
      pending = pending.slice(end + 1);
    }
  });
  const timeout = (what) => new Promise((_, reject) => setTimeout(() => reject(new Error(`${command}: no ${what} in 30 s`)), 30000));
  const paintAt = await Promise.race([moments.paint, timeout('paint')]);
  const cardsAt = hasCards ? await Promise.race([moments.cards, timeout('cards')]) : paintAt;
  const atCards = memory(child.pid);
  // The launch's window is the active one while it idles first.
  const own = idleMs ? windowOf(child.pid) : null;
  if (own) focus(own);
  const idleCpu = idleMs ? await cpuShare(child.pid, idleMs) : 0;
  const idle = memory(child.pid);
  // Whether the window's own process has the TLS stack mapped by now (the
  // updater's check at start is long done).
  let tlsInUi = false;
  try {
    tlsInUi = /libgiognutls|libgnutls/.test(readFileSync(`/proc/${child.pid}/maps`, 'utf8'));
  } catch {}
  // Then another program's window is: what the window costs behind others.
  let idleCpuInactive = 0;
  const inactiveMs = Number(values['inactive-idle'] ?? values.idle);
  if (idleMs && inactiveMs) {
    const other = await otherWindow();
    focus(other.id);
    await sleep(500);
    idleCpuInactive = await cpuShare(child.pid, inactiveMs);
    other.stop();
  }
  probe.kill();
  await endTree(child);
  await sleep(300);
  return { paintMs: paintAt - start, cardsMs: cardsAt - start, atCards, idle, idleCpu, idleCpuInactive, tlsInUi };
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const contenders = [
  { label: 'program', command: values.program, args: [], env: {}, hasCards: true },
  ...values.variant.map((text) => {
    const [label, rest] = [text.slice(0, text.indexOf('=')), text.slice(text.indexOf('=') + 1)];
    const [command, ...settings] = rest.split(':');
    const env = Object.fromEntries(settings.map((s) => [s.slice(0, s.indexOf('=')), s.slice(s.indexOf('=') + 1)]));
    return { label, command, args: [], env, hasCards: true };
  }),
  ...[
    ['floor', {}],
    ['floor-sw', { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }],
  ].map(([label, env]) => ({
    label,
    command: values.floor,
    args: [values['floor-page'], `floor://localhost/?port=${port}`],
    env,
    hasCards: false,
  })),
];
const FLOORS = ['floor', 'floor-sw'];

/** One run: the contenders in turn, `launches` times, so that noise falls on all alike. */
async function oneRun() {
  const samples = Object.fromEntries(contenders.map((c) => [c.label, []]));
  for (let i = 0; i < Number(values.launches); i += 1)
    for (const contender of contenders) samples[contender.label].push(await launchOnce(contender));
  return samples;
}

// The figures of one run: medians over its launches.
function summarise(launches) {
  const pick = (get) => median(launches.map(get));
  const split = (moment) => ({
    total: pick((l) => l[moment].total),
    byRole: Object.fromEntries(ROLES.map((r) => [r, pick((l) => l[moment].byRole[r])])),
    byKind: Object.fromEntries(KINDS.map((k) => [k, pick((l) => l[moment].byKind[k])])),
    byRoleKind: Object.fromEntries(
      ROLES.flatMap((r) => KINDS.map((k) => [`${r} ${k}`, pick((l) => l[moment].byRoleKind[`${r} ${k}`] ?? 0)])),
    ),
  });
  return {
    paintMs: pick((l) => l.paintMs),
    cardsMs: pick((l) => l.cardsMs),
    idleCpu: pick((l) => l.idleCpu),
    idleCpuInactive: pick((l) => l.idleCpuInactive),
    others: Object.fromEntries(
      [...new Set(launches.flatMap((l) => Object.keys(l.idle.others)))].map((name) => [name, pick((l) => l.idle.others[name] ?? 0)]),
    ),
    atCards: split('atCards'),
    idle: split('idle'),
  };
}

// The first launch on a fresh home fills the shader and font caches; it is
// left out, for every contender alike.
for (const contender of contenders) await launchOnce({ ...contender, idleMs: 0 });

const runs = [];
for (let run = 0; run < Number(values.runs); run += 1) {
  const samples = await oneRun();
  const figures = Object.fromEntries(Object.entries(samples).map(([label, list]) => [label, summarise(list)]));
  runs.push({ samples, figures });
  console.log(`run ${run + 1}:`);
  for (const [label, f] of Object.entries(figures))
    console.log(
      `  ${label.padEnd(10)} paint ${f.paintMs.toFixed(0)} ms  cards ${f.cardsMs.toFixed(0)} ms  PSS at cards ${f.atCards.total.toFixed(1)} MiB  idle ${f.idle.total.toFixed(1)} MiB  idle CPU ${(f.idleCpu * 100).toFixed(1)} % active, ${(f.idleCpuInactive * 100).toFixed(1)} % inactive`,
    );
  for (const floorLabel of FLOORS) {
    const floor = figures[floorLabel];
    for (const [label, f] of Object.entries(figures))
      if (!FLOORS.includes(label))
        console.log(
          `  ${label.padEnd(10)} against ${floorLabel}: paint ${(f.paintMs / floor.paintMs).toFixed(2)}x  cards ${(f.cardsMs / floor.paintMs).toFixed(2)}x  PSS at cards ${(f.atCards.total / floor.atCards.total).toFixed(2)}x  idle ${(f.idle.total / floor.idle.total).toFixed(2)}x`,
        );
  }
}
server.close();

// Across runs: the median of the runs' medians, and how far the runs spread.
const across = (label, get) => {
  const list = runs.map((r) => get(r.figures[label]));
  return { value: median(list), low: Math.min(...list), high: Math.max(...list) };
};
const spread = ({ value, low, high }, digits, unit) =>
  `${value.toFixed(digits)} ${unit} (${low.toFixed(digits)}–${high.toFixed(digits)})`;
const ratios = (value, get) => FLOORS.map((label) => `${(value / across(label, get).value).toFixed(2)}x ${label}`).join(', ');

console.log(`\nMedians of ${runs.length} runs of ${values.launches} launches each (runs' range in brackets):`);
for (const { label } of contenders) {
  const paint = across(label, (f) => f.paintMs);
  const cards = across(label, (f) => f.cardsMs);
  const atCards = across(label, (f) => f.atCards.total);
  const idle = across(label, (f) => f.idle.total);
  console.log(`${label}:`);
  console.log(`  first paint  ${spread(paint, 0, 'ms')}  ${ratios(paint.value, (f) => f.paintMs)}`);
  if (!FLOORS.includes(label))
    console.log(`  first cards  ${spread(cards, 0, 'ms')}  ${ratios(cards.value, (f) => f.paintMs)} (their first paint)`);
  console.log(`  PSS at cards ${spread(atCards, 1, 'MiB')}  ${ratios(atCards.value, (f) => f.atCards.total)}`);
  console.log(`  PSS idle     ${spread(idle, 1, 'MiB')}  ${ratios(idle.value, (f) => f.idle.total)}`);
  const cpu = across(label, (f) => f.idleCpu * 100);
  console.log(`  idle CPU     ${spread(cpu, 1, '% of a core')} active`);
  const inactive = across(label, (f) => f.idleCpuInactive * 100);
  console.log(`  idle CPU     ${spread(inactive, 1, '% of a core')} behind another window`);
  const names = [...new Set(runs.flatMap((r) => Object.keys(r.figures[label].others)))];
  console.log(`  other processes at idle, MiB: ${names.map((n) => `${n} ${across(label, (f) => f.others[n] ?? 0).value.toFixed(1)}`).join(', ') || 'none'}`);
  const launches = runs.flatMap((r) => r.samples[label]);
  console.log(`  TLS libraries mapped in the UI process at idle: ${launches.filter((l) => l.tlsInUi).length} of ${launches.length} launches`);
  for (const moment of ['atCards', 'idle']) {
    const roles = ROLES.map((r) => `${r} ${across(label, (f) => f[moment].byRole[r]).value.toFixed(1)}`).join(', ');
    console.log(`  ${moment === 'atCards' ? 'at cards' : 'idle    '} by process: ${roles}`);
  }
  console.log(`  idle, MiB     ${KINDS.map((k) => k.padStart(16)).join('')}`);
  for (const role of ROLES.slice(0, 3)) {
    const cells = KINDS.map((k) => across(label, (f) => f.idle.byRoleKind[`${role} ${k}`]).value.toFixed(1).padStart(16));
    console.log(`  ${role.padEnd(12)} ${cells.join('')}`);
  }
}
if (values.json) writeFileSync(values.json, JSON.stringify(runs, null, 1));
