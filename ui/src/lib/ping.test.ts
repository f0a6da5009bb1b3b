/** cubic-bezier(x1, y1, x2, y2) at progress x, solved by bisection. */
function cubicBezier(x1: number, y1: number, x2: number, y2: number, x: number): number {
  const along = (a: number, b: number, t: number) => 3 * (1 - t) ** 2 * t * a + 3 * (1 - t) * t * t * b + t ** 3;
  let low = 0;
  let high = 1;
  for (let i = 0; i < 60; i += 1) {
    const t = (low + high) / 2;
    if (along(x1, x2, t) < x) low = t;
    else high = t;
  }
  return along(y1, y2, (low + high) / 2);
}

type Ping = typeof import('./ping');

// Each test gets the module afresh: the ticker is shared by every halo of the page.
async function freshPing(): Promise<Ping> {
  vi.resetModules();
  return import('./ping');
}

const shown = (halo: HTMLElement) => [halo.style.transform, halo.style.opacity];

// What the halo shows after each of the next `steps` twelfths of a second.
function watch(halo: HTMLElement, steps: number, ping: Ping) {
  const seen = [];
  for (let i = 0; i < steps; i += 1) {
    vi.advanceTimersByTime(ping.PING_STEP_MS);
    seen.push(shown(halo));
  }
  return seen;
}

let focused = true;

beforeEach(() => {
  vi.useFakeTimers();
  focused = true;
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the ping', () => {
  it('samples the curve 12 times a second until 75 %, then rests at scale 2 and opacity 0', async () => {
    const { PING_SAMPLES, PING_STEP_MS } = await freshPing();
    expect(PING_STEP_MS * PING_SAMPLES.length).toBeCloseTo(1000, 6);
    PING_SAMPLES.slice(0, 9).forEach(([scale, opacity], i) => {
      const eased = cubicBezier(0, 0, 0.2, 1, i / 12 / 0.75);
      expect(scale).toBeCloseTo(1 + eased, 3);
      expect(opacity).toBeCloseTo(0.6 * (1 - eased), 3);
    });
    expect(PING_SAMPLES.slice(9)).toEqual([
      [2, 0],
      [2, 0],
      [2, 0],
    ]);
  });

  it('shows every sample in turn, second after second, and redraws only when the sample changes', async () => {
    const ping = await freshPing();
    const halo = document.createElement('span');
    const stop = ping.pingHalo(halo);
    const expected = ping.PING_SAMPLES.map(([scale, opacity]) => [`scale(${scale})`, String(opacity)]);
    expect(watch(halo, 24, ping)).toEqual([...expected, ...expected]);

    const writes = new MutationObserver(() => {});
    writes.observe(halo, { attributes: true, attributeFilter: ['style'] });
    watch(halo, 12, ping);
    // Transform and opacity, for each of the 10 samples that differ from the one before.
    expect(writes.takeRecords()).toHaveLength(10 * 2);
    stop();
  });

  it('holds its sample while the window is not looked at, and resumes from it', async () => {
    const ping = await freshPing();
    const halo = document.createElement('span');
    const stop = ping.pingHalo(halo);
    watch(halo, 3, ping);
    const held = shown(halo);

    focused = false;
    window.dispatchEvent(new Event('blur'));
    expect(watch(halo, 24, ping).every((sample) => sample.join() === held.join())).toBe(true);
    expect(vi.getTimerCount()).toBe(0);

    focused = true;
    window.dispatchEvent(new Event('focus'));
    const [scale, opacity] = ping.PING_SAMPLES[3]!;
    expect(watch(halo, 1, ping)).toEqual([[`scale(${scale})`, String(opacity)]]);

    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    expect(vi.getTimerCount()).toBe(0);
    stop();
  });

  it('with less motion asked for, every halo stays at rest behind its dot, and moves again when allowed', async () => {
    const listeners = new Set<() => void>();
    const query = {
      matches: true,
      addEventListener: (_: string, listener: () => void) => listeners.add(listener),
      removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
    };
    vi.stubGlobal('matchMedia', () => query);
    const ping = await freshPing();
    const halos = [document.createElement('span'), document.createElement('span')];
    const stops = halos.map((halo) => ping.pingHalo(halo));
    for (const halo of halos) expect(watch(halo, 12, ping).every((sample) => sample.join() === ',')).toBe(true);
    expect(vi.getTimerCount()).toBe(0);

    query.matches = false;
    for (const listener of listeners) listener();
    const seen = watch(halos[0]!, 12, ping);
    expect(new Set(seen.map((sample) => sample.join())).size).toBe(10);
    expect(shown(halos[1]!)).toEqual(shown(halos[0]!));

    query.matches = true;
    for (const listener of listeners) listener();
    for (const halo of halos) expect(shown(halo)).toEqual(['', '']);
    stops.forEach((stop) => stop());
  });

  it('stops its timer once the last halo is gone, leaving each at rest', async () => {
    const ping = await freshPing();
    const first = document.createElement('span');
    const second = document.createElement('span');
    const stopFirst = ping.pingHalo(first);
    const stopSecond = ping.pingHalo(second);
    watch(first, 2, ping);
    stopFirst();
    expect(shown(first)).toEqual(['', '']);
    expect(vi.getTimerCount()).toBe(1);
    stopSecond();
    expect(vi.getTimerCount()).toBe(0);
  });
});
