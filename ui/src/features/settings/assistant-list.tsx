import { TONE_CLASS } from './action-outcome';
import { ACTION_LABEL, PRESENCE_TEXT, actionFor, actionName, rowLine } from './assistant-rows';
import { useAssistants } from './use-assistants';

const HEADING_ID = 'other-assistants-heading';

/** One row per supported assistant: its name, its state, Add or Remove, and that row's result. */
export function AssistantList() {
  const { list, results, busy, toggle } = useAssistants();

  return (
    <div class="mt-1 flex flex-col border-t border-grid pt-3">
      <h3 id={HEADING_ID} class="text-sm font-medium">
        Other assistants on this computer
      </h3>
      {list.status === 'loading' && <p class="mt-2 text-xs text-muted">Looking for assistants…</p>}
      {list.status === 'failed' && (
        <p role="alert" class="mt-2 text-xs text-danger">
          Couldn't look for other assistants: {list.error}
        </p>
      )}
      {list.status === 'loaded' && (
        <ul aria-labelledby={HEADING_ID} class="mt-1 flex flex-col">
          {list.rows.map((row) => {
            const action = actionFor(row.presence);
            const line = rowLine(results[row.id], row);
            return (
              <li key={row.id} class="flex flex-col py-1.5" data-assistant={row.id}>
                <div class="flex min-h-9 items-center gap-3">
                  <span class="w-28 shrink-0 text-sm">{row.name}</span>
                  <span class="flex-1 text-xs text-muted">{PRESENCE_TEXT[row.presence]}</span>
                  {action !== null && (
                    <button
                      type="button"
                      class="btn-ghost py-1.5"
                      aria-label={actionName(action, row.name)}
                      aria-busy={busy.has(row.id)}
                      onClick={() => toggle(row.id)}
                    >
                      {ACTION_LABEL[action]}
                    </button>
                  )}
                </div>
                {/* Always present, so a screen reader hears the result when it arrives. */}
                <p role="status" class={line ? `text-xs ${TONE_CLASS[line.tone]}` : 'text-xs'}>
                  {line?.text}
                </p>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
