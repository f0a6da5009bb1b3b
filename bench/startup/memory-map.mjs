// Where a process's memory goes: PSS from /proc/PID/smaps, summed by the kind
// of mapping. Anonymous memory holds malloc's arenas, WebKit's heaps and the
// JavaScript heap alike; smaps cannot tell them apart.
import { readdirSync, readFileSync } from 'node:fs';

export const KINDS = ['heap', 'anonymous', 'shared buffers', 'code', 'library data', 'fonts', 'other'];

function kindOf(name, permissions) {
  if (name === '[heap]') return 'heap';
  if (name === '') return 'anonymous';
  if (name.startsWith('[anon:')) return 'anonymous';
  if (name.startsWith('/memfd:') || name.startsWith('/dev/shm/') || name.startsWith('/SYSV') || name.startsWith('/dev/dri/'))
    return 'shared buffers';
  if (/\.(ttf|otf|ttc|pfb|woff2?)$/i.test(name) || name.includes('/fontconfig/')) return 'fonts';
  if (name.startsWith('/')) return permissions.includes('x') ? 'code' : 'library data';
  return 'other';
}

/** PSS in KiB per kind of mapping, or null once the process has gone. */
export function pssByKind(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return null;
  }
  const totals = Object.fromEntries(KINDS.map((kind) => [kind, 0]));
  let kind = 'other';
  for (const line of text.split('\n')) {
    const header = /^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) {
      kind = kindOf(header[2].replace(/ \(deleted\)$/, ''), header[1]);
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss) totals[kind] += Number(pss[1]);
  }
  return totals;
}

/** Which of the three processes this is: "ui", "web", "network" or "other". */
export function roleOf(pid, uiPid) {
  if (pid === uiPid) return 'ui';
  let name = '';
  try {
    name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {}
  if (name.startsWith('WebKitWebProces')) return 'web';
  if (name.startsWith('WebKitNetworkPr')) return 'network';
  return 'other';
}

// The fields of /proc/PID/stat after the command name, or null once the process has gone.
export function statFields(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

/** The process and all its descendants, the process first. */
export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const fields = statFields(entry);
    if (!fields) continue;
    const parent = Number(fields[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const all = [pid];
  for (let i = 0; i < all.length; i += 1) all.push(...(children.get(all[i]) ?? []));
  return all;
}

/** Ends a launched program and every process it started, deepest first, and waits for it. */
export async function endTree(child) {
  const exited = child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((resolve) => child.once('exit', resolve));
  for (const pid of descendants(child.pid).reverse()) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {}
  }
  await exited;
}
