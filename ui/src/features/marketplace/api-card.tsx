import { memo } from 'preact/compat';
import { KeyBadge } from '../../components/key-badge';
import type { ApiSummary } from '../../lib/gateway';
import { uptimeFigure } from '../../lib/uptime';

export interface ApiCardProps {
  api: ApiSummary;
  onOpen: (slug: string) => void;
}

/** One catalogue entry; pressing it opens the API's page. */
export const ApiCard = memo(function ApiCard({ api, onOpen }: ApiCardProps) {
  const uptime = uptimeFigure(api);
  return (
    <button
      type="button"
      class="card group flex h-full w-full flex-col p-4 text-left hover:border-primary/40 hover:bg-bg-raised"
      onClick={() => onOpen(api.slug)}
    >
      <span class="flex w-full items-start justify-between gap-2">
        <span class="font-display text-[15px] leading-tight tracking-tight text-fg color-transition group-hover:text-primary">
          {api.title}
        </span>
        <KeyBadge keyIncluded={api.keyIncluded} ownKeyLabel="BYOK" />
      </span>
      <span class="mt-1.5 line-clamp-2 text-[13px] leading-snug text-muted">{api.description}</span>
      <span class="mt-3 flex items-center gap-2 text-[11px] text-muted">
        <span class="rounded bg-bg px-1.5 py-0.5">{api.category}</span>
        <span>{api.endpointCount} endpoints</span>
        {uptime !== null && <span class={uptime.down ? 'text-danger' : 'text-ok'}>· {uptime.figure}%</span>}
      </span>
    </button>
  );
});
