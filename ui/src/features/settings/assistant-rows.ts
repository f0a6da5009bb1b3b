// The "Other assistants on this computer" list: what each row shows and which
// action its button starts.
import type { AssistantPresence, AssistantStatus } from '../../lib/native';
import type { OutcomeLine } from './action-outcome';

export type AssistantAction = 'add' | 'remove';

export const PRESENCE_TEXT: Record<AssistantPresence, string> = {
  added: 'Added',
  not_added: 'Not added',
  not_found: 'Not found on this computer',
};

/** The button's action; none for an assistant that was not found. */
export function actionFor(presence: AssistantPresence): AssistantAction | null {
  if (presence === 'added') return 'remove';
  if (presence === 'not_added') return 'add';
  return null;
}

export const ACTION_LABEL: Record<AssistantAction, string> = { add: 'Add', remove: 'Remove' };

/** The button's name for a screen reader: its visible label, then whose. */
export function actionName(action: AssistantAction, assistant: string): string {
  return action === 'add' ? `Add to ${assistant}` : `Remove from ${assistant}`;
}

/** The presence a successful action leaves behind, shown before the list is read again. */
export function presenceAfter(action: AssistantAction): AssistantPresence {
  return action === 'add' ? 'added' : 'not_added';
}

/** Shown when a failure carried no text at all. */
export function silentFailureText(action: AssistantAction, assistant: string): string {
  return action === 'add' ? `Couldn't add the server to ${assistant}` : `Couldn't remove the server from ${assistant}`;
}

/**
 * A row's line: the last action's result in this visit, else the host's note
 * on why the assistant's file cannot be used, else nothing.
 */
export function rowLine(result: OutcomeLine | undefined, status: AssistantStatus): OutcomeLine | null {
  if (result) return result;
  if (status.problem) return { text: status.problem, tone: 'danger' };
  return null;
}
