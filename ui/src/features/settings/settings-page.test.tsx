import { act, fireEvent, render, screen } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { websiteUrl } from '../../lib/config';
import { fakeBridgePerTest } from '../../test/fake-bridge';
import { SettingsPage } from './settings-page';

const bridge = fakeBridgePerTest({ fakeTimers: true });

const input = () => screen.getByLabelText('Korvex key') as HTMLInputElement;
const press = (name: string | RegExp) => fireEvent.click(screen.getByRole('button', { name }));
const last = (cmd: string) => bridge().last(cmd);

describe('SettingsPage', () => {
  it('saves the trimmed key, tells the shell and shows "Saved ✓" per save for 1400 ms', async () => {
    const onKeyChange = vi.fn();
    render(<SettingsPage apiKey="" onKeyChange={onKeyChange} />);
    expect(input().placeholder).toBe('kvx_live_…');
    expect(screen.queryByRole('button', { name: 'Clear' })).toBeNull();
    fireEvent.input(input(), { target: { value: '  kvx_live_abc  ' } });
    press('Save key');
    expect(last('set_key').args).toEqual({ key: 'kvx_live_abc' });
    await bridge().answer('set_key', null);
    expect(onKeyChange).toHaveBeenCalledWith('kvx_live_abc');
    expect(input().value).toBe('  kvx_live_abc  ');

    act(() => void vi.advanceTimersByTime(1000));
    press('Saved ✓');
    await bridge().answer('set_key', null);
    // The first save's timer is not postponed by the second.
    act(() => void vi.advanceTimersByTime(400));
    expect(screen.getByRole('button', { name: 'Save key' })).toBeTruthy();
  });

  it('sends the empty key when the input is blank', async () => {
    const onKeyChange = vi.fn();
    render(<SettingsPage apiKey="kvx_live_old" onKeyChange={onKeyChange} />);
    fireEvent.input(input(), { target: { value: '   ' } });
    press('Save key');
    await bridge().answer('set_key', null);
    expect(last('set_key').args).toEqual({ key: '' });
    expect(onKeyChange).toHaveBeenCalledWith('');
    expect(screen.getByRole('button', { name: 'Saved ✓' })).toBeTruthy();
  });

  it.each([
    { action: 'Save key', cmd: 'set_key', failure: 'Platform secure storage failure: x', shown: 'Failed to save key' },
    { action: 'Save key', cmd: 'set_key', failure: new Error('Locked'), shown: 'Locked' },
    { action: 'Clear', cmd: 'delete_key', failure: 'no such item', shown: 'Failed to clear key' },
    { action: 'Clear', cmd: 'delete_key', failure: new Error(''), shown: 'Failed to clear key' },
  ])('$action failing with $failure shows "$shown" and changes nothing else', async ({ action, cmd, failure, shown }) => {
    const onKeyChange = vi.fn();
    render(<SettingsPage apiKey="kvx_live_k" onKeyChange={onKeyChange} />);
    press(action);
    await bridge().fail(cmd, failure);
    expect(screen.getByRole('alert').textContent).toBe(shown);
    expect(screen.getByRole('alert').className).toContain('text-error');
    expect(onKeyChange).not.toHaveBeenCalled();
    expect(input().value).toBe('kvx_live_k');
    // The next attempt empties the line when it starts.
    press(action);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('clears the input and the shell\'s key', async () => {
    const onKeyChange = vi.fn();
    render(<SettingsPage apiKey="kvx_live_k" onKeyChange={onKeyChange} />);
    press('Clear');
    await bridge().answer('delete_key', null);
    expect(input().value).toBe('');
    expect(onKeyChange).toHaveBeenCalledWith('');
  });

  it('registers the typed key, else the shell\'s, and keeps the last result until the next answer', async () => {
    const view = render(<SettingsPage apiKey="" onKeyChange={() => {}} />);
    view.rerender(<SettingsPage apiKey="kvx_live_stored" onKeyChange={() => {}} />);
    expect(input().value).toBe('');
    expect(screen.getByRole('button', { name: 'Clear' })).toBeTruthy();
    press('Add to Claude Desktop');
    expect(last('add_to_claude').args).toEqual({ key: 'kvx_live_stored' });
    await bridge().answer('add_to_claude', 'Added to /home/u/.config/Claude/claude_desktop_config.json');
    expect(screen.getByRole('status').textContent).toBe('Added to /home/u/.config/Claude/claude_desktop_config.json');
    expect(screen.getByRole('status').className).toContain('text-ok');

    fireEvent.input(input(), { target: { value: ' kvx_live_typed ' } });
    press('Add to Claude Desktop');
    expect(last('add_to_claude').args).toEqual({ key: 'kvx_live_typed' });
    expect(screen.getByRole('status').textContent).toContain('Added to');
    await bridge().fail('add_to_claude', 'Permission denied (os error 13)');
    expect(screen.getByRole('status').textContent).toBe('Permission denied (os error 13)');
    // A failure is drawn in danger, never in the success colour.
    expect(screen.getByRole('status').className).toContain('text-danger');
    expect(screen.getByRole('status').className).not.toContain('text-ok');
  });

  it('opens the website\'s dashboard and shows its host in the footer', () => {
    render(<SettingsPage apiKey="" onKeyChange={() => {}} />);
    press('Get a key →');
    expect(last('shell.open').args).toEqual({ path: `${websiteUrl}/dashboard` });
    expect(screen.getByText(`KorvexLine Desktop · ${new URL(websiteUrl).hostname}`)).toBeTruthy();
  });
});
