// Starting and stopping the helper processes of an end-to-end run. Every
// process writes to a log file in the run's log directory (scanned for
// secrets at the end) and is killed when the run ends.
import { spawn, execFile } from 'node:child_process';
import { createServer } from 'node:net';
import { openSync, closeSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const started = new Set();

// `extraPipe` adds a pipe as file descriptor 3 (for a process that reports
// on it, as Xvfb does with -displayfd).
export function startProcess(name, command, args, { logDir, env = process.env, extraPipe = false } = {}) {
  const log = openSync(join(logDir, `${name}.log`), 'a');
  const child = spawn(command, args, {
    env,
    stdio: extraPipe ? ['ignore', log, log, 'pipe'] : ['ignore', log, log],
    detached: true, // own process group, so its children die with it
  });
  closeSync(log);
  started.add(child);
  child.on('exit', () => started.delete(child));
  return child;
}

export async function stopProcess(child, timeoutMs = 5000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    return;
  }
  const timer = setTimeout(() => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {}
  }, timeoutMs);
  await exited;
  clearTimeout(timer);
}

export async function stopAll() {
  await Promise.all([...started].map((child) => stopProcess(child)));
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function portIsFree(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

export function run(command, args, { env = process.env, timeoutMs = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env, timeout: timeoutMs }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${command} ${args.join(' ')}: ${error.message}\n${stderr}`));
      else resolve(stdout);
    });
  });
}

export async function waitUntil(check, { timeoutMs = 10000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

// The live processes started with this run's invocation key (which tells them
// apart from every other engineer's) whose names start with one of `names`
// (the kernel keeps 15 characters of a name).
function processesNamed(invocationKey, names) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (!names.some((prefix) => name.startsWith(prefix))) continue;
      const environ = readFileSync(`/proc/${pid}/environ`, 'latin1');
      if (environ.includes(`KORVEX_AUTOMATION_INVOCATION_KEY=${invocationKey}`)) found.push(Number(pid));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

export const webProcesses = (invocationKey) => processesNamed(invocationKey, ['WebKitWebProces']);

// The program and the engine's processes of it, the network process (which
// writes the page's storage) included; the driver and the sample gateway carry
// the key too and are left out.
export const programProcesses = (invocationKey) =>
  processesNamed(invocationKey, ['korvexline-desk', 'WebKitWebProces', 'WebKitNetworkPr']);

// The names of a process's threads (at most 15 characters each, as the kernel keeps them).
export function threadNames(pid) {
  const names = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      names.push(readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim());
    } catch {
      // the thread ended
    }
  }
  return names;
}
