// Real AppImages of a test build's programs, made by the project's own
// builder and runtime, for the tests that update one.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { run } from './processes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

export async function makeAppImage(program, out, version, { env = process.env } = {}) {
  mkdirSync(dirname(out), { recursive: true });
  await run('bash', [join(root, 'tools/appimage-runtime/make-appimage.sh'), program, out, version], { env, timeoutMs: 300000 });
  return out;
}

export const fileDigest = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');
