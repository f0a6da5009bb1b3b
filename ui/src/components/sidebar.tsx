import type { Route } from '../lib/route';
import { LogoMark } from './logo-mark';
import { ProductName } from './product-name';

interface NavEntry {
  label: string;
  glyph: string;
  target: Route;
  isActive: (route: Route) => boolean;
}

const NAV_ENTRIES: readonly NavEntry[] = [
  // Stays highlighted while an API's page is open, whichever view opened it.
  {
    label: 'Marketplace',
    glyph: '◇',
    target: { name: 'marketplace' },
    isActive: (route) => route.name === 'marketplace' || route.name === 'detail',
  },
  { label: 'Status', glyph: '◈', target: { name: 'status' }, isActive: (route) => route.name === 'status' },
  { label: 'Settings', glyph: '⚙', target: { name: 'settings' }, isActive: (route) => route.name === 'settings' },
];

interface NavItemProps {
  entry: NavEntry;
  active: boolean;
  onNavigate: (route: Route) => void;
}

function NavItem({ entry, active, onNavigate }: NavItemProps) {
  const tone = active ? 'bg-primary/15 text-primary' : 'text-muted hover:bg-bg-raised hover:text-fg';
  return (
    <button
      type="button"
      aria-current={active ? 'page' : undefined}
      onClick={() => onNavigate(entry.target)}
      class={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm color-transition ${tone}`}
    >
      <span aria-hidden="true" class="text-[1rem]">
        {entry.glyph}
      </span>
      {entry.label}
    </button>
  );
}

export interface SidebarProps {
  route: Route;
  apiKey: string;
  version: string;
  onNavigate: (route: Route) => void;
}

export function Sidebar({ route, apiKey, version, onNavigate }: SidebarProps) {
  return (
    <div class="flex w-52 shrink-0 flex-col border-r border-grid bg-bg/40 p-3">
      <div class="mb-4 px-2 pt-1">
        <div class="flex items-center gap-2">
          <LogoMark size={22} />
          <ProductName className="font-display text-lg tracking-tight" />
        </div>
        <p class="mt-0.5 text-[11px] text-muted">one key, every API</p>
      </div>
      <nav aria-label="Main" class="flex flex-col gap-1">
        {NAV_ENTRIES.map((entry) => (
          <NavItem key={entry.label} entry={entry} active={entry.isActive(route)} onNavigate={onNavigate} />
        ))}
      </nav>
      <div class="mt-auto flex flex-col gap-2">
        {/* Reads only whether a key is held; it never checks the key. */}
        <div data-testid="key-status" class="rounded-lg border border-grid bg-bg-raised/60 p-3 text-[11px] text-muted">
          {apiKey !== '' ? (
            <span class="text-ok">
              <span aria-hidden="true">●</span> Key connected
            </span>
          ) : (
            <button type="button" class="text-primary hover:underline" onClick={() => onNavigate({ name: 'settings' })}>
              Set your Korvex key →
            </button>
          )}
        </div>
        {version !== '' && (
          <p data-testid="app-version" class="text-center font-mono text-[10px] text-muted/70">
            v{version}
          </p>
        )}
      </div>
    </div>
  );
}
