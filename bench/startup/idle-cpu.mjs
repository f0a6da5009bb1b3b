#!/usr/bin/env node
// Idle CPU of the running program, side by side: each contender (a build of
// the program) is launched in turn, several times, under X11 (the bench's
// Xvfb) and under Wayland (Weston's X11 back end nested in it, software
// rendering). Once its catalogue is on screen and it has settled, the share
// of one core its processes use is taken while its window is the active one,
// and again while another program's window is (xmessage under X11,
// weston-flower under Wayland), split by process (UI, web, network).
//
//   idle-cpu.mjs --contender LABEL=PATH [--contender ...] --port N --display :N
//                [--launches 5] [--active 10000] [--behind 6000] [--desktops x11,wayland]
//                [--weston-renderer pixman|gl]
import http from 'node:http';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { buildCatalogue, summaryOf } from '../../tools/sample-gateway/catalogue.mjs';
import { descendants, endTree, roleOf, statFields } from './memory-map.mjs';
import { startWeston } from '../../tests/e2e/lib/weston.mjs';

const { values } = parseArgs({
  options: {
    contender: { type: 'string', multiple: true, default: [] },
    port: { type: 'string' },
    display: { type: 'string' },
    launches: { type: 'string', default: '5' },
    active: { type: 'string', default: '10000' },
    behind: { type: 'string', default: '6000' },
    settle: { type: 'string', default: '3000' },
    desktops: { type: 'string', default: 'x11,wayland' },
    'weston-renderer': { type: 'string', default: 'pixman' },
  },
});
const ROLES = ['ui', 'web', 'network'];
const contenders = values.contender.map((text) => ({ label: text.slice(0, text.indexOf('=')), command: text.slice(text.indexOf('=') + 1) }));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let catalogueAsked = 0;
const catalogue = JSON.stringify({ data: buildCatalogue(1000).map(summaryOf) });
const server = http.createServer((request, response) => {
  if (request.url.startsWith('/v1/apis')) catalogueAsked += 1;
  response.setHeader('access-control-allow-origin', '*');
  response.setHeader('access-control-allow-headers', '*');
  response.setHeader('content-type', 'application/json');
  response.end(request.url.startsWith('/v1/apis') ? catalogue : '{"data":[]}');
});
await new Promise((resolve) => server.listen(Number(values.port), '127.0.0.1', resolve));

const xEnv = { ...process.env, DISPLAY: values.display };

/** CPU seconds by role over the program's processes so far. */
function cpuByRole(rootPid) {
  const seconds = { ui: 0, web: 0, network: 0 };
  for (const pid of descendants(rootPid)) {
    const fields = statFields(pid);
    const role = roleOf(pid, rootPid);
    if (fields && role in seconds) seconds[role] += (Number(fields[11]) + Number(fields[12])) / 100;
  }
  return seconds;
}

async function share(rootPid, ms) {
  const before = cpuByRole(rootPid);
  await sleep(ms);
  const after = cpuByRole(rootPid);
  return Object.fromEntries(ROLES.map((role) => [role, (after[role] - before[role]) / (ms / 1000)]));
}

async function until(check, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      const value = await check();
      if (value) return value;
    } catch {}
    await sleep(50);
  }
  throw new Error(`no ${what} within ${timeoutMs} ms`);
}

function x11WindowOf(pid) {
  return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { env: xEnv, encoding: 'utf8' }).trim().split('\n')[0];
}

async function launchOnce(contender, desktop) {
  const home = mkdtempSync(join(tmpdir(), 'korvex-idle-'));
  const env = {
    ...(desktop.clientEnv ?? xEnv),
    HOME: home,
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
  };
  const asked = catalogueAsked;
  const child = spawn(contender.command, [], { stdio: 'ignore', env });
  try {
    await until(() => catalogueAsked > asked, 'catalogue request');
    if (desktop.name === 'x11') {
      const id = await until(() => x11WindowOf(child.pid), 'window');
      execFileSync('xdotool', ['windowfocus', '--sync', id], { env: xEnv, timeout: 10000 });
    }
    // The cards fade in and the fonts settle; a newly shown window has the
    // focus under Weston.
    await sleep(Number(values.settle));
    const active = await share(child.pid, Number(values.active));
    let other;
    if (desktop.name === 'x11') {
      other = spawn('xmessage', ['-title', 'korvex-idle-other', 'another program'], { stdio: 'ignore', env: xEnv });
      const id = await until(
        () => execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^korvex-idle-other$'], { env: xEnv, encoding: 'utf8' }).trim().split('\n')[0],
        'other window',
      );
      execFileSync('xdotool', ['windowfocus', '--sync', id], { env: xEnv, timeout: 10000 });
    } else {
      other = spawn('weston-flower', [], { stdio: 'ignore', env: desktop.clientEnv });
    }
    await sleep(1000);
    const behind = await share(child.pid, Number(values.behind));
    other.kill();
    return { active, behind };
  } finally {
    await endTree(child);
    rmSync(home, { recursive: true, force: true });
    await sleep(300);
  }
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const total = (split) => ROLES.reduce((sum, role) => sum + split[role], 0);
const pct = (value) => `${(value * 100).toFixed(1)} %`;

for (const name of values.desktops.split(',')) {
  let desktop = { name };
  let weston;
  if (name === 'wayland') {
    const logDir = mkdtempSync(join(tmpdir(), 'korvex-idle-weston-'));
    weston = await startWeston({ display: values.display, logDir, renderer: values['weston-renderer'] });
    desktop = { name, clientEnv: weston.clientEnv };
  }
  const samples = Object.fromEntries(contenders.map((c) => [c.label, []]));
  try {
    for (const contender of contenders) await launchOnce(contender, desktop).catch(() => {}); // warms caches alike
    for (let i = 0; i < Number(values.launches); i += 1)
      for (const contender of i % 2 ? [...contenders].reverse() : contenders) samples[contender.label].push(await launchOnce(contender, desktop));
  } finally {
    // A failed launch must not leave a compositor running to skew the next benchmark.
    if (weston) await weston.stop();
  }
  console.log(`${name}${weston ? ` (${values['weston-renderer']})` : ''}: ${values.launches} launches each, alternating; medians, share of one core`);
  const first = contenders[0].label;
  for (const { label } of contenders) {
    const list = samples[label];
    const line = (moment) => {
      const all = median(list.map((s) => total(s[moment])));
      const parts = ROLES.map((role) => `${role} ${pct(median(list.map((s) => s[moment][role])))}`).join(', ');
      return `${pct(all)} (${parts})`;
    };
    const ratio = label === first ? '' : `  active ${(median(list.map((s) => total(s.active))) / median(samples[first].map((s) => total(s.active)))).toFixed(2)}x of ${first}`;
    console.log(`  ${label.padEnd(8)} active ${line('active')}; behind another window ${line('behind')}${ratio}`);
  }
}
server.close();
