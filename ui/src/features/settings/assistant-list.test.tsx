import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import type { AssistantStatus } from '../../lib/native';
import { fakeBridgePerTest } from '../../test/fake-bridge';
import { AssistantList } from './assistant-list';

const bridge = fakeBridgePerTest();

const ROWS: AssistantStatus[] = [
  { id: 'claude-code', name: 'Claude Code', presence: 'not_found', problem: null },
  { id: 'cursor', name: 'Cursor', presence: 'not_added', problem: null },
  { id: 'vscode', name: 'VS Code', presence: 'added', problem: null },
  { id: 'zed', name: 'Zed', presence: 'not_added', problem: '/home/u/.config/zed/settings.json is not valid JSON with comments' },
];

const row = (name: string) => screen.getByText(name).closest('li') as HTMLElement;
const lineOf = (name: string) => within(row(name)).getByRole('status');
const commands = () => bridge().calls.map((call) => call.cmd);

async function shown(rows = ROWS) {
  render(<AssistantList />);
  expect(screen.getByText('Looking for assistants…')).toBeTruthy();
  await bridge().answer('list_assistants', rows);
}

describe('AssistantList', () => {
  it('shows every assistant in the host\'s order with its state, and a button only for found ones', async () => {
    await shown();
    expect(screen.getByRole('heading', { name: 'Other assistants on this computer' })).toBeTruthy();
    const items = within(screen.getByRole('list', { name: 'Other assistants on this computer' })).getAllByRole('listitem');
    expect(items.map((item) => item.textContent)).toEqual([
      'Claude CodeNot found on this computer',
      'CursorNot addedAdd',
      'VS CodeAddedRemove',
      'ZedNot addedAdd/home/u/.config/zed/settings.json is not valid JSON with comments',
    ]);
    expect(within(row('Claude Code')).queryByRole('button')).toBeNull();
    expect(within(row('Claude Code')).getByText('Not found on this computer').className).toContain('text-muted');
    // Each button is named for its row, starting with what it shows.
    expect(screen.getAllByRole('button').map((button) => button.getAttribute('aria-label'))).toEqual([
      'Add to Cursor',
      'Remove from VS Code',
      'Add to Zed',
    ]);
    expect(lineOf('Zed').className).toContain('text-danger');
  });

  it('adds once per press, shows the answer on that row only and reads the list again', async () => {
    await shown();
    const add = screen.getByRole('button', { name: 'Add to Cursor' });
    fireEvent.click(add);
    fireEvent.click(add);
    expect(commands().filter((cmd) => cmd === 'add_to_assistant')).toHaveLength(1);
    expect(bridge().last('add_to_assistant').args).toEqual({ id: 'cursor' });
    expect(add.getAttribute('aria-busy')).toBe('true');

    await bridge().answer('add_to_assistant', 'Added to /home/u/.cursor/mcp.json');
    expect(lineOf('Cursor').textContent).toBe('Added to /home/u/.cursor/mcp.json');
    expect(lineOf('Cursor').className).toContain('text-ok');
    expect(lineOf('VS Code').textContent).toBe('');
    // The row shows its new state at once, before the list is read again.
    expect(within(row('Cursor')).getByText('Added')).toBeTruthy();
    expect(within(row('Cursor')).getByRole('button', { name: 'Remove from Cursor' }).getAttribute('aria-busy')).toBe('false');
    expect(commands().filter((cmd) => cmd === 'list_assistants')).toHaveLength(2);

    // The list read again decides the rows; the result line stays.
    await bridge().answer('list_assistants', ROWS.map((r) => (r.id === 'cursor' ? { ...r, presence: 'added' } : r)));
    fireEvent.click(screen.getByRole('button', { name: 'Remove from Cursor' }));
    expect(bridge().last('remove_from_assistant').args).toEqual({ id: 'cursor' });
    await bridge().answer('remove_from_assistant', 'Removed from /home/u/.cursor/mcp.json');
    expect(within(row('Cursor')).getByText('Not added')).toBeTruthy();
    expect(lineOf('Cursor').textContent).toBe('Removed from /home/u/.cursor/mcp.json');
  });

  it.each([
    { failure: '/home/u/.cursor/mcp.json is not a regular file', shown: '/home/u/.cursor/mcp.json is not a regular file' },
    { failure: new Error('The native bridge is not available'), shown: 'The native bridge is not available' },
    { failure: new Error(''), shown: "Couldn't add the server to Cursor" },
  ])('an add failing with $failure shows "$shown" in danger and keeps the state', async ({ failure, shown: text }) => {
    await shown();
    fireEvent.click(screen.getByRole('button', { name: 'Add to Cursor' }));
    await bridge().fail('add_to_assistant', failure);
    expect(lineOf('Cursor').textContent).toBe(text);
    expect(lineOf('Cursor').className).toContain('text-danger');
    expect(within(row('Cursor')).getByText('Not added')).toBeTruthy();
    // The button works again.
    fireEvent.click(screen.getByRole('button', { name: 'Add to Cursor' }));
    expect(commands().filter((cmd) => cmd === 'add_to_assistant')).toHaveLength(2);
  });

  it('keeps the rows when reading the list again fails, and says so when the first reading fails', async () => {
    await shown();
    fireEvent.click(screen.getByRole('button', { name: 'Remove from VS Code' }));
    await bridge().answer('remove_from_assistant', 'Removed from /home/u/.config/Code/User/mcp.json');
    await bridge().fail('list_assistants', 'Command list_assistants not found');
    expect(within(row('VS Code')).getByText('Not added')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    { failure: 'Command list_assistants not found', shown: "Couldn't look for other assistants: Command list_assistants not found" },
    { failure: new Error('The list of assistants could not be read'), shown: "Couldn't look for other assistants: The list of assistants could not be read" },
  ])('a first reading failing with $failure shows "$shown"', async ({ failure, shown: text }) => {
    render(<AssistantList />);
    await bridge().fail('list_assistants', failure);
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(screen.queryByRole('list')).toBeNull();
  });
});
