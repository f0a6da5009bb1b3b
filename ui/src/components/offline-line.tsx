import { useEffect, useState } from 'preact/hooks';
import { pageLocale, savedAgo } from '../lib/saved-ago';

export interface OfflineLineProps {
  /** When the data on show was kept. */
  savedAt: number;
  retrying: boolean;
  onRetry: () => void;
}

// The age on show is brought up to date this often while the line is there.
const AGE_REFRESH_MS = 30_000;

/**
 * Says that a view shows kept data because the gateway failed, how old it is,
 * and offers to ask the gateway again.
 */
export function OfflineLine({ savedAt, retrying, onRetry }: OfflineLineProps) {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), AGE_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);
  return (
    <div class="mt-2 flex flex-wrap items-center gap-3">
      <p role="status" class="text-sm text-warn">
        Offline · saved {savedAgo(savedAt, now, pageLocale())}
      </p>
      {/* Not disabled while the gateway is asked again: a disabled button
          would drop the keyboard focus. A press meanwhile is ignored. */}
      <button type="button" class="btn-ghost text-sm" aria-busy={retrying} onClick={() => !retrying && onRetry()}>
        Retry
      </button>
    </div>
  );
}
