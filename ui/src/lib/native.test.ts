import { describe, expect, it } from 'vitest';
import { fakeBridgePerTest, removeFakeBridge } from '../test/fake-bridge';
import {
  addToAssistant,
  addToClaude,
  appVersion,
  checkForUpdate,
  deleteKey,
  getKey,
  listAssistants,
  openUrl,
  removeFromAssistant,
  restartApp,
  setKey,
} from './native';

const bridge = fakeBridgePerTest();
/** What went to the host: each call's command and arguments. */
const sent = () => bridge().calls.map(({ cmd, args }) => (args === undefined ? [cmd] : [cmd, args]));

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
      send: () => addToAssistant('zed'),
      call: ['add_to_assistant', { id: 'zed' }],
      answer: 'Added to /home/u/.config/zed/settings.json',
      result: 'Added to /home/u/.config/zed/settings.json',
    },
    {
      send: () => removeFromAssistant('cursor'),
      call: ['remove_from_assistant', { id: 'cursor' }],
      answer: 'Removed from /home/u/.cursor/mcp.json',
      result: 'Removed from /home/u/.cursor/mcp.json',
    },
    {
      send: () => listAssistants(),
      call: ['list_assistants'],
      answer: [
        { id: 'zed', name: 'Zed', presence: 'added', problem: null },
        { id: 'cursor', name: 'Cursor', presence: 'not_found', problem: 'x' },
      ],
      result: [
        { id: 'zed', name: 'Zed', presence: 'added', problem: null },
        { id: 'cursor', name: 'Cursor', presence: 'not_found', problem: 'x' },
      ],
    },
    {
      send: () => openUrl('https://korvexline.example/dashboard'),
      call: ['shell.open', { path: 'https://korvexline.example/dashboard' }],
      answer: null,
      result: undefined,
    },
  ])('sends $call.0', async ({ send, call, answer, result }) => {
    const done = send();
    expect(sent()).toEqual([call]);
    await bridge().answer(call[0] as string, answer);
    await expect(done).resolves.toEqual(result);
  });

  it.each([
    { answer: null },
    { answer: { id: 'zed' } },
    { answer: [{ id: 'zed', name: 'Zed', presence: 'maybe', problem: null }] },
    { answer: [{ id: 'zed', name: 'Zed', presence: 'added' }] },
    { answer: [{ id: 7, name: 'Zed', presence: 'added', problem: null }] },
    { answer: [null] },
  ])('refuses a list of assistants shaped like $answer', async ({ answer }) => {
    const refused = expect(listAssistants()).rejects.toThrow('The list of assistants could not be read');
    await bridge().answer('list_assistants', answer);
    await refused;
  });

  it('passes a native failure on as the plain text it is', async () => {
    const refused = expect(setKey('k')).rejects.toBe('Platform secure storage failure: locked');
    await bridge().fail('set_key', 'Platform secure storage failure: locked');
    await refused;
  });

  it('rejects every call without a bridge, and reads that as no key', async () => {
    removeFakeBridge();
    await expect(appVersion()).rejects.toEqual(expect.any(String));
    await expect(getKey()).resolves.toBe('');
  });
});

describe('update wrappers', () => {
  const RECORD = { rid: 2, version: '0.1.5', currentVersion: '0.1.4', date: null, body: 'notes', rawJson: {} };

  it('checks without arguments and reads anything but a record as no update', async () => {
    for (const answer of [null, '0.1.5', { version: '0.1.5' }]) {
      const done = checkForUpdate();
      await bridge().answer('updater.check', answer);
      await expect(done).resolves.toBeNull();
    }
    expect(sent()).toEqual([['updater.check'], ['updater.check'], ['updater.check']]);
  });

  it('downloads and installs through a channel that hands on each event', async () => {
    const events: unknown[] = [];
    const checked = checkForUpdate();
    await bridge().answer('updater.check', RECORD);
    const update = await checked;
    expect(update).toMatchObject(RECORD);
    const done = update!.downloadAndInstall((event) => events.push(event));
    expect(sent()[1]).toEqual(['updater.download_and_install', { rid: 2, onEvent: bridge().channels[0] }]);
    await bridge().send({ event: 'Finished' });
    await bridge().answer('updater.download_and_install', null);
    await expect(done).resolves.toBeUndefined();
    expect(events).toEqual([{ event: 'Finished' }]);
  });

  it('asks for the restart', async () => {
    const done = restartApp();
    expect(sent()).toEqual([['process.restart']]);
    await bridge().answer('process.restart', null);
    await expect(done).resolves.toBeUndefined();
  });
});
