// The program's version as the build gives it (CMakeLists.txt's project
// version), and the next patch release, which the update tests offer; so a
// raised version needs no edit here.
import { readFileSync } from 'node:fs';

const cmakeLists = readFileSync(new URL('../../../CMakeLists.txt', import.meta.url), 'utf8');
export const programVersion = cmakeLists.match(/^project\(korvexline-desktop VERSION (\d+\.\d+\.\d+) /m)[1];

const [major, minor, patch] = programVersion.split('.').map(Number);
export const nextVersion = `${major}.${minor}.${patch + 1}`;
