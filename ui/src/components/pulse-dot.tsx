import { useEffect, useRef } from 'preact/hooks';
import { pingHalo } from '../lib/ping';

export interface PulseDotProps {
  /** Background utility of the dot and its halo. */
  tone?: string;
}

/**
 * A solid 0.5rem dot with a halo that keeps growing and fading behind it. The
 * halo is decoration: it rests while nobody looks at the window.
 */
export function PulseDot({ tone = 'bg-primary' }: PulseDotProps) {
  const halo = useRef<HTMLSpanElement>(null);
  useEffect(() => pingHalo(halo.current!), []);
  return (
    <span class="relative flex size-2 shrink-0" aria-hidden="true">
      <span ref={halo} data-korvex-decorative class={`absolute inset-0 rounded-full opacity-60 ${tone}`} />
      <span class={`relative size-2 rounded-full ${tone}`} />
    </span>
  );
}
