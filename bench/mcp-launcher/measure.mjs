// Times the program's MCP-server launcher from its exec to the end of the
// `npx` it hands over to (a stand-in that is /bin/true), side by side with
// what bounds it, alternating round by round:
//   true            a process start and nothing else
//   secret-tool     the desktop's own tool reading the same keyring item
//   launcher-no-bus the program loading its libraries and failing at once
//                   (no session bus): what the launcher costs before D-Bus
//   launcher        the program reading the key and exec-ing npx
// Each is timed by the wall clock and by the CPU time it used (user + system,
// from the shell's `times`), which a busy shared machine moves far less.
// Runs inside a private session bus with a keyring (tests/integration/with-keyring.sh).
//   node bench/mcp-launcher/measure.mjs --program build/bench/korvexline-desktop [--rounds 41]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, symlinkSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: { program: { type: 'string' }, rounds: { type: 'string', default: '41' } },
});
if (!options.program) throw new Error('--program is required');
const program = resolve(options.program);
const rounds = Number(options.rounds);

const work = mkdtempSync(join(tmpdir(), 'korvex-mcp-bench.'));
const bin = join(work, 'bin');
mkdirSync(bin);
symlinkSync('/bin/true', join(bin, 'npx'));
const noRuntime = join(work, 'no-runtime');
mkdirSync(noRuntime);

const store = spawnSync('secret-tool', ['store', '--label=bench', 'service', 'korvexline-desktop', 'username', 'korvex-key'], {
  input: 'kvx_live_bench_0123456789',
});
if (store.status !== 0) throw new Error(`secret-tool store failed: ${store.stderr}`);

const withBus = { ...process.env, PATH: `${bin}:${process.env.PATH}` };
const { DBUS_SESSION_BUS_ADDRESS: _bus, ...withoutBus } = { ...withBus, XDG_RUNTIME_DIR: noRuntime };

const contenders = {
  true: { file: '/bin/true', args: [], env: withBus, status: 0 },
  'secret-tool': {
    file: 'secret-tool',
    args: ['lookup', 'service', 'korvexline-desktop', 'username', 'korvex-key'],
    env: withBus,
    status: 0,
  },
  'launcher-no-bus': { file: program, args: ['--mcp-server'], env: withoutBus, status: 1 },
  launcher: { file: program, args: ['--mcp-server'], env: withBus, status: 0 },
};

const times = Object.fromEntries(Object.keys(contenders).map((name) => [name, []]));
const cpu = Object.fromEntries(Object.keys(contenders).map((name) => [name, []]));
// A shell runs the contender and prints its children's CPU time: "0m0.012s 0m0.004s".
const TIMED = '"$@" >/dev/null; status=$?; times >&2; exit $status';
const seconds = (text) => {
  const [, m, s] = /(\d+)m([\d.]+)s/.exec(text);
  return Number(m) * 60 + Number(s);
};
const names = Object.keys(contenders);
for (let round = 0; round < rounds; round += 1) {
  // A different contender goes first each round.
  const order = names.map((_, i) => names[(i + round) % names.length]);
  for (const name of order) {
    const { file, args, env, status } = contenders[name];
    const start = process.hrtime.bigint();
    const ran = spawnSync('/bin/bash', ['-c', TIMED, 'timed', file, ...args], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (ran.status !== status) throw new Error(`${name} ended with ${ran.status}: ${ran.stderr}`);
    const children = String(ran.stderr).trim().split('\n').at(-1).split(' ');
    if (round > 0) {
      times[name].push(ms);
      cpu[name].push((seconds(children[0]) + seconds(children[1])) * 1000);
    }
  }
}
rmSync(work, { recursive: true, force: true });

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const base = median(times.true);
console.log(`${rounds - 1} rounds (the first is a warm-up), medians in ms (wall includes the timing shell's own start):`);
console.log(`${'contender'.padEnd(16)} ${'wall'.padStart(8)} ${'wall/true'.padStart(10)} ${'cpu'.padStart(8)}`);
for (const name of names) {
  const m = median(times[name]);
  console.log(`${name.padEnd(16)} ${m.toFixed(1).padStart(8)} ${(m / base).toFixed(1).padStart(9)}× ${median(cpu[name]).toFixed(0).padStart(8)}`);
}
console.log(
  `launcher over launcher-no-bus: ${(median(times.launcher) - median(times['launcher-no-bus'])).toFixed(1)} ms wall, ` +
    `${(median(cpu.launcher) - median(cpu['launcher-no-bus'])).toFixed(0)} ms cpu (the keyring conversation)`,
);
