import { afterEach, describe, expect, it } from 'vitest';
import { addToClaude, appVersion, checkForUpdate, deleteKey, getKey, openUrl, restartApp, setKey } from './native';

afterEach(() => {
  delete window.__KORVEX_INTERNALS__;
});

/** A bridge that records each call and answers with `answer`. */
function installBridge(answer: (cmd: string) => Promise<unknown>) {
  const calls: unknown[][] = [];
  window.__KORVEX_INTERNALS__ = {
    invoke: (...call: [string, Record<string, unknown>?]) => {
      calls.push(call);
      return answer(call[0]);
    },
  };
  return calls;
}

describe('native bridge wrappers', () => {
  it.each([
    { send: () => setKey('kvx_live_a'), call: ['set_key', { key: 'kvx_live_a' }], answer: null, result: undefined },
    { send: () => deleteKey(), call: ['delete_key'], answer: null, result: undefined },
    {
      send: () => addToClaude('kvx_live_a'),
      call: ['add_to_claude', { key: 'kvx_live_a' }],
      answer: 'Added to /home/u/.config/Claude/claude_desktop_config.json - restart Claude Desktop.',
      result: 'Added to /home/u/.config/Claude/claude_desktop_config.json - restart Claude Desktop.',
    },
    { send: () => appVersion(), call: ['app.version'], answer: '0.1.4', result: '0.1.4' },
    {
      send: () => openUrl('https://korvexline.example/dashboard'),
      call: ['shell.open', { path: 'https://korvexline.example/dashboard' }],
      answer: null,
      result: undefined,
    },
  ])('sends $call.0', async ({ send, call, answer, result }) => {
    const calls = installBridge(() => Promise.resolve(answer));
    await expect(send()).resolves.toBe(result);
    expect(calls).toEqual([call]);
  });

  it('passes a native failure on as the plain text it is', async () => {
    installBridge(() => Promise.reject('Platform secure storage failure: locked'));
    await expect(setKey('k')).rejects.toBe('Platform secure storage failure: locked');
  });

  it('rejects every call without a bridge, and reads that as no key', async () => {
    await expect(appVersion()).rejects.toEqual(expect.any(String));
    await expect(getKey()).resolves.toBe('');
  });
});

describe('update wrappers', () => {
  const RECORD = { rid: 2, version: '0.1.5', currentVersion: '0.1.4', date: null, body: 'notes', rawJson: {} };

  it('checks without arguments and reads anything but a record as no update', async () => {
    for (const [answer, expected] of [
      [null, null],
      ['0.1.5', null],
      [{ version: '0.1.5' }, null],
    ] as const) {
      const calls = installBridge(() => Promise.resolve(answer));
      await expect(checkForUpdate()).resolves.toBe(expected);
      expect(calls).toEqual([['updater.check']]);
    }
  });

  it('downloads and installs through a channel that hands on each event', async () => {
    const events: unknown[] = [];
    const calls = installBridge(() => Promise.resolve(RECORD));
    let channel: { onmessage: (message: unknown) => void } | undefined;
    window.__KORVEX_INTERNALS__!.Channel = class {
      onmessage: (message: unknown) => void;
      constructor(onmessage?: (message: unknown) => void) {
        this.onmessage = onmessage ?? (() => {});
        channel = this;
      }
    };
    const update = await checkForUpdate();
    expect(update).toMatchObject(RECORD);
    const done = update!.downloadAndInstall((event) => events.push(event));
    channel!.onmessage({ event: 'Finished' });
    await expect(done).resolves.toBeUndefined();
    expect(calls[1]).toEqual(['updater.download_and_install', { rid: 2, onEvent: channel }]);
    expect(events).toEqual([{ event: 'Finished' }]);
  });

  it('asks for the restart', async () => {
    const calls = installBridge(() => Promise.resolve(null));
    await expect(restartApp()).resolves.toBeUndefined();
    expect(calls).toEqual([['process.restart']]);
  });
});
