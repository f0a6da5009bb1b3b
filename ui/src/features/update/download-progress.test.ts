import { describe, expect, it } from 'vitest';
import type { DownloadEvent } from '../../lib/native';
import { applyDownloadEvent, NEW_ATTEMPT, type Attempt } from './download-progress';

function run(events: DownloadEvent[]) {
  let attempt: Attempt = NEW_ATTEMPT;
  const percents: number[] = [];
  let finished = false;
  for (const event of events) {
    const step = applyDownloadEvent(attempt, event);
    attempt = step.attempt;
    if (step.percent !== undefined) percents.push(step.percent);
    finished ||= step.finished;
  }
  return { percents, finished };
}

const started = (contentLength: number | null): DownloadEvent => ({ event: 'Started', data: { contentLength } });
const chunk = (chunkLength: number): DownloadEvent => ({ event: 'Progress', data: { chunkLength } });

describe('download progress', () => {
  it.each([
    { name: 'rounds halves up', events: [started(200), chunk(1), chunk(2)], percents: [1, 2] },
    { name: 'rounds below a half down', events: [started(1000), chunk(4), chunk(1)], percents: [0, 1] },
    { name: 'is not capped', events: [started(10), chunk(10), chunk(5)], percents: [100, 150] },
    { name: 'computes nothing without a length', events: [started(null), chunk(10)], percents: [] },
  ])('$name', ({ events, percents }) => {
    expect(run(events).percents).toEqual(percents);
  });

  it('finishes on Finished only', () => {
    expect(run([started(1), chunk(1)]).finished).toBe(false);
    expect(run([started(1), chunk(1), { event: 'Finished' }]).finished).toBe(true);
  });
});
