import type { Endpoint } from '../../lib/gateway-types';
import { methodColour } from './method-colours';
import { TryOutPanel } from './try-out-panel';

export interface EndpointCardProps {
  slug: string;
  ep: Endpoint;
  apiKey: string;
  expanded: boolean;
  onToggle: (operationId: string) => void;
}

/** One endpoint: a header that expands it, and its trial form while expanded. */
export function EndpointCard({ slug, ep, apiKey, expanded, onToggle }: EndpointCardProps) {
  const panelId = `try-${ep.operationId}`;
  return (
    <li class="card overflow-hidden">
      <button
        type="button"
        aria-expanded={expanded}
        aria-controls={expanded ? panelId : undefined}
        class="flex w-full items-center gap-3 px-4 py-3 text-left color-transition focus-visible:-outline-offset-2 hover:bg-bg-raised"
        onClick={() => onToggle(ep.operationId)}
      >
        <span class={`w-14 shrink-0 font-mono text-xs font-semibold ${methodColour(ep.method)}`}>{ep.method}</span>
        <span class="min-w-0 flex-1 truncate font-mono text-sm text-fg">{ep.path}</span>
        {ep.summary !== undefined && <span class="hidden truncate text-xs text-muted sm:block">{ep.summary}</span>}
      </button>
      {expanded && (
        <div id={panelId} class="px-4 pb-4">
          <TryOutPanel slug={slug} ep={ep} apiKey={apiKey} />
        </div>
      )}
    </li>
  );
}
