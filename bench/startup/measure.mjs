#!/usr/bin/env node
// Launches the program and the floor one after the other, several times, and
// reports the median time from exec to the page's first paint and the median
// PSS summed over the UI, web and network processes, with the two ratios.
//
// "Painted" is the first request the page makes once it has rendered: the
// program's catalogue request to the gateway, the floor page's beacon after
// its first animation frame. Both land on the server below, on one clock.
import http from 'node:http';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    program: { type: 'string' },
    floor: { type: 'string' },
    'floor-page': { type: 'string' },
    port: { type: 'string' },
    launches: { type: 'string', default: '7' },
    settle: { type: 'string', default: '1500' },
  },
});
const port = Number(values.port);
const launches = Number(values.launches);

let painted = null;
const server = http.createServer((request, response) => {
  if (painted) painted(performance.now());
  painted = null;
  response.setHeader('access-control-allow-origin', '*');
  response.setHeader('access-control-allow-headers', '*');
  response.setHeader('content-type', 'application/json');
  response.end('{"data":[]}');
});
await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {}
  }
  const all = [pid];
  for (let i = 0; i < all.length; i += 1) all.push(...(children.get(all[i]) ?? []));
  return all;
}

function pssKiB(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1]);
  } catch {
    return 0;
  }
}

async function launchOnce(command, args) {
  const seen = new Promise((resolve) => (painted = resolve));
  const start = performance.now();
  const child = spawn(command, args, { stdio: 'ignore' });
  const timeout = new Promise((_, reject) => setTimeout(() => reject(new Error(`${command}: no paint in 30 s`)), 30000));
  const at = await Promise.race([seen, timeout]);
  await new Promise((resolve) => setTimeout(resolve, Number(values.settle)));
  const processes = descendants(child.pid);
  const pss = processes.reduce((sum, pid) => sum + pssKiB(pid), 0);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  for (const pid of processes.reverse()) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {}
  }
  await exited;
  await new Promise((resolve) => setTimeout(resolve, 300));
  return { ms: at - start, pssMiB: pss / 1024, processes: processes.length };
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const results = { program: [], floor: [] };
for (let i = 0; i < launches; i += 1) {
  // Alternate so that machine noise falls on both alike.
  results.program.push(await launchOnce(values.program, []));
  results.floor.push(await launchOnce(values.floor, [values['floor-page'], `floor://localhost/?port=${port}`]));
}
server.close();

const row = (name, list) => {
  const ms = median(list.map((r) => r.ms));
  const pss = median(list.map((r) => r.pssMiB));
  console.log(`${name.padEnd(8)} first paint median ${ms.toFixed(0)} ms  PSS median ${pss.toFixed(1)} MiB  (${list.length} launches, ${list[0].processes} processes)`);
  return { ms, pss };
};
const program = row('program', results.program);
const floor = row('floor', results.floor);
console.log(`ratio    first paint ${(program.ms / floor.ms).toFixed(2)}x  PSS ${(program.pss / floor.pss).toFixed(2)}x`);
