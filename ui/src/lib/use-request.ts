import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorMessage } from './error-message';

/**
 * Which answers a component still wants when several requests may be out:
 * - 'latest': only the answer of the request started last counts (a language
 *   switch, a panel sending again);
 * - 'every': every answer counts (overlapping refreshes).
 * Under both rules nothing counts once the component is gone.
 */
export type AnswerRule = 'latest' | 'every';

export interface AnswerHandlers<T> {
  onValue: (value: T) => void;
  onFailure: (failure: unknown) => void;
  /** Gets a value that no longer counts, so it can be released (an object URL). */
  onDropped?: (value: T) => void;
}

export type StartRequest = <T>(start: () => Promise<T>, handlers: AnswerHandlers<T>) => void;

/**
 * Starts requests whose answers reach their handlers only while they count
 * under `rule`. A start that throws is a failure like any other.
 */
export function useRequest(rule: AnswerRule): StartRequest {
  const live = useRef({ mounted: true, latest: 0 });
  useEffect(() => {
    const state = live.current;
    state.mounted = true;
    return () => {
      state.mounted = false;
    };
  }, []);
  return useCallback(
    <T>(start: () => Promise<T>, handlers: AnswerHandlers<T>) => {
      const state = live.current;
      const ticket = ++state.latest;
      const counts = () => state.mounted && (rule === 'every' || ticket === state.latest);
      let pending: Promise<T>;
      try {
        pending = start();
      } catch (failure) {
        pending = Promise.reject(failure);
      }
      pending.then(
        (value) => (counts() ? handlers.onValue(value) : handlers.onDropped?.(value)),
        (failure: unknown) => {
          if (counts()) handlers.onFailure(failure);
        },
      );
    },
    [rule],
  );
}

export type LoadState<T> =
  | { status: 'loading' }
  | { status: 'loaded'; value: T }
  | { status: 'failed'; error: string };

/** Loads once when the component is created; the answer is dropped if it is gone by then. */
export function useLoadOnce<T>(load: () => Promise<T>): LoadState<T> {
  const [state, setState] = useState<LoadState<T>>({ status: 'loading' });
  const request = useRequest('latest');
  useEffect(() => {
    request(load, {
      onValue: (value) => setState({ status: 'loaded', value }),
      onFailure: (failure) => setState({ status: 'failed', error: errorMessage(failure) }),
    });
    // Once per component: a new visit creates a new component.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return state;
}
