import { useCallback, useEffect, useState } from 'preact/hooks';
import { statusRefreshMs } from '../../lib/config';
import { checkHealth, list, lookupKey } from '../../lib/gateway';
import type { ApiSummary, KeyInfo } from '../../lib/gateway-types';
import { useRequest } from '../../lib/use-request';

export const REFRESH_EVERY_MS = statusRefreshMs;

export interface StatusData {
  apis: ApiSummary[];
  reachable: boolean | null;
  keyInfo: KeyInfo | null;
  updatedAt: Date | null;
  loading: boolean;
}

const NONE: ApiSummary[] = [];

/**
 * Refreshes on opening, every 45 s and on demand; a change of key restarts
 * the cycle with a refresh at once. Refreshes may overlap: each stores its
 * answers as it ends, so the last to end wins and the first clears loading.
 */
export function useStatusRefresh(apiKey: string): { data: StatusData; refresh: () => void } {
  const [data, setData] = useState<StatusData>({ apis: NONE, reachable: null, keyInfo: null, updatedAt: null, loading: true });
  const request = useRequest('every');

  const refresh = useCallback(() => {
    setData((current) => ({ ...current, loading: true }));
    const catalogueAndHealth = () => Promise.all([list().catch(() => NONE), checkHealth()]);
    request(catalogueAndHealth, {
      onValue: ([apis, reachable]) => {
        setData((current) => ({ ...current, apis, reachable, updatedAt: new Date(), loading: false }));
        // Without a key the last record stays as it was.
        if (apiKey === '') return;
        request(() => lookupKey(apiKey), {
          onValue: (keyInfo) => setData((current) => ({ ...current, keyInfo })),
          onFailure: () => setData((current) => ({ ...current, keyInfo: null })),
        });
      },
      // Neither request fails, but a refresh must never stay loading.
      onFailure: () => setData((current) => ({ ...current, loading: false })),
    });
  }, [apiKey, request]);

  useEffect(() => {
    refresh();
    const timer = setInterval(refresh, REFRESH_EVERY_MS);
    return () => clearInterval(timer);
  }, [refresh]);

  return { data, refresh };
}
