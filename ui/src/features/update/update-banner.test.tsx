import { fireEvent, render, screen } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { fakeBridgePerTest, type FakeBridge } from '../../test/fake-bridge';
import { settle } from '../../test/settle';
import { UpdateBanner } from './update-banner';

const RECORD = { rid: 3, version: '0.1.5', currentVersion: '0.1.4', date: null, body: null, rawJson: {} };
const started = (contentLength: number | null) => ({ event: 'Started', data: { contentLength } });
const chunk = (chunkLength: number) => ({ event: 'Progress', data: { chunkLength } });

const fakeBridge = fakeBridgePerTest();

async function offered() {
  const bridge = fakeBridge();
  const view = render(<UpdateBanner />);
  expect(bridge.calls.map((call) => [call.cmd, call.args])).toEqual([['updater.check', undefined]]);
  await bridge.answer('updater.check', RECORD);
  return { bridge, view };
}

describe('UpdateBanner', () => {
  it.each([
    { name: 'no update', settleCheck: () => fakeBridge().answer('updater.check', null) },
    { name: 'a failed check', settleCheck: () => fakeBridge().fail('updater.check', 'offline') },
  ])('draws nothing after $name', async ({ settleCheck }) => {
    const { container } = render(<UpdateBanner />);
    await settleCheck();
    expect(container.innerHTML).toBe('');
  });

  it('offers the version with the theme classes', async () => {
    const { view } = await offered();
    const strip = view.container.firstElementChild!;
    expect(strip.textContent).toBe('KorvexLine v0.1.5 is available.Update now');
    expect(strip.className).toContain('border-primary/25');
    expect(strip.className).toContain('bg-primary/10');
    expect(strip.querySelector('svg')?.getAttribute('class')).toContain('text-primary');
    expect(screen.getByText('v0.1.5').className).toBe('font-medium text-primary');
  });

  it('shows progress, then Restarting…, then asks for the restart', async () => {
    const { bridge } = await offered();
    await settle(() => fireEvent.click(screen.getByText('Update now')));
    const download = bridge.last('updater.download_and_install');
    expect(download.args?.rid).toBe(3);
    expect(screen.getByText('Downloading… 0%')).toBeTruthy();
    await bridge.send(started(200), chunk(1));
    expect(screen.getByText('Downloading… 1%')).toBeTruthy();
    await bridge.send(chunk(300));
    expect(screen.getByText('Downloading… 151%')).toBeTruthy();
    await bridge.send({ event: 'Finished' });
    expect(screen.getByText('Restarting…').className).toContain('text-ok');
    expect(bridge.calls.some((call) => call.cmd === 'process.restart')).toBe(false);
    await bridge.answer('updater.download_and_install', null);
    expect(bridge.last('process.restart').args).toBeUndefined();
  });

  it('without a length stays at 0% until it finishes', async () => {
    const { bridge } = await offered();
    await settle(() => fireEvent.click(screen.getByText('Update now')));
    await bridge.send(started(null), chunk(500), chunk(500));
    expect(screen.getByText('Downloading… 0%')).toBeTruthy();
    await bridge.send({ event: 'Finished' });
    expect(screen.getByText('Restarting…')).toBeTruthy();
  });

  it.each([
    { name: 'the download fails', fail: (b: FakeBridge) => b.fail('updater.download_and_install', 'x') },
    {
      name: 'the restart fails',
      fail: async (b: FakeBridge) => {
        await b.answer('updater.download_and_install', null);
        await b.fail('process.restart', 'x');
      },
    },
  ])('returns silently to the button when $name, keeping the last percentage', async ({ fail }) => {
    const { bridge, view } = await offered();
    await settle(() => fireEvent.click(screen.getByText('Update now')));
    await bridge.send(started(4), chunk(1));
    await fail(bridge);
    expect(view.container.textContent).toBe('KorvexLine v0.1.5 is available.Update now');
    await settle(() => fireEvent.click(screen.getByText('Update now')));
    expect(screen.getByText('Downloading… 25%')).toBeTruthy();
  });
});
