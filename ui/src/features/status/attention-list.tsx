import { CircleCheck } from 'lucide-preact';
import type { ApiSummary } from '../../lib/gateway';
import { healthClass, uptimeOrStatus } from './health';

export interface AttentionListProps {
  apis: readonly ApiSummary[];
  onOpen: (slug: string) => void;
}

/** The APIs that are degraded or down, worst first; or word that all is well. */
export function AttentionList({ apis, onOpen }: AttentionListProps) {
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
          <button
            type="button"
            class="flex w-full items-center gap-3 py-2 text-left color-transition hover:text-primary"
            onClick={() => onOpen(api.slug)}
          >
            <span class="min-w-0 flex-1 truncate text-sm">{api.title}</span>
            <span class="font-mono text-xs text-muted">{api.category}</span>
            <span class={`w-16 text-right font-mono text-xs ${healthClass(api) === 'down' ? 'text-danger' : 'text-warn'}`}>
              {uptimeOrStatus(api, '%')}
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}
