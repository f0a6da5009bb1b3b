import type { ComponentChildren } from 'preact';

const TONE = {
  fg: 'text-fg',
  ok: 'text-ok',
  warn: 'text-warn',
  danger: 'text-danger',
  primary: 'text-primary',
} as const;
export type TileTone = keyof typeof TONE;

export interface StatTileProps {
  icon: ComponentChildren;
  label: string;
  value: string | number;
  tone: TileTone;
  subLine?: string;
}

export function StatTile({ icon, label, value, tone, subLine }: StatTileProps) {
  return (
    <div class="card p-4">
      <p class="flex items-center gap-2 text-xs text-muted">
        {icon}
        {label}
      </p>
      <p class={`font-display text-3xl tracking-tight ${TONE[tone]}`}>{value}</p>
      {subLine !== undefined && <p class="text-[11px] text-muted">{subLine}</p>}
    </div>
  );
}
