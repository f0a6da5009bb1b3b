import type { ComponentChildren } from 'preact';

// Whole class strings, so the style sheet's scanner finds them.
const TONE = {
  selected: 'border-primary/40 bg-primary/10 text-primary',
  idle: 'border-grid text-muted hover:text-fg',
} as const;

export interface ChipProps {
  selected: boolean;
  onPress: () => void;
  children: ComponentChildren;
  /** A spoken name when the visible label is not enough. */
  label?: string;
}

/** A pressable badge; the selected one is highlighted in the accent colour. */
export function Chip({ selected, onPress, children, label }: ChipProps) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      aria-label={label}
      class={`badge color-transition ${selected ? TONE.selected : TONE.idle}`}
      onClick={onPress}
    >
      {children}
    </button>
  );
}
