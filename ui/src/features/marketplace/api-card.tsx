import { memo } from 'preact/compat';
import { useId } from 'preact/hooks';
import { KeyBadge } from '../../components/key-badge';
import type { ApiSummary } from '../../lib/gateway-types';
import { uptimeFigure } from '../../lib/uptime';

export interface ApiCardProps {
  api: ApiSummary;
  onOpen: (slug: string) => void;
}

/**
 * One catalogue entry; pressing it opens the API's page. A screen reader
 * names the button by its title alone and reads the badge, description and
 * footer as its description, rather than all of its text run together: those
 * are hidden from the name taken from the content, and referenced as the
 * description. The name stays the visible title, so the label is in the name.
 */
export const ApiCard = memo(function ApiCard({ api, onOpen }: ApiCardProps) {
  const uptime = uptimeFigure(api);
  const id = useId();
  return (
    <button
      type="button"
      class="card group flex h-full w-full flex-col p-4 text-left hover:border-primary/40 hover:bg-bg-raised"
      aria-describedby={`${id}-k ${id}-d ${id}-f`}
      onClick={() => onOpen(api.slug)}
    >
      <span class="flex w-full items-start justify-between gap-2">
        <span class="font-display text-[15px] leading-tight tracking-tight text-fg color-transition group-hover:text-primary">
          {api.title}
        </span>
        {/* Keyed by its kind, so a card taking an API of the other kind gets a new
            badge: the engine repaints a badge whose text is changed in place
            from the window's left edge, not only within the card. */}
        <KeyBadge key={String(api.keyIncluded)} id={`${id}-k`} describes keyIncluded={api.keyIncluded} ownKeyLabel="BYOK" />
      </span>
      <span id={`${id}-d`} aria-hidden="true" class="mt-1.5 line-clamp-2 text-[13px] leading-snug text-muted">
        {api.description}
      </span>
      <span id={`${id}-f`} aria-hidden="true" class="mt-3 flex items-center gap-2 text-[11px] text-muted">
        {/* Blanks between the flex items take no room but part the words of the description. */}
        <span class="rounded bg-bg px-1.5 py-0.5">{api.category}</span>{' '}
        <span>{api.endpointCount} endpoints</span>{' '}
        {uptime !== null && <span class={uptime.down ? 'text-danger' : 'text-ok'}>· {uptime.figure}%</span>}
      </span>
    </button>
  );
});
