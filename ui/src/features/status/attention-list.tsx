import { CircleCheck } from 'lucide-preact';
import { memo } from 'preact/compat';
import { useId } from 'preact/hooks';
import type { ApiSummary } from '../../lib/gateway-types';
import { healthClass, uptimeOrStatus } from './health';

export interface AttentionListProps {
  apis: readonly ApiSummary[];
  /** Changes whenever a row would; see HealthSummary. */
  rowsKey: string;
  onOpen: (slug: string) => void;
}

/**
 * The APIs that are degraded or down, worst first; or word that all is well.
 * It redraws only when a row changes, not for the loading toggles or for a
 * refresh that brings the same rows in new records.
 */
export const AttentionList = memo(function AttentionList({ apis, onOpen }: AttentionListProps) {
  if (apis.length === 0) {
    return (
      <p class="flex items-center gap-2 text-sm text-ok">
        <CircleCheck size={16} aria-hidden="true" /> Everything is healthy right now.
      </p>
    );
  }
  return (
    <ul class="divide-y divide-grid">
      {apis.map((api) => (
        <li key={api.slug}>
          <AttentionRow api={api} onOpen={onOpen} />
        </li>
      ))}
    </ul>
  );
}, sameRows);

function sameRows(before: AttentionListProps, after: AttentionListProps): boolean {
  return before.rowsKey === after.rowsKey && before.onOpen === after.onOpen;
}

/** Named by its title; the category and the uptime, hidden from the name, are its description. */
function AttentionRow({ api, onOpen }: { api: ApiSummary; onOpen: (slug: string) => void }) {
  const id = useId();
  return (
    <button
      type="button"
      class="flex w-full items-center gap-3 py-2 text-left color-transition hover:text-primary"
      aria-describedby={`${id}-c ${id}-u`}
      onClick={() => onOpen(api.slug)}
    >
      <span class="min-w-0 flex-1 truncate text-sm">
        {api.title}
      </span>
      <span id={`${id}-c`} aria-hidden="true" class="font-mono text-xs text-muted">
        {api.category}
      </span>
      <span id={`${id}-u`} aria-hidden="true" class={`w-16 text-right font-mono text-xs ${healthClass(api) === 'down' ? 'text-danger' : 'text-warn'}`}>
        {uptimeOrStatus(api, '%')}
      </span>
    </button>
  );
}
