import type { ComponentChildren } from 'preact';
import { windowClose, windowMinimize, windowToggleMaximize } from '../lib/native';
import { ProductName } from './product-name';
import { PulseDot } from './pulse-dot';

interface WindowButtonProps {
  label: string;
  children: ComponentChildren;
  onPress: () => Promise<void>;
  danger?: boolean;
}

function WindowButton({ label, children, onPress, danger = false }: WindowButtonProps) {
  const hover = danger ? 'hover:bg-danger/80 hover:text-on-danger' : 'hover:bg-bg-raised hover:text-fg';
  return (
    <button
      type="button"
      aria-label={label}
      // A failed window operation changes nothing and is not reported.
      onClick={() => void onPress().catch(() => {})}
      // The focus outline is drawn inside: the buttons touch the window edges.
      class={`flex h-8 w-11 items-center justify-center text-muted color-transition focus-visible:-outline-offset-2 ${hover}`}
    >
      <span aria-hidden="true">{children}</span>
    </button>
  );
}

/**
 * The page's own title bar. The strip and its left group are drag regions in
 * the host's plain form: only a press on their own surface moves the window,
 * so the dot, the name and the buttons are left unmarked.
 */
export function TitleBar() {
  return (
    <header
      data-korvex-drag-region
      class="flex h-9 shrink-0 items-center justify-between border-b border-grid bg-bg/80 backdrop-blur-[8px]"
    >
      <div data-korvex-drag-region class="ml-3 flex items-center gap-2">
        <PulseDot />
        <ProductName className="font-display text-[13px] tracking-tight" />
      </div>
      <div class="flex">
        <WindowButton label="Minimize" onPress={windowMinimize}>
          —
        </WindowButton>
        <WindowButton label="Maximize" onPress={windowToggleMaximize}>
          ▢
        </WindowButton>
        <WindowButton label="Close" onPress={windowClose} danger>
          ✕
        </WindowButton>
      </div>
    </header>
  );
}
