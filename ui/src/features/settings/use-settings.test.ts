import { act, renderHook } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { websiteUrl } from '../../lib/config';
import { fakeBridgePerTest } from '../../test/fake-bridge';
import { useSettings } from './use-settings';

const bridge = fakeBridgePerTest({ fakeTimers: true });

function settingsWith(apiKey: string) {
  const onKeyChange = vi.fn();
  const hook = renderHook(({ key }) => useSettings(key, onKeyChange), { initialProps: { key: apiKey } });
  const type = (text: string) => act(() => hook.result.current.setTyped(text));
  const press = (action: 'save' | 'clear' | 'register' | 'openDashboard') => act(() => hook.result.current[action]());
  return { hook, onKeyChange, type, press, now: () => hook.result.current };
}

describe('useSettings', () => {
  it('saves the trimmed key, hands it to the shell and keeps "saved" for 1400 ms per save', async () => {
    const { now, type, press, onKeyChange } = settingsWith('');
    type('  kvx_live_abc  ');
    press('save');
    expect(bridge().last('set_key').args).toEqual({ key: 'kvx_live_abc' });
    await bridge().answer('set_key', null);
    expect(onKeyChange).toHaveBeenCalledWith('kvx_live_abc');
    expect(now()).toMatchObject({ saved: true, typed: '  kvx_live_abc  ', keyError: null });

    act(() => void vi.advanceTimersByTime(1000));
    press('save');
    await bridge().answer('set_key', null);
    // The first save's timer ends on time although a second save came in.
    act(() => void vi.advanceTimersByTime(399));
    expect(now().saved).toBe(true);
    act(() => void vi.advanceTimersByTime(1));
    expect(now().saved).toBe(false);
  });

  it.each([
    { action: 'save', cmd: 'set_key', failure: 'Platform secure storage failure: x', text: 'Failed to save key' },
    { action: 'clear', cmd: 'delete_key', failure: 'no such item', text: 'Failed to clear key' },
  ] as const)('a failed $action shows "$text" in the error colour and changes nothing else', async ({ action, cmd, failure, text }) => {
    const { now, press, onKeyChange } = settingsWith('kvx_live_k');
    press(action);
    await bridge().fail(cmd, failure);
    expect(now().keyError).toEqual({ text, tone: 'error' });
    expect(now()).toMatchObject({ typed: 'kvx_live_k', saved: false });
    expect(onKeyChange).not.toHaveBeenCalled();
    // The next attempt empties the line as it starts.
    press(action);
    expect(now().keyError).toBeNull();
  });

  it('clears the input and the shell\'s key', async () => {
    const { now, press, onKeyChange } = settingsWith('kvx_live_k');
    press('clear');
    await bridge().answer('delete_key', null);
    expect(now().typed).toBe('');
    expect(onKeyChange).toHaveBeenCalledWith('');
  });

  it('shows a registration in the success colour and a failed one in danger, each kept until the next ends', async () => {
    const { now, type, press, hook } = settingsWith('');
    hook.rerender({ key: 'kvx_live_stored' });
    press('register');
    expect(bridge().last('add_to_claude').args).toEqual({ key: 'kvx_live_stored' });
    await bridge().answer('add_to_claude', 'Added to /h/.config/Claude/claude_desktop_config.json - restart Claude Desktop.');
    expect(now().assistant).toEqual({ text: 'Added to /h/.config/Claude/claude_desktop_config.json - restart Claude Desktop.', tone: 'ok' });

    type(' kvx_live_typed ');
    press('register');
    expect(bridge().last('add_to_claude').args).toEqual({ key: 'kvx_live_typed' });
    expect(now().assistant?.tone).toBe('ok');
    await bridge().fail('add_to_claude', '/h/.config/Claude/claude_desktop_config.json is not a regular file');
    expect(now().assistant).toEqual({ text: '/h/.config/Claude/claude_desktop_config.json is not a regular file', tone: 'danger' });

    press('register');
    await bridge().answer('add_to_claude', 'Added again');
    expect(now().assistant).toEqual({ text: 'Added again', tone: 'ok' });
  });

  it('drops answers after the page is left, but the shell\'s key still follows the store', async () => {
    const { press, hook, onKeyChange } = settingsWith('kvx_live_old');
    press('save');
    press('register');
    const errors = vi.spyOn(console, 'error');
    hook.unmount();
    await bridge().answer('set_key', null);
    await bridge().fail('add_to_claude', 'late');
    expect(onKeyChange).toHaveBeenCalledWith('kvx_live_old');
    act(() => void vi.advanceTimersByTime(1400));
    expect(errors).not.toHaveBeenCalled();
  });

  it('opens the website\'s dashboard and ignores a failure to do so', async () => {
    const { now, press } = settingsWith('');
    press('openDashboard');
    expect(bridge().last('shell.open').args).toEqual({ path: `${websiteUrl}/dashboard` });
    await bridge().fail('shell.open', 'no browser');
    expect(now()).toMatchObject({ keyError: null, assistant: null });
  });
});
