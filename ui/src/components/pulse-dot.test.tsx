import { render } from '@testing-library/preact';
import { PING_STEP_MS } from '../lib/ping';
import { PulseDot } from './pulse-dot';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the pulse dot', () => {
  it('marks its halo, and nothing else, as decoration', () => {
    const { container } = render(<PulseDot />);
    const marked = container.querySelectorAll('[data-korvex-decorative]');
    expect(marked).toHaveLength(1);
    expect(marked[0]!.nextElementSibling?.className).toContain('bg-primary');
  });

  it('pings its halo while shown and leaves it at rest once gone', () => {
    vi.useFakeTimers();
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    const { container, unmount } = render(<PulseDot tone="bg-ok" />);
    const halo = container.querySelector<HTMLElement>('[data-korvex-decorative]')!;
    expect(halo.className).toContain('bg-ok');
    const seen = new Set<string>();
    for (let i = 0; i < 12; i += 1) {
      vi.advanceTimersByTime(PING_STEP_MS);
      seen.add(halo.style.transform);
    }
    expect(seen.size).toBeGreaterThan(5);
    unmount();
    expect(halo.style.transform).toBe('');
    expect(vi.getTimerCount()).toBe(0);
  });
});
