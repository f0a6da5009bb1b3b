import { act, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeGatewayPerTest } from '../../test/fake-gateway';
import { keptStoragePerTest, storedKey, writeRaw } from '../../test/kept-storage';
import { SdkViewer } from './sdk-viewer';

// Every snippet request waits for the test's answer.
const gateway = fakeGatewayPerTest({ '/v1/apis/weather-now/sdk': 'hold' });
const held = (index: number) => gateway().requests[index]!;
const langs = () => gateway().paths().map((path) => new URL(path, 'http://x').searchParams.get('lang'));
let clipboard: string[];

beforeEach(() => {
  clipboard = [];
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: { writeText: async (text: string) => void clipboard.push(text) },
  });
});
afterEach(() => {
  vi.useRealTimers();
});

const block = () => screen.getByLabelText('Client code').textContent;
const data = (payload: unknown) => Response.json({ data: payload });

describe('SdkViewer', () => {
  it('loads typescript first and shows "Loading SDK…" until the snippet arrives', async () => {
    render(<SdkViewer slug="weather-now" />);
    expect(screen.getAllByRole('button', { pressed: true }).map((chip) => chip.textContent)).toEqual(['typescript']);
    expect(block()).toBe('Loading SDK…');
    await held(0).answer(data('fetch(url)'));
    expect(block()).toBe('fetch(url)');
  });

  it('never lets a late answer for an earlier language replace the current one', async () => {
    render(<SdkViewer slug="weather-now" />);
    fireEvent.click(screen.getByRole('button', { name: 'python' }));
    fireEvent.click(screen.getByRole('button', { name: 'go' }));
    expect(langs()).toEqual(['typescript', 'python', 'go']);
    await held(2).answer(data({ code: 'package main' }));
    await held(1).answer(data({ code: 'import os' }));
    await held(0).answer(data('fetch()'));
    expect(block()).toBe('package main');
  });

  it('loads nothing when the chosen chip is pressed again', () => {
    render(<SdkViewer slug="weather-now" />);
    fireEvent.click(screen.getByRole('button', { name: 'typescript' }));
    expect(gateway().requests).toHaveLength(1);
  });

  it.each([
    { answer: () => new Response('', { status: 404 }), shown: '// Gateway 404' },
    { answer: () => data(null), shown: '// The gateway sent no snippet for this language' },
    { answer: () => Response.json({ other: 1 }), shown: '// The gateway sent no snippet for this language' },
  ])('shows a failure as a comment line: $shown', async ({ answer, shown }) => {
    render(<SdkViewer slug="weather-now" />);
    await held(0).answer(answer());
    expect(block()).toBe(shown);
  });

  it('copies the current text, the empty string while loading, with "Copied" per press for 1200 ms', async () => {
    vi.useFakeTimers();
    render(<SdkViewer slug="weather-now" />);
    const button = () => screen.getByRole('button', { name: /^Cop/ });
    fireEvent.click(button());
    expect(clipboard).toEqual(['']);
    expect(button().textContent).toBe('Copied');
    act(() => void vi.advanceTimersByTime(600));
    await held(0).answer(data('snippet'));
    fireEvent.click(button());
    expect(clipboard).toEqual(['', 'snippet']);
    // The first press's timer runs out and shows "Copy" again.
    act(() => void vi.advanceTimersByTime(600));
    expect(button().textContent).toBe('Copy');
    // A third press shows "Copied" again until the second press's timer runs out.
    fireEvent.click(button());
    act(() => void vi.advanceTimersByTime(599));
    expect(button().textContent).toBe('Copied');
    act(() => void vi.advanceTimersByTime(1));
    expect(button().textContent).toBe('Copy');
  });
});

describe('SdkViewer with kept snippets', () => {
  keptStoragePerTest();

  it('shows the kept snippet, offline, when the gateway fails, and a language never loaded as its failure', async () => {
    await writeRaw(storedKey('sdk', 'weather-now\ntypescript'), { text: JSON.stringify('fetch(kept)'), savedAt: Date.now() - 3 * 60_000 });
    render(<SdkViewer slug="weather-now" />);
    await vi.waitFor(() => expect(block()).toBe('fetch(kept)'));
    await held(0).answer(new TypeError('Load failed'));
    expect((await screen.findByRole('status')).textContent).toBe('Offline · saved 3 minutes ago');
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    expect(clipboard).toEqual(['fetch(kept)']);

    fireEvent.click(screen.getByRole('button', { name: 'python' }));
    expect(block()).toBe('Loading SDK…');
    await held(1).answer(new TypeError('Load failed'));
    await vi.waitFor(() => expect(block()).toBe('// Load failed'));
    expect(screen.queryByRole('status')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'typescript' }));
    await vi.waitFor(() => expect(block()).toBe('fetch(kept)'));
    await held(2).answer(data('fetch(fresh)'));
    expect(block()).toBe('fetch(fresh)');
    expect(screen.queryByRole('status')).toBeNull();
  });
});
