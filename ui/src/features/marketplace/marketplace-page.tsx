import { useEffect, useState } from 'preact/hooks';
import { errorMessage } from '../../lib/error-message';
import { list, type ApiSummary } from '../../lib/gateway';

export interface MarketplacePageProps {
  onOpen: (slug: string) => void;
}

/** Stand-in catalogue until the full marketplace lands: loads the list once per visit and opens an API. */
export function MarketplacePage({ onOpen }: MarketplacePageProps) {
  const [apis, setApis] = useState<ApiSummary[]>([]);
  const [query, setQuery] = useState('');
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');

  useEffect(() => {
    let alive = true;
    list().then(
      (answer) => {
        if (!alive) return;
        setApis(Array.isArray(answer) ? answer : []);
        setLoading(false);
      },
      (failure: unknown) => {
        if (!alive) return;
        setError(errorMessage(failure));
        setLoading(false);
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  const needle = query.trim().toLowerCase();
  const shown = needle === '' ? apis : apis.filter((api) => api.title.toLowerCase().includes(needle));

  return (
    <section class="animate-fadeup p-6">
      <h1 class="font-display text-2xl tracking-tight">Marketplace</h1>
      <input
        type="search"
        aria-label="Search the marketplace"
        placeholder="Search weather, currency, youtube…"
        class="field mt-5 max-w-lg"
        value={query}
        onInput={(event) => setQuery(event.currentTarget.value)}
      />
      {loading && <p class="py-16 text-center text-muted">Loading the marketplace…</p>}
      {error !== '' && <p class="mt-4 text-danger">{error}</p>}
      <ul class="mt-5 grid gap-3 md:grid-cols-2 xl:grid-cols-3">
        {shown.map((api) => (
          <li key={api.slug}>
            <button
              type="button"
              class="card w-full p-4 text-left hover:border-primary/40 hover:bg-bg-raised"
              onClick={() => onOpen(api.slug)}
            >
              {api.title}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
