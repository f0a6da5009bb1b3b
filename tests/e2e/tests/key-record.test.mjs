// Key records of the wrong shape from the gateway: the status page shows
// everything but the usage, and never the error boundary.
import assert from 'node:assert/strict';
import { pressButton } from '../lib/page.mjs';
import { run } from '../lib/processes.mjs';

const GATEWAY_KEY = 'kvx_live_demo_4f7c2a9e1b3d5a60';

const answers = (gatewayUrl, method, body) =>
  fetch(`${gatewayUrl}/__answers`, { method, body: body === undefined ? undefined : JSON.stringify(body) });

const tiles = (session) =>
  session.execute(`return [...document.querySelectorAll('main .card')].slice(0, 4).map((card) => card.textContent)`);

export default {
  name: 'key record shape',
  async beforeLaunch({ env }) {
    await run('sh', ['-c', 'printf %s "$0" | secret-tool store --label=e2e service korvexline-desktop username korvex-key target default', GATEWAY_KEY], { env });
  },
  tests: [
    {
      name: 'a record without a numeric usage shows the status page without the usage',
      async run({ session, gatewayUrl }) {
        const records = [
          { usage: '1234', plan: 'Pro' },
          { usage: null, plan: 'Pro' },
          { plan: 'Pro' },
          'kvx_live_demo',
        ];
        try {
          await session.waitFor(`return document.querySelector('[data-testid=key-status]')?.textContent.includes('Key connected')`, { what: 'the stored key' });
          await pressButton(session, 'Status', 'nav');
          // The locale may or may not group the digits.
          await session.waitFor(`return /Your API calls1,?234Free plan/.test(document.querySelector('main')?.textContent)`, { what: "the sound record's usage" });
          for (const record of records) {
            await answers(gatewayUrl, 'POST', { path: '/v1/keys', type: 'application/json', body: JSON.stringify({ data: { keys: [record] } }) });
            await session.waitFor(`return !document.querySelector('main button[aria-label=Refresh]').disabled`, { what: 'the refresh to end' });
            await pressButton(session, 'Refresh');
            await session.waitFor(`return [...document.querySelectorAll('main .card')].some((card) => card.textContent.startsWith('Down'))`, { what: `"Down" for ${JSON.stringify(record)}` });
            assert.equal(await session.execute(`return document.querySelector('main h1')?.textContent`), 'Status', JSON.stringify(record));
            assert.equal(await session.execute(`return !!document.querySelector('main [role=alert]')`), false, 'no error boundary');
            const shown = await tiles(session);
            assert.ok(shown[0].startsWith('APIs live'), JSON.stringify(shown));
            assert.ok(!shown.some((tile) => tile.includes('Your API calls')), JSON.stringify(shown));
          }
          // A record with a usage but no plan text shows the usage alone.
          await answers(gatewayUrl, 'POST', { path: '/v1/keys', type: 'application/json', body: JSON.stringify({ data: { keys: [{ usage: 77, plan: { name: 'Pro' } }] } }) });
          await pressButton(session, 'Refresh');
          const usage = await session.waitFor(
            `return [...document.querySelectorAll('main .card')].map((card) => card.textContent).find((text) => text.startsWith('Your API calls'))`,
            { what: 'the usage alone' },
          );
          assert.equal(usage, 'Your API calls77');
        } finally {
          await answers(gatewayUrl, 'DELETE');
          await session.invoke('delete_key');
        }
      },
    },
  ],
};
