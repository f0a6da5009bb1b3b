import assert from 'node:assert/strict';
import { TEST_KORVEX_KEY } from '../lib/fixtures.mjs';
import { programVersion } from '../lib/version.mjs';

const ok = (value) => ({ ok: true, value });
const refused = (value) => ({ ok: false, value });

export default {
  name: 'bridge',
  tests: [
    {
      name: 'the key round-trips through the secret store',
      async run({ session }) {
        assert.deepEqual(await session.invoke('delete_key'), ok(null));
        assert.deepEqual(await session.invoke('get_key', { ignored: 1 }), ok(''));
        assert.deepEqual(await session.invoke('set_key', { key: TEST_KORVEX_KEY }), ok(null));
        assert.deepEqual(await session.invoke('get_key'), ok(TEST_KORVEX_KEY));
        assert.deepEqual(await session.invoke('delete_key'), ok(null));
        assert.deepEqual(await session.invoke('get_key'), ok(''));
        assert.deepEqual(await session.invoke('delete_key'), ok(null));
      },
    },
    {
      name: 'refusals come back as plain texts',
      async run({ session }) {
        const cases = [
          ['window.maximize', {}, 'Command window.maximize not allowed by ACL'],
          ['shell.execute', {}, 'Command shell.execute not allowed by ACL'],
          ['nosuch.thing', {}, 'Command nosuch.thing not allowed by ACL'],
          ['Get_Key', {}, 'Command Get_Key not found'],
          ['get_keys', {}, 'Command get_keys not found'],
          ['set_key', {}, 'invalid args `key` for command `set_key`: command set_key missing required key key'],
          ['app.register_listener', {}, 'Command register_listener not found'],
          ['updater.install', {}, 'invalid args `rid` for command `install`: command install missing required key rid'],
          [
            'shell.open',
            { path: 'file:///etc/passwd' },
            'Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+',
          ],
        ];
        for (const [command, args, text] of cases) assert.deepEqual(await session.invoke(command, args), refused(text), command);
        const typed = await session.invoke('set_key', { key: 42 });
        assert.equal(typed.ok, false);
        assert.match(typed.value, /^invalid args `key` for command `set_key`: .*expected a string/);
        assert.deepEqual(await session.invoke('app.version'), ok(programVersion));
      },
    },
    {
      name: 'a call with another launch’s key is never answered; one without a key is refused',
      async run({ session }) {
        const outcome = await session.executeAsync(`
          const done = arguments[0];
          const handler = window.webkit.messageHandlers.korvex;
          const forged = handler.postMessage({ cmd: 'app.version', args: {}, key: 'AAAAAAAAAAAAAAAAAAAA', callback: 1, error: 2 });
          const keyless = handler.postMessage({ cmd: 'app.version', args: {}, callback: 3, error: 4 });
          const settled = (promise) => promise.then((reply) => ({ reply: reply ?? null }), (e) => ({ error: String(e) }));
          Promise.all([settled(keyless), Promise.race([settled(forged), new Promise((r) => setTimeout(() => r('no answer'), 1000))])])
            .then(([k, f]) => done({ keyless: k, forged: f }));`);
        assert.deepEqual(outcome.keyless.reply?.payload, 'invocation key missing: command app.version refused');
        assert.equal(outcome.keyless.reply?.id, 4);
        // WebKit settles a reply that the host dropped with an empty value: no callback id, nothing dispatched.
        assert.ok(outcome.forged === 'no answer' || outcome.forged.reply === null || outcome.forged.reply?.id === undefined, JSON.stringify(outcome.forged));
      },
    },
    {
      name: 'channel messages reach the handler in index order',
      async run({ session }) {
        const delivered = await session.execute(`
          const bridge = window.__KORVEX_INTERNALS__;
          const seen = [];
          const channel = new bridge.Channel((message) => seen.push(message));
          const marker = JSON.parse(JSON.stringify({ onEvent: channel })).onEvent;
          for (const index of [2, 0, 3, 1]) bridge.runCallback(channel.id, { message: 'm' + index, index });
          bridge.runCallback(channel.id, { end: true, index: 4 });
          bridge.runCallback(channel.id, { message: 'late', index: 4 });
          return { seen, marker, id: channel.id };`);
        assert.deepEqual(delivered.seen, ['m0', 'm1', 'm2', 'm3']);
        assert.equal(delivered.marker, `__CHANNEL__:${delivered.id}`);
      },
    },
    {
      name: 'the invocation key is not readable from the page',
      async run({ session }) {
        const exposed = await session.execute(`
          const bridge = window.__KORVEX_INTERNALS__;
          const texts = [JSON.stringify(bridge), Object.keys(bridge).join(','), String(bridge.invoke)];
          return { texts, writable: Object.getOwnPropertyDescriptor(window, '__KORVEX_INTERNALS__').writable };`);
        assert.equal(exposed.writable, false);
        for (const text of exposed.texts) assert.doesNotMatch(text, /key:\s*'[^']{20}'/);
      },
    },
  ],
};
