import { Sparkles } from 'lucide-preact';
import { useRef, useState } from 'preact/hooks';
import { restartApp } from '../../lib/native';
import { applyDownloadEvent, NEW_ATTEMPT } from './download-progress';
import { useUpdateOffer } from './use-update-offer';

type Phase = 'idle' | 'downloading' | 'done';

/**
 * The strip under the title bar that offers a newer release, downloads and
 * installs it on request and restarts the program. Without an update it
 * draws nothing. Failures are silent: the button simply comes back.
 */
export function UpdateBanner() {
  const update = useUpdateOffer();
  const [phase, setPhase] = useState<Phase>('idle');
  // The last percentage survives a failed attempt and shows until the next one computes its own.
  const [percent, setPercent] = useState(0);
  const busy = useRef(false);

  if (!update) return null;

  const install = () => {
    if (busy.current) return;
    busy.current = true;
    setPhase('downloading');
    let attempt = NEW_ATTEMPT;
    update
      .downloadAndInstall((event) => {
        const step = applyDownloadEvent(attempt, event);
        attempt = step.attempt;
        if (step.percent !== undefined) setPercent(step.percent);
        if (step.finished) setPhase('done');
      })
      .then(restartApp)
      .catch(() => {
        busy.current = false;
        setPhase('idle');
      });
  };

  return (
    <div
      data-testid="update-banner"
      class="flex items-center justify-between gap-3 border-b border-primary/25 bg-primary/10 px-4 py-2 text-sm">
      <div class="flex items-center gap-2 text-fg">
        <Sparkles class="h-4 w-4 text-primary" aria-hidden="true" />
        <span>
          KorvexLine <span class="font-medium text-primary">v{update.version}</span> is available.
        </span>
      </div>
      {phase === 'idle' && (
        <button
          type="button"
          class="rounded-md bg-primary px-3 py-1 text-xs font-medium text-on-primary hover:brightness-110"
          onClick={install}
        >
          Update now
        </button>
      )}
      {phase === 'downloading' && <span class="font-mono text-xs text-muted">Downloading… {percent}%</span>}
      {phase === 'done' && <span class="text-xs text-ok">Restarting…</span>}
    </div>
  );
}
