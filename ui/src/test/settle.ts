import { act } from '@testing-library/preact';
import { vi } from 'vitest';

/**
 * Does `step`, then lets every answer given so far run through its promise
 * chain and render. Under fake timers only queued promise work can run.
 */
export function settle(step: () => void = () => {}): Promise<void> {
  return act(async () => {
    step();
    if (vi.isFakeTimers()) for (let turn = 0; turn < 50; turn++) await Promise.resolve();
    else await new Promise((resolve) => setTimeout(resolve, 0));
  });
}
