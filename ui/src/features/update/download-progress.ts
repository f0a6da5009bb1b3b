import type { DownloadEvent } from '../../lib/native';

/** Bytes announced and received in one download attempt. */
export interface Attempt {
  total: number;
  received: number;
}

export const NEW_ATTEMPT: Attempt = { total: 0, received: 0 };

export interface Step {
  attempt: Attempt;
  /** The new percentage, when this event computes one. */
  percent?: number;
  finished: boolean;
}

/**
 * One progress event applied to an attempt. The percentage is rounded half
 * up and not capped: a server that sends more than it announced reads above 100.
 */
export function applyDownloadEvent(attempt: Attempt, event: DownloadEvent): Step {
  switch (event.event) {
    case 'Started':
      return { attempt: { ...attempt, total: event.data.contentLength ?? 0 }, finished: false };
    case 'Progress': {
      const next = { ...attempt, received: attempt.received + event.data.chunkLength };
      if (next.total === 0) return { attempt: next, finished: false };
      return { attempt: next, percent: Math.floor((next.received / next.total) * 100 + 0.5), finished: false };
    }
    case 'Finished':
      return { attempt, finished: true };
  }
}
