import { useCallback, useState } from 'preact/hooks';
import { KeyBadge } from '../../components/key-badge';
import { OfflineLine } from '../../components/offline-line';
import { detail } from '../../lib/gateway';
import { asApiDetail } from '../../lib/gateway-shapes';
import type { ApiDetail } from '../../lib/gateway-types';
import { keepJson, readChecked } from '../../lib/kept-records';
import { uptimeFigure } from '../../lib/uptime';
import { useKeptLoad, type KeptSource } from '../../lib/use-kept-load';
import { SdkViewer } from './sdk-viewer';
import { EndpointCard } from './endpoint-card';

export interface ApiDetailPageProps {
  slug: string;
  apiKey: string;
  onBack: () => void;
}

const TABS = ['endpoints', 'sdk'] as const;
type Tab = (typeof TABS)[number];

const TAB_TONE = {
  active: 'border-primary text-fg',
  idle: 'border-transparent text-muted hover:text-fg',
} as const;

/** The API's record from the gateway, and as it was kept the last time it was loaded. */
const recordSource = (slug: string): KeptSource<ApiDetail> => ({
  fresh: () => detail(slug),
  kept: () => readChecked('api', slug, asApiDetail),
  keep: (record) => keepJson('api', slug, record),
});

/**
 * One API: its facts, its endpoints with a trial form each, and its client
 * snippets. A record kept from an earlier visit shows at once and is replaced
 * in place by the gateway's, or stays, marked offline, when the gateway fails.
 */
export function ApiDetailPage({ slug, apiKey, onBack }: ApiDetailPageProps) {
  const [load, retry] = useKeptLoad(() => recordSource(slug), [slug]);
  const [tab, setTab] = useState<Tab>('endpoints');
  // Kept across tab switches; the panel itself is new each time it shows.
  const [expanded, setExpanded] = useState<string | null>(null);
  const toggle = useCallback((operationId: string) => {
    setExpanded((current) => (current === operationId ? null : operationId));
  }, []);

  // While storage is read (briefly), the view stays empty rather than flash "Loading…".
  if (load.status === 'waiting') return null;
  if (load.status === 'loading') return <p class="p-6 text-muted">Loading…</p>;
  if (load.status === 'failed') {
    return (
      <p role="alert" class="p-6 text-danger">
        {load.error}
      </p>
    );
  }
  const record = load.value;
  const uptime = uptimeFigure(record);

  return (
    <section class="animate-fadeup p-6">
      <button type="button" class="btn-ghost mb-4 text-sm" onClick={onBack}>
        ← Marketplace
      </button>
      <div class="flex items-start justify-between gap-4">
        <div class="min-w-0">
          <h1 class="font-display text-2xl tracking-tight">{record.title}</h1>
          <p class="mt-1 max-w-2xl text-sm text-muted">{record.description}</p>
          {load.offline && load.savedAt !== null && <OfflineLine savedAt={load.savedAt} retrying={load.retrying} onRetry={retry} />}
        </div>
        <KeyBadge keyIncluded={record.keyIncluded} ownKeyLabel="bring your own key" />
      </div>
      <div class="mt-2 flex items-center gap-3 text-xs text-muted">
        <span class="rounded bg-bg-raised px-1.5 py-0.5">{record.category}</span>
        <span class="font-mono">{record.baseUrl}</span>
        {uptime !== null && <span class={uptime.down ? 'text-danger' : 'text-ok'}>{uptime.figure}% uptime</span>}
      </div>
      <div role="tablist" aria-label="Sections" class="my-5 flex gap-1 border-b border-grid">
        {TABS.map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            class={`-mb-px border-b-2 px-3 py-2 text-sm capitalize color-transition ${tab === name ? TAB_TONE.active : TAB_TONE.idle}`}
            onClick={() => setTab(name)}
          >
            {name}
          </button>
        ))}
      </div>
      <div role="tabpanel">
        {tab === 'endpoints' ? (
          <ul class="flex flex-col gap-2">
            {record.endpoints.map((ep) => (
              <EndpointCard
                key={ep.operationId}
                slug={slug}
                ep={ep}
                apiKey={apiKey}
                expanded={expanded === ep.operationId}
                onToggle={toggle}
              />
            ))}
          </ul>
        ) : (
          <SdkViewer slug={slug} />
        )}
      </div>
    </section>
  );
}
