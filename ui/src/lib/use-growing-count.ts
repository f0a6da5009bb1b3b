import { useEffect, useRef, useState } from 'preact/hooks';

/**
 * How many entries of a long list to put in the document: one page at first,
 * one page more whenever the marker after the last entry comes near the
 * visible area. A new list starts again at one page, so a keystroke never
 * renders thousands of entries. Without IntersectionObserver all are shown.
 */
export function useGrowingCount<T>(list: readonly T[], pageSize: number) {
  const canObserve = typeof IntersectionObserver !== 'undefined';
  // The count belongs to the list it was grown for; a new list starts again
  // at one page without a second render.
  const [grown, setGrown] = useState({ list, count: pageSize });
  const count = grown.list === list ? grown.count : pageSize;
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
          setGrown((current) => ({ list, count: (current.list === list ? current.count : pageSize) + pageSize }));
        }
      },
      { rootMargin: '100px 0px' },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [canObserve, more, list, count, pageSize]);

  return { visible: canObserve ? list.slice(0, count) : list, marker, more: canObserve && more };
}
