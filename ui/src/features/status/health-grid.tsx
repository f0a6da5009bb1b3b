import { memo } from 'preact/compat';
import type { ApiSummary } from '../../lib/gateway-types';
import { squareLabel, type HealthClass } from './health';

const SQUARE = {
  ok: 'bg-ok/80',
  warn: 'bg-warn',
  down: 'bg-danger',
} as const;

export interface HealthGridProps {
  apis: readonly ApiSummary[];
  classes: readonly HealthClass[];
  /** Changes whenever a square would; see HealthSummary. */
  squaresKey: string;
  onOpen: (slug: string) => void;
}

const squareOf = (target: EventTarget | null) =>
  target instanceof Element ? target.closest<HTMLButtonElement>('button[data-slug]') : null;

/**
 * One square per API, with a single press handler on the grid. It redraws only
 * when a square changes, so the loading toggles, the clock and a refresh that
 * brings the same health do not redraw thousands of squares. Only the first
 * square is a tab stop; the arrow keys move along. A square is named by the
 * API's title; its tooltip, the title with the uptime, is its description.
 */
export const HealthGrid = memo(function HealthGrid({ apis, classes, onOpen }: HealthGridProps) {
  const press = (event: MouseEvent) => {
    const slug = squareOf(event.target)?.dataset.slug;
    if (slug !== undefined) onOpen(slug);
  };
  const move = (event: KeyboardEvent) => {
    const square = squareOf(event.target);
    if (square === null) return;
    const next =
      event.key === 'ArrowRight' || event.key === 'ArrowDown'
        ? square.nextElementSibling
        : event.key === 'ArrowLeft' || event.key === 'ArrowUp'
          ? square.previousElementSibling
          : null;
    if (next instanceof HTMLElement) {
      event.preventDefault();
      next.focus();
    }
  };
  return (
    <div role="group" aria-label="Every API" class="flex flex-wrap gap-[5px]" onClick={press} onKeyDown={move}>
      {apis.map((api, index) => {
        const label = squareLabel(api);
        return (
          <button
            key={api.slug}
            type="button"
            data-slug={api.slug}
            title={label}
            aria-label={api.title}
            tabIndex={index === 0 ? 0 : -1}
            class={`size-[18px] rounded-[4px] transform-transition hover:scale-125 hover:ring-1 hover:ring-fg/30 ${SQUARE[classes[index] ?? 'ok']}`}
          />
        );
      })}
    </div>
  );
}, sameSquares);

function sameSquares(before: HealthGridProps, after: HealthGridProps): boolean {
  return before.squaresKey === after.squaresKey && before.onOpen === after.onOpen;
}
