import { act, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useGrowingCount } from './use-growing-count';

// Stands in for the engine's observer: the test says when the marker comes into view.
let observers: { callback: IntersectionObserverCallback; observed: Element[] }[];
beforeEach(() => {
  observers = [];
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      entry: { callback: IntersectionObserverCallback; observed: Element[] };
      constructor(callback: IntersectionObserverCallback) {
        this.entry = { callback, observed: [] };
        observers.push(this.entry);
      }
      observe(element: Element) {
        this.entry.observed.push(element);
      }
      disconnect() {
        this.entry.observed = [];
      }
    },
  );
});
afterEach(() => vi.unstubAllGlobals());

const markerInView = () =>
  act(() => {
    const live = observers.filter((o) => o.observed.length > 0);
    for (const o of live) o.callback([{ isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver);
  });

function List({ items, run }: { items: number[]; run?: string }) {
  const { visible, marker, more } = useGrowingCount(items, 10, run ?? items);
  return (
    <div>
      <p data-testid="shown">{visible.length}</p>
      {more && <div ref={marker} />}
    </div>
  );
}

const shown = () => Number(screen.getByTestId('shown').textContent);

describe('useGrowingCount', () => {
  it('shows a page, grows a page whenever the marker comes near, and starts again for a new list', () => {
    const long = Array.from({ length: 25 }, (_, i) => i);
    const view = render(<List items={long} />);
    expect(shown()).toBe(10);
    markerInView();
    expect(shown()).toBe(20);
    markerInView();
    expect(shown()).toBe(25);
    expect(observers.filter((o) => o.observed.length > 0)).toEqual([]);

    view.rerender(<List items={long.slice(1)} />);
    expect(shown()).toBe(10);
  });

  it('keeps the grown count for a new list of the same run, and starts again for a new run', () => {
    const long = Array.from({ length: 40 }, (_, i) => i);
    const view = render(<List items={long} run="weather" />);
    markerInView();
    expect(shown()).toBe(20);
    // The catalogue refreshed under the same filter: the cards scrolled to stay.
    view.rerender(<List items={long.map((i) => i + 100)} run="weather" />);
    expect(shown()).toBe(20);
    markerInView();
    expect(shown()).toBe(30);
    view.rerender(<List items={long} run="finance" />);
    expect(shown()).toBe(10);
  });
});
