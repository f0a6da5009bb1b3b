import { useEffect, useState } from 'preact/hooks';
import { errorMessage } from '../../lib/error-message';
import { detail, type ApiDetail } from '../../lib/gateway';

export interface ApiDetailPageProps {
  slug: string;
  apiKey: string;
  onBack: () => void;
}

/** Stand-in API page until the full detail view lands: loads the record once and lists its endpoints. */
export function ApiDetailPage({ slug, apiKey, onBack }: ApiDetailPageProps) {
  const [record, setRecord] = useState<ApiDetail | null>(null);
  const [error, setError] = useState('');

  useEffect(() => {
    let alive = true;
    detail(slug).then(
      (answer) => {
        if (alive) setRecord(answer);
      },
      (failure: unknown) => {
        if (alive) setError(errorMessage(failure));
      },
    );
    return () => {
      alive = false;
    };
  }, [slug]);

  if (error !== '') return <p class="p-6 text-danger">{error}</p>;
  if (record === null) return <p class="p-6 text-muted">Loading…</p>;

  return (
    <section class="animate-fadeup p-6">
      <button type="button" class="btn-ghost mb-4" onClick={onBack}>
        ← Marketplace
      </button>
      <h1 class="font-display text-2xl tracking-tight">{record.title}</h1>
      <p class="mt-1 max-w-2xl text-sm text-muted">{record.description}</p>
      <ul class="mt-5 flex flex-col gap-2">
        {(record.endpoints ?? []).map((endpoint) => (
          <li key={endpoint.operationId} class="card px-4 py-3 font-mono text-sm">
            {endpoint.method} {endpoint.path}
          </li>
        ))}
      </ul>
      {apiKey === '' && <p class="mt-4 text-xs text-muted">Set your Korvex key in Settings first.</p>}
    </section>
  );
}
