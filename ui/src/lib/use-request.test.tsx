import { renderHook } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { settle } from '../test/settle';
import { useRequest, type AnswerRule } from './use-request';

/**
 * A step of a case: start request a or b (or start one whose start throws),
 * settle a started request, or unmount the component.
 */
type Step = 'start a' | 'start b' | 'start throwing' | 'resolve a' | 'resolve b' | 'reject a' | 'reject b' | 'unmount';

interface Case {
  name: string;
  rule: AnswerRule;
  steps: Step[];
  /** What reached the handlers, in order. */
  log: string[];
  /** Whether the caller passes onDropped. */
  withDropped?: boolean;
}

async function run({ rule, steps, withDropped = true }: Case): Promise<string[]> {
  const log: string[] = [];
  const hook = renderHook(() => useRequest(rule));
  const pending = new Map<string, { resolve: (value: string) => void; reject: (failure: Error) => void }>();
  for (const step of steps) {
    const [verb, name] = step.split(' ') as [string, string];
    if (verb === 'unmount') {
      hook.unmount();
    } else if (verb === 'start') {
      hook.result.current(
        () => {
          if (name === 'throwing') throw new Error('throwing');
          return new Promise<string>((resolve, reject) => pending.set(name, { resolve, reject }));
        },
        {
          onValue: (value) => log.push(`value ${value}`),
          onFailure: (failure) => log.push(`failure ${(failure as Error).message}`),
          ...(withDropped ? { onDropped: (value: string) => log.push(`dropped ${value}`) } : {}),
        },
      );
    } else {
      const request = pending.get(name)!;
      if (verb === 'resolve') request.resolve(name);
      else request.reject(new Error(name));
    }
    await settle();
  }
  return log;
}

describe('useRequest', () => {
  it.each<Case>([
    // 'latest': only the request started last counts, whichever answers first.
    { name: 'latest, answers in order', rule: 'latest', steps: ['start a', 'start b', 'resolve a', 'resolve b'], log: ['dropped a', 'value b'] },
    { name: 'latest, answers out of order', rule: 'latest', steps: ['start a', 'start b', 'resolve b', 'resolve a'], log: ['value b', 'dropped a'] },
    { name: 'latest, one after the other', rule: 'latest', steps: ['start a', 'resolve a', 'start b', 'resolve b'], log: ['value a', 'value b'] },
    { name: 'latest, an overtaken failure is ignored', rule: 'latest', steps: ['start a', 'start b', 'reject a', 'resolve b'], log: ['value b'] },
    { name: 'latest, the current failure counts', rule: 'latest', steps: ['start a', 'start b', 'resolve a', 'reject b'], log: ['dropped a', 'failure b'] },
    // 'every': every answer counts, in the order the answers come.
    { name: 'every, overlapping answers', rule: 'every', steps: ['start a', 'start b', 'resolve b', 'resolve a'], log: ['value b', 'value a'] },
    { name: 'every, overlapping failure', rule: 'every', steps: ['start a', 'start b', 'reject a', 'resolve b'], log: ['failure a', 'value b'] },
    // Once the component is gone nothing counts; values are still handed back for release.
    { name: 'latest, an answer after unmount', rule: 'latest', steps: ['start a', 'unmount', 'resolve a'], log: ['dropped a'] },
    { name: 'every, an answer after unmount', rule: 'every', steps: ['start a', 'start b', 'resolve a', 'unmount', 'resolve b'], log: ['value a', 'dropped b'] },
    { name: 'every, a failure after unmount', rule: 'every', steps: ['start a', 'unmount', 'reject a'], log: [] },
    { name: 'latest, dropped without onDropped', rule: 'latest', steps: ['start a', 'start b', 'resolve a', 'resolve b'], log: ['value b'], withDropped: false },
    // A start that throws is a failure like a rejected one, under the same rule.
    { name: 'latest, a start that throws', rule: 'latest', steps: ['start throwing'], log: ['failure throwing'] },
    { name: 'every, a start that throws', rule: 'every', steps: ['start a', 'start throwing', 'resolve a'], log: ['failure throwing', 'value a'] },
  ])('$name gives $log', async (testCase) => {
    expect(await run(testCase)).toEqual(testCase.log);
  });
});
