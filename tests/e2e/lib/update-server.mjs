// The local HTTPS update server at the address the test build looks for
// updates, with a WebKitWebDriver whose programs trust its test authority.
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, run, startProcess, stopProcess, waitUntil } from './processes.mjs';
import { Session } from './webdriver.mjs';
import { configuredEndpoint } from './update-release.mjs';

export { configuredEndpoint };

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const serverDir = join(root, 'tools/update-server');

// Starts the server on the configured port, serving `files`, and a driver;
// `session(binary)` opens the program under it. `stop()` ends all three.
export async function startUpdateServer({ buildDir, env, logDir, dir, files, name }) {
  const endpoint = configuredEndpoint(buildDir);
  mkdirSync(dir, { recursive: true });
  await run('sh', [join(serverDir, 'make-test-pki.sh'), join(dir, 'pki')], { env });
  const server = startProcess(`${name}-server`, process.execPath, [join(serverDir, 'server.mjs'), '--port', endpoint.port,
    '--cert', join(dir, 'pki/leaf.pem'), '--key', join(dir, 'pki/leaf.key'), '--root', files], { logDir, env });
  const driverPort = await freePort();
  const driver = startProcess(`${name}-webdriver`, 'WebKitWebDriver', [`--port=${driverPort}`], {
    logDir,
    env: { ...env, SSL_CERT_FILE: join(dir, 'pki/ca.pem') },
  });
  const driverUrl = `http://127.0.0.1:${driverPort}`;
  let opened;
  const stop = async () => {
    if (opened) await opened.delete().catch(() => {});
    await stopProcess(driver);
    await stopProcess(server);
  };
  try {
    await waitUntil(() => readFileSync(join(logDir, `${name}-server.log`), 'utf8').includes('listening on'), { what: 'the update server' });
    await waitUntil(async () => (await fetch(`${driverUrl}/status`)).ok, { what: 'WebKitWebDriver' });
  } catch (error) {
    await stop();
    throw error;
  }
  return {
    endpoint,
    async session(binary) {
      opened = await Session.create(driverUrl, {
        browserName: 'korvexline-desktop',
        'webkitgtk:browserOptions': { binary, args: ['--automation'] },
      });
      return opened;
    },
    stop,
  };
}
