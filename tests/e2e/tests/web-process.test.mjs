import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { run, waitUntil, webProcesses } from '../lib/processes.mjs';

async function crashThePage(invocationKey) {
  const [pid] = webProcesses(invocationKey);
  assert.ok(pid, 'the web process is running');
  process.kill(pid, 'SIGKILL');
  await waitUntil(() => !webProcesses(invocationKey).includes(pid), { what: 'the web process to die' });
  return pid;
}

// Every start of the page asks the sample gateway for the catalogue.
const catalogueRequests = (logDir) =>
  readFileSync(join(logDir, 'sample-gateway.log'), 'utf8').split('\n').filter((line) => line === 'GET /v1/apis').length;

export default {
  name: 'web process',
  tests: [
    {
      name: 'a web process that dies is replaced and the page loaded again',
      async run({ invocationKey, logDir, x11 }) {
        // The driver's session ends with the process it drove, so the page's
        // return is seen from outside: a new web process, and the page asking
        // the gateway for its catalogue again.
        await waitUntil(() => catalogueRequests(logDir) > 0, { what: 'the first start of the page' });
        const before = catalogueRequests(logDir);
        const dead = await crashThePage(invocationKey);
        await waitUntil(() => catalogueRequests(logDir) > before, { what: 'the page to start again', timeoutMs: 20000 });
        const now = webProcesses(invocationKey);
        assert.equal(now.length, 1);
        assert.notEqual(now[0], dead);
        assert.equal((await x11.windowIds('KorvexLine')).length, 1);
        assert.equal((await x11.windowIds('Page stopped')).length, 0, 'one death is not worth a message');
      },
    },
    {
      name: 'a second death soon after shows a native message that can quit the program',
      async run({ invocationKey, x11, env }) {
        await crashThePage(invocationKey);
        const dialog = await x11.waitForWindow('Page stopped');
        assert.equal((await x11.windowIds('KorvexLine')).length, 1, 'the window stays until the user decides');
        // Return answers the message's default, "Quit".
        await run('xdotool', ['windowfocus', '--sync', dialog, 'key', '--window', dialog, 'Return'], { env });
        await waitUntil(async () => (await x11.windowIds('KorvexLine')).length === 0, { what: 'the program to quit', timeoutMs: 10000 });
      },
    },
  ],
};
