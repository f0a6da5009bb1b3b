import { useEffect, useRef, useState } from 'preact/hooks';

/**
 * How many entries of a long list to put in the document: one page at first,
 * one page more whenever the marker after the last entry comes near the
 * visible area. A new list starts again at one page, so a keystroke never
 * renders thousands of entries. Without IntersectionObserver all are shown.
 *
 * `run` says which lists continue one another: by default every new list
 * starts again, but a list given the same `run` as the last (the same filter
 * over a catalogue refreshed in place) keeps the count grown so far, so the
 * entries the user scrolled to stay where they are.
 */
export function useGrowingCount<T>(list: readonly T[], pageSize: number, run: unknown = list) {
  const canObserve = typeof IntersectionObserver !== 'undefined';
  // The count belongs to the run it was grown for; a new run starts again at
  // one page without a second render.
  const [grown, setGrown] = useState({ run, count: pageSize });
  const count = grown.run === run ? grown.count : pageSize;
  const marker = useRef<HTMLDivElement | null>(null);

  const more = count < list.length;
  useEffect(() => {
    const element = marker.current;
    if (!canObserve || !more || element === null) return;
    // A fresh observer reports the marker's state at once, so a window that
    // is still taller than what is shown keeps growing page by page.
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          observer.disconnect();
          setGrown((current) => ({ run, count: (current.run === run ? current.count : pageSize) + pageSize }));
        }
      },
      { rootMargin: '100px 0px' },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [canObserve, more, list, run, count, pageSize]);

  return { visible: canObserve ? list.slice(0, count) : list, marker, more: canObserve && more };
}
