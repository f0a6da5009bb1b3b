import { Activity, CircleCheck, CircleX, RefreshCw, TriangleAlert, Zap } from 'lucide-preact';
import { useMemo } from 'preact/hooks';
import { PulseDot } from '../../components/pulse-dot';
import { AttentionList } from './attention-list';
import { overallReading, summariseHealth, type OverallTone } from './health';
import { HealthGrid } from './health-grid';
import { StatTile } from './stat-tile';
import { useStatusRefresh } from './use-status-refresh';

export interface StatusPageProps {
  apiKey: string;
  onOpen: (slug: string) => void;
}

const PILL: Record<OverallTone, { box: string; dot: string }> = {
  ok: { box: 'border-ok/30 bg-ok/5 text-ok', dot: 'bg-ok' },
  warn: { box: 'border-warn/30 bg-warn/5 text-warn', dot: 'bg-warn' },
  danger: { box: 'border-danger/30 bg-danger/5 text-danger', dot: 'bg-danger' },
};

const ICON = { size: 16, 'aria-hidden': true } as const;

/** Live health of every API, the gateway's reachability and the key's usage, refreshed every 45 s. */
export function StatusPage({ apiKey, onOpen }: StatusPageProps) {
  const { data, refresh } = useStatusRefresh(apiKey);
  const summary = useMemo(() => summariseHealth(data.apis), [data.apis]);
  const reading = overallReading(data.reachable, summary.down);

  return (
    <section class="animate-fadeup p-6">
      <div class="mb-6 flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 class="font-display text-2xl tracking-tight">Status</h1>
          <p class="text-sm text-muted">
            Live health across every API {data.updatedAt !== null && `· updated ${data.updatedAt.toLocaleTimeString()}`}
          </p>
        </div>
        <div class="flex items-center gap-2">
          <span role="status" class={`flex items-center gap-2 rounded-full border px-3 py-1 text-sm ${PILL[reading.tone].box}`}>
            <PulseDot tone={PILL[reading.tone].dot} />
            {reading.text}
          </span>
          <button type="button" class="btn-ghost" title="Refresh" aria-label="Refresh" disabled={data.loading} onClick={refresh}>
            <RefreshCw {...ICON} class={data.loading ? 'animate-spin' : undefined} />
          </button>
        </div>
      </div>
      <div class="mb-6 grid grid-cols-2 gap-3 lg:grid-cols-4">
        <StatTile icon={<Activity {...ICON} />} label="APIs live" value={data.apis.length} tone="fg" subLine={`${summary.keyless} keyless`} />
        <StatTile icon={<CircleCheck {...ICON} />} label="Operational" value={summary.operational} tone="ok" />
        <StatTile icon={<TriangleAlert {...ICON} />} label="Degraded" value={summary.degraded} tone={summary.degraded > 0 ? 'warn' : 'fg'} />
        {data.keyInfo !== null ? (
          <StatTile
            icon={<Zap {...ICON} />}
            label="Your API calls"
            value={data.keyInfo.usage.toLocaleString()}
            tone="primary"
            subLine={data.keyInfo.plan !== '' ? `${data.keyInfo.plan} plan` : undefined}
          />
        ) : (
          <StatTile icon={<CircleX {...ICON} />} label="Down" value={summary.down} tone={summary.down > 0 ? 'danger' : 'fg'} />
        )}
      </div>
      <div class="card mb-6 p-5">
        <div class="mb-4 flex items-center justify-between">
          <h2 class="text-sm font-medium text-muted">Every API at a glance</h2>
          <p class="flex items-center gap-3 text-[11px] text-muted" aria-hidden="true">
            <span class="flex items-center gap-1"><span class="size-2.5 rounded-sm bg-ok" /> operational</span>
            <span class="flex items-center gap-1"><span class="size-2.5 rounded-sm bg-warn" /> degraded</span>
            <span class="flex items-center gap-1"><span class="size-2.5 rounded-sm bg-danger" /> down</span>
          </p>
        </div>
        {data.apis.length === 0 && !data.loading ? (
          <p class="text-sm text-muted">Could not reach the gateway.</p>
        ) : (
          <HealthGrid apis={data.apis} classes={summary.classes} squaresKey={summary.squaresKey} onOpen={onOpen} />
        )}
      </div>
      <div class="card p-5">
        <h2 class="mb-3 text-sm font-medium text-muted">Needs attention</h2>
        <AttentionList apis={summary.attention} rowsKey={summary.attentionKey} onOpen={onOpen} />
      </div>
    </section>
  );
}
