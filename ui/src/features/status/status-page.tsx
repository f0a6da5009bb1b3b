import { useEffect, useState } from 'preact/hooks';
import { checkHealth, list, lookupKey, type ApiSummary, type KeyInfo } from '../../lib/gateway';

export interface StatusPageProps {
  apiKey: string;
  onOpen: (slug: string) => void;
}

/** Stand-in dashboard until the full status view lands: one look at the gateway, the catalogue and the key. */
export function StatusPage({ apiKey, onOpen }: StatusPageProps) {
  const [reachable, setReachable] = useState<boolean | null>(null);
  const [apis, setApis] = useState<ApiSummary[]>([]);
  const [keyInfo, setKeyInfo] = useState<KeyInfo | null>(null);

  useEffect(() => {
    let alive = true;
    void checkHealth().then((answer) => {
      if (alive) setReachable(answer);
    });
    list().then(
      (answer) => {
        if (alive) setApis(Array.isArray(answer) ? answer : []);
      },
      () => {
        if (alive) setApis([]);
      },
    );
    if (apiKey !== '') {
      void lookupKey(apiKey).then((answer) => {
        if (alive) setKeyInfo(answer);
      });
    }
    return () => {
      alive = false;
    };
  }, [apiKey]);

  const reading = reachable === null ? 'Checking…' : reachable ? 'All systems operational' : 'Gateway unreachable';

  return (
    <section class="animate-fadeup p-6">
      <h1 class="font-display text-2xl tracking-tight">Status</h1>
      <p class="mt-1 text-sm text-muted">{reading}</p>
      {keyInfo !== null && (
        <p class="mt-1 text-sm text-primary">
          {keyInfo.usage} calls · {keyInfo.plan} plan
        </p>
      )}
      <ul class="mt-5 flex flex-wrap gap-2">
        {apis.map((api) => (
          <li key={api.slug}>
            <button type="button" class="badge border-grid text-muted hover:text-fg" onClick={() => onOpen(api.slug)}>
              {api.title}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
