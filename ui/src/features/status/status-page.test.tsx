import { act, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiSummary } from '../../lib/gateway-types';
import { fakeGatewayPerTest } from '../../test/fake-gateway';
import { StatusPage } from './status-page';

const api = (slug: string, uptime: number | null, extra: Partial<ApiSummary> = {}): ApiSummary => ({
  slug,
  title: slug.toUpperCase(),
  description: '',
  category: 'Data',
  endpointCount: 1,
  keyIncluded: false,
  uptime,
  ...extra,
});

// Every request waits until the test takes and answers it.
const gateway = fakeGatewayPerTest({ '/v1/apis': 'hold', '/health': 'hold', '/v1/keys': 'hold' });
const take = (path: string) => gateway().take(path);
const waiting = () => gateway().waiting().map((request) => request.path);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const catalogue = (apis: ApiSummary[]) => Response.json({ data: apis });
const keyRecord = (usage: number, plan: string) => Response.json({ data: { keys: [{ usage, plan }] } });
const tile = (label: string) => screen.getByText(label).closest('.card')!.textContent;

async function refreshWith(apis: ApiSummary[], healthy = true) {
  await take('/v1/apis').answer(catalogue(apis));
  await take('/health').answer(new Response(null, { status: healthy ? 200 : 503 }));
}

describe('StatusPage', () => {
  it('reads "Checking…" until the first answer, then shows tiles, squares and the attention list', async () => {
    render(<StatusPage apiKey="" onOpen={() => {}} />);
    expect(screen.getByRole('status').textContent).toBe('Checking…');
    expect(screen.getByRole('button', { name: 'Refresh' }).hasAttribute('disabled')).toBe(true);
    await refreshWith([api('a', 99, { keyIncluded: true }), api('b', 60), api('c', null, { uptimeStatus: 'down' })]);

    expect(screen.getByRole('status').textContent).toBe('Partial degradation');
    expect(screen.getByRole('button', { name: 'Refresh' }).hasAttribute('disabled')).toBe(false);
    expect(tile('APIs live')).toBe('APIs live31 keyless');
    expect(tile('Degraded')).toBe('Degraded1');
    expect(tile('Down')).toBe('Down1');
    // Squares: named by the title, the tooltip is the description.
    expect(screen.getByRole('button', { name: 'C', description: 'C · down' }).getAttribute('title')).toBe('C · down');
    expect(screen.getByRole('button', { name: 'B', description: 'B · 60% uptime' })).toBeTruthy();
    expect(screen.getByText(/^Live health across every API · updated /)).toBeTruthy();
    const rows = screen.getByText('Needs attention').nextElementSibling!.querySelectorAll('button');
    expect([...rows].map((row) => row.textContent)).toEqual(['CDatadown', 'BData60%']);
    // Attention rows: the title is the name, the category and uptime the description.
    expect(screen.getAllByRole('button', { name: 'C', description: 'Data down' })).toEqual([rows[0]]);
    expect(screen.getAllByRole('button', { name: 'B', description: 'Data 60%' })).toEqual([rows[1]]);
    expect(waiting()).toEqual([]);
  });

  it('says so when the list cannot be had, and the pill follows the health check alone', async () => {
    render(<StatusPage apiKey="" onOpen={() => {}} />);
    await take('/v1/apis').answer(new TypeError('Could not connect to the server.'));
    await take('/health').answer(new Response(null, { status: 200 }));
    expect(screen.getByText('Could not reach the gateway.')).toBeTruthy();
    expect(screen.getByText('Everything is healthy right now.')).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('All systems operational');
  });

  it('switches the fourth tile to the key\'s usage and back when the lookup finds nothing', async () => {
    render(<StatusPage apiKey="kvx_live_k" onOpen={() => {}} />);
    await refreshWith([api('a', 10)]);
    expect(tile('Down')).toBe('Down1');
    const lookup = take('/v1/keys');
    expect(lookup.headers['x-korvex-key']).toBe('kvx_live_k');
    await lookup.answer(keyRecord(1234567, 'Pro'));
    expect(tile('Your API calls')).toBe(`Your API calls${(1234567).toLocaleString()}Pro plan`);

    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await refreshWith([api('a', 10)]);
    await take('/v1/keys').answer(new Response('{}', { status: 401 }));
    expect(tile('Down')).toBe('Down1');
  });

  it('refreshes every 45 s and restarts the cycle at once when the key changes', async () => {
    const view = render(<StatusPage apiKey="" onOpen={() => {}} />);
    await refreshWith([]);
    act(() => void vi.advanceTimersByTime(44_999));
    expect(waiting()).toEqual([]);
    act(() => void vi.advanceTimersByTime(1));
    await refreshWith([]);

    act(() => void vi.advanceTimersByTime(20_000));
    view.rerender(<StatusPage apiKey="kvx_live_new" onOpen={() => {}} />);
    await refreshWith([]);
    expect(take('/v1/keys').headers['x-korvex-key']).toBe('kvx_live_new');
    act(() => void vi.advanceTimersByTime(44_999));
    expect(waiting()).toEqual([]);
    act(() => void vi.advanceTimersByTime(1));
    expect(waiting().sort()).toEqual(['/health', '/v1/apis']);
  });

  it('lets overlapping refreshes both land: the first to end clears loading, the last to end wins', async () => {
    render(<StatusPage apiKey="" onOpen={() => {}} />);
    act(() => void vi.advanceTimersByTime(45_000));
    const [firstList, firstHealth, secondList, secondHealth] = [take('/v1/apis'), take('/health'), take('/v1/apis'), take('/health')];
    await secondList.answer(catalogue([api('new', 99)]));
    await secondHealth.answer(new Response(null, { status: 200 }));
    expect(screen.getByRole('button', { name: 'Refresh' }).hasAttribute('disabled')).toBe(false);
    expect(tile('APIs live')).toContain('APIs live1');
    await firstList.answer(catalogue([api('old', 99), api('older', 99)]));
    await firstHealth.answer(new Response(null, { status: 503 }));
    expect(tile('APIs live')).toContain('APIs live2');
    expect(screen.getByRole('status').textContent).toBe('Gateway unreachable');
  });

  it('redraws the squares and attention rows when a refresh changes them, and only then', async () => {
    render(<StatusPage apiKey="" onOpen={() => {}} />);
    await refreshWith([api('a', 99), api('b', 60)]);
    const rowsText = () => [...screen.getByText('Needs attention').nextElementSibling!.querySelectorAll('button')].map((row) => row.textContent);
    const firstRow = screen.getByRole('button', { name: 'B', description: 'Data 60%' });
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await refreshWith([api('a', 99), api('b', 60)]);
    expect(screen.getByRole('button', { name: 'B', description: 'Data 60%' })).toBe(firstRow);

    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await refreshWith([api('a', 40), api('b', 60)]);
    expect(rowsText()).toEqual(['AData40%', 'BData60%']);
    expect(screen.getByRole('button', { name: 'A', description: 'A · 40% uptime' }).className).toContain('bg-danger');
    expect(screen.getByRole('button', { name: 'A', description: 'Data 40%' })).toBeTruthy();
  });

  it('opens an API from its square', async () => {
    const onOpen = vi.fn();
    render(<StatusPage apiKey="" onOpen={onOpen} />);
    await refreshWith([api('a', 99), api('b', 40)]);
    fireEvent.click(screen.getByRole('button', { name: 'B', description: 'B · 40% uptime' }));
    expect(onOpen).toHaveBeenCalledWith('b');
  });
});
