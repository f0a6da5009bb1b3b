import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorMessage } from './error-message';
import { useRequest } from './use-request';

/** Data read back from storage, after the gateway's shape checks. */
export interface Kept<T> {
  value: T;
  savedAt: number;
}

/** Where a view's data comes from: what was kept, and the gateway. */
export interface KeptSource<T> {
  /** The kept form, checked; null when there is none (or it failed its checks). */
  kept: () => Promise<Kept<T> | null>;
  fresh: () => Promise<T>;
  /** Keeps the gateway's answer; called once the frame that shows it is drawn. */
  keep: (value: T) => void;
  /** The kept value when it has already been read (at start): shown in the first render. */
  ready?: Kept<T> | null;
}

export type KeptLoad<T> =
  /** Nothing to show yet while storage is read, briefly: no "Loading…" flash. */
  | { status: 'waiting' }
  | { status: 'loading' }
  /** The gateway failed and nothing was kept: the view's error, as without storage. */
  | { status: 'failed'; error: string }
  /**
   * A value to show. `savedAt` is set while it is the kept one; `offline`
   * when the gateway has failed since, which the view says with a retry.
   */
  | { status: 'shown'; value: T; savedAt: number | null; offline: boolean; retrying: boolean };

// How long storage may take before the view says it is loading. A kept value
// that comes later is still shown if the gateway has not answered by then.
export const KEPT_WAIT_MS = 250;

interface State<T> {
  load: number;
  /** What this load was for; a render with other `deps` shows nothing of it. */
  deps: readonly unknown[];
  value: T | null;
  savedAt: number | null;
  keptDone: boolean;
  failure: string | null;
  retrying: boolean;
}

const initial = <T>(load: number, deps: readonly unknown[], ready: Kept<T> | null | undefined): State<T> => ({
  load,
  deps,
  value: ready?.value ?? null,
  savedAt: ready?.savedAt ?? null,
  keptDone: ready !== undefined,
  failure: null,
  retrying: false,
});

/** Runs `then` once the next frame has been drawn, so writing never delays it. */
export function afterFrame(then: () => void): void {
  if (typeof requestAnimationFrame === 'undefined') setTimeout(then, 0);
  else requestAnimationFrame(() => setTimeout(then, 0));
}

/**
 * Loads a view's data from what was kept and from the gateway at once, each
 * time `deps` change. The kept value shows until the gateway answers; the
 * answer then replaces it in place and is kept. When the gateway fails, a
 * kept value stays on show as offline; without one the view fails as it
 * would without storage. Only the latest load counts (a language switch), and
 * nothing counts once the component is gone.
 */
export function useKeptLoad<T>(source: () => KeptSource<T>, deps: readonly unknown[]): [KeptLoad<T>, () => void] {
  // The first load's source is made with the first render, so that a value
  // already read shows in it; each later change of `deps` makes a new one.
  const [first] = useState(source);
  const [state, setState] = useState<State<T>>(() => initial(1, deps, first.ready));
  const request = useRequest('every');
  const current = useRef<{ load: number; source: KeptSource<T> } | null>(null);

  const ask = useCallback(
    (load: number, from: KeptSource<T>) => {
      const update = (change: (s: State<T>) => Partial<State<T>>) =>
        setState((s) => (s.load === load ? { ...s, ...change(s) } : s));
      request(from.fresh, {
        onValue: (value) => {
          update(() => ({ value, savedAt: null, failure: null, retrying: false }));
          afterFrame(() => from.keep(value));
        },
        onFailure: (failure) => update(() => ({ failure: errorMessage(failure), retrying: false })),
      });
    },
    [request],
  );

  useEffect(() => {
    const load = (current.current?.load ?? 0) + 1;
    const from = load === 1 ? first : source();
    current.current = { load, source: from };
    if (load > 1) setState(initial(load, deps, from.ready));
    const update = (change: (s: State<T>) => Partial<State<T>>) => setState((s) => (s.load === load ? { ...s, ...change(s) } : s));
    if (from.ready === undefined) {
      // A kept value counts only while the gateway's has not come.
      request(from.kept, {
        onValue: (kept) => update((s) => (kept !== null && s.value === null ? { value: kept.value, savedAt: kept.savedAt, keptDone: true } : { keptDone: true })),
        onFailure: () => update(() => ({ keptDone: true })),
      });
    }
    ask(load, from);
    const timer = setTimeout(() => update(() => ({ keptDone: true })), KEPT_WAIT_MS);
    return () => clearTimeout(timer);
    // The caller names what the load depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);

  const retry = useCallback(() => {
    const now = current.current;
    if (now === null) return;
    setState((s) => (s.load === now.load ? { ...s, retrying: true } : s));
    ask(now.load, now.source);
  }, [ask]);

  // Between a change of `deps` and the effect that loads for them, the last
  // load's value must not show as theirs.
  const stale = state.deps.length !== deps.length || state.deps.some((dep, i) => !Object.is(dep, deps[i]));
  return [stale ? { status: 'waiting' } : view(state), retry];
}

function view<T>(state: State<T>): KeptLoad<T> {
  if (state.value !== null) {
    return { status: 'shown', value: state.value, savedAt: state.savedAt, offline: state.savedAt !== null && state.failure !== null, retrying: state.retrying };
  }
  if (!state.keptDone) return { status: 'waiting' };
  if (state.failure !== null) return { status: 'failed', error: state.failure };
  return { status: 'loading' };
}
