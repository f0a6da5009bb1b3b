import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { Chip } from '../../components/chip';
import { OfflineLine } from '../../components/offline-line';
import { catalogueSource } from '../../lib/early-catalogue';
import type { ApiSummary } from '../../lib/gateway-types';
import { markStart } from '../../lib/start-marks';
import { useGrowingCount } from '../../lib/use-growing-count';
import { useKeptLoad } from '../../lib/use-kept-load';
import { ApiCard } from './api-card';
import { categoryCounts, filterApis, searchList, type FilterResult } from './catalogue-filter';

export interface MarketplacePageProps {
  onOpen: (slug: string) => void;
}

// About a window's height of cards, so a keystroke that changes the shown APIs
// redraws only what can be seen; a multiple of the grid's one, two and three
// columns, so pages end on full rows.
const CARDS_PER_PAGE = 12;
const NO_APIS: readonly never[] = [];

/**
 * The catalogue: loaded once per visit, narrowed on the page by a query and at
 * most one category. The catalogue kept from the last load shows at once and
 * is replaced in place by the gateway's, or stays, marked offline, when the
 * gateway fails.
 */
export function MarketplacePage({ onOpen }: MarketplacePageProps) {
  // The first view of a page life takes what the page's script started; any
  // other view starts its own.
  const [load, retry] = useKeptLoad(catalogueSource, []);
  const [query, setQuery] = useState('');
  const [category, setCategory] = useState<string | null>(null);

  const apis = load.status === 'shown' ? load.value : NO_APIS;
  const counts = useMemo(() => categoryCounts(apis), [apis]);
  const searchable = useMemo(() => searchList(apis), [apis]);
  // The search text is built once the first cards are drawn (effects run after
  // the frame), so the first keystroke finds it ready.
  useEffect(() => {
    if (searchable.apis.length > 0) searchable.index();
  }, [searchable]);
  // An unchanged set of shown APIs keeps the previous list, so nothing below
  // the field redraws.
  const last = useRef<FilterResult | null>(null);
  const shown = useMemo(() => (last.current = filterApis(searchable, query, category, last.current)).apis, [searchable, query, category]);
  const run = useFilterRun(shown, query, category);
  const { visible, marker, more } = useGrowingCount(shown, CARDS_PER_PAGE, run);
  if (visible.length > 0) markStart('cards-derived');
  useFirstCardsMarks(visible.length > 0);

  const choose = (next: string | null) => setCategory((current) => (next === null || current === next ? null : next));

  return (
    <section class="animate-fadeup p-6">
      <h1 class="font-display text-2xl tracking-tight">Marketplace</h1>
      <p class="mt-1 text-sm text-muted">{apis.length} APIs · one Korvex key reaches all of them</p>
      {load.status === 'shown' && load.offline && load.savedAt !== null && (
        <OfflineLine savedAt={load.savedAt} retrying={load.retrying} onRetry={retry} />
      )}
      <input
        type="search"
        aria-label="Search the marketplace"
        placeholder="Search weather, currency, youtube…"
        class="field mt-5 max-w-lg"
        value={query}
        onInput={(event) => setQuery(event.currentTarget.value)}
      />
      <div role="group" aria-label="Categories" class="mt-4 flex flex-wrap gap-1.5">
        <Chip selected={category === null} onPress={() => choose(null)}>
          All
        </Chip>
        {counts.map(({ category: name, count }) => (
          <Chip key={name} selected={category === name} onPress={() => choose(name)}>
            {name}{' '}
            <span class="ml-1 opacity-50">{count}</span>
          </Chip>
        ))}
      </div>
      {load.status === 'loading' && <p class="py-16 text-center text-muted">Loading the marketplace…</p>}
      {load.status === 'failed' && (
        <p role="alert" class="mt-5 text-danger">
          {load.error}
        </p>
      )}
      <ul aria-label="APIs" class="mt-5 grid gap-3 md:grid-cols-2 xl:grid-cols-3">
        {/* Keyed by place: when the shown APIs change, the cards already in the
            document take the new APIs' texts instead of being replaced. */}
        {visible.map((api, place) => (
          <li key={place}>
            <ApiCard api={api} onOpen={onOpen} />
          </li>
        ))}
      </ul>
      {more && <div ref={marker} aria-hidden="true" class="h-px" />}
      {(load.status === 'shown' || load.status === 'failed') && shown.length === 0 && (
        <p class="py-16 text-center text-muted">No APIs match.</p>
      )}
    </section>
  );
}

/**
 * Which run of the growing card count the shown APIs belong to: the same as
 * before while the query and category stay (the catalogue was refreshed in
 * place, and the cards scrolled to stay in the document), a new one when
 * either changes what is shown.
 */
function useFilterRun(shown: readonly ApiSummary[], query: string, category: string | null): unknown {
  const needle = query.trim().toLowerCase();
  const last = useRef<{ run: unknown; shown: readonly ApiSummary[]; needle: string; category: string | null } | null>(null);
  const previous = last.current;
  const same = previous !== null && (previous.shown === shown || (previous.needle === needle && previous.category === category));
  const run = same ? previous.run : shown;
  last.current = { run, shown, needle, category };
  return run;
}

/** Marks the first cards in the document and the frame that shows them, once per page life. */
function useFirstCardsMarks(hasCards: boolean) {
  useLayoutEffect(() => {
    if (!hasCards) return;
    markStart('cards-rendered');
    // The timeout after the next frame's callback runs once that frame is drawn.
    requestAnimationFrame(() => setTimeout(() => markStart('cards-frame'), 0));
  }, [hasCards]);
}
