// What the settings page shows when one of its actions ends. One policy for
// all of them: a failure is drawn in a failure colour and never like a success.

export type SettingsAction = 'save' | 'clear' | 'register' | 'assistant';

/** How a line is drawn: the key card's error colour, the danger token, or success. */
export type LineTone = 'error' | 'danger' | 'ok';

export interface OutcomeLine {
  text: string;
  tone: LineTone;
}

interface FailurePolicy {
  /**
   * Shown when the failure carries no message of its own. Without one the
   * failure's own text is shown: registration failures are the host's texts
   * meant for the user, while key-store failures are replaced by a plain line.
   */
  fallback?: string;
  tone: LineTone;
}

const FAILURES: Record<SettingsAction, FailurePolicy> = {
  save: { fallback: 'Failed to save key', tone: 'error' },
  clear: { fallback: 'Failed to clear key', tone: 'error' },
  register: { tone: 'danger' },
  // Adding to or removing from another assistant: the host's texts, as for Claude Desktop.
  assistant: { tone: 'danger' },
};

/** Whole class strings per tone, so the style sheet's scan finds them. */
export const TONE_CLASS: Record<LineTone, string> = {
  error: 'text-error',
  danger: 'text-danger',
  ok: 'text-ok',
};

export function failureLine(action: SettingsAction, failure: unknown): OutcomeLine {
  const { fallback, tone } = FAILURES[action];
  const message = failure instanceof Error ? failure.message : undefined;
  if (message !== undefined && message !== '') return { text: message, tone };
  if (fallback !== undefined) return { text: fallback, tone };
  return { text: failure instanceof Error ? '' : String(failure), tone };
}

/** A registration's confirmation, as the host wrote it. */
export function registeredLine(confirmation: string): OutcomeLine {
  return { text: confirmation, tone: 'ok' };
}

/** The key sent to Claude Desktop: the typed key trimmed, else the stored one. */
export function keyToRegister(typed: string, stored: string): string {
  return typed.trim() || stored;
}
