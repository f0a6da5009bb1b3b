// The processes of one program started by an end-to-end test, found by a mark
// in their environment (which WebKit's processes and the update helper
// inherit): the window's process, its web and network processes, and its
// update helper while one runs.
import { randomUUID } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';

export const UPDATE_HELPER_FLAG = '--korvex-update-helper';

export function programMark() {
  const value = randomUUID();
  return { env: { KORVEX_E2E_PROGRAM_MARK: value }, value };
}

function read(path, encoding = 'latin1') {
  try {
    return readFileSync(path, encoding);
  } catch {
    return null; // gone, or not ours to read
  }
}

// Every process of the marked program: { pid, role } with role 'window',
// 'helper', 'web' or 'network'.
export function programProcesses(mark) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    const environ = read(`/proc/${pid}/environ`);
    if (!environ || !environ.includes(`KORVEX_E2E_PROGRAM_MARK=${mark}`)) continue;
    const name = (read(`/proc/${pid}/comm`) ?? '').trim();
    const cmdline = read(`/proc/${pid}/cmdline`) ?? '';
    let role = null;
    if (name.startsWith('WebKitWebProces')) role = 'web';
    else if (name.startsWith('WebKitNetworkPr')) role = 'network';
    else if (cmdline.split('\0').includes(UPDATE_HELPER_FLAG)) role = 'helper';
    else if (name.startsWith('korvexline-desk')) role = 'window';
    if (role) found.push({ pid: Number(pid), role });
  }
  return found;
}

// The memory a process made for itself, in KiB (0 once it is gone): its share
// of anonymous and shared-memory pages. Library files are left out: their
// shares move whenever another program that maps the same libraries starts
// or ends, which says nothing about this one.
export function ownMemoryKib(pid) {
  const rollup = read(`/proc/${pid}/smaps_rollup`);
  const field = (name) => Number(rollup?.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
  return field('Pss_Anon') + field('Pss_Shmem');
}
