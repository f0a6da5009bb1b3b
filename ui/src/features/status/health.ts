import type { ApiSummary } from '../../lib/gateway-types';

export type HealthClass = 'ok' | 'warn' | 'down';

export function healthClass(api: Pick<ApiSummary, 'uptime' | 'uptimeStatus'>): HealthClass {
  if (typeof api.uptime === 'number') return api.uptime < 50 ? 'down' : api.uptime < 95 ? 'warn' : 'ok';
  return api.uptimeStatus === 'down' ? 'down' : 'ok';
}

export interface HealthSummary {
  /** One class per API, in list order. */
  classes: HealthClass[];
  /**
   * What the squares show (slug, tooltip and class of each, in order) as one
   * text, so a refresh that changes none of them need not redraw the grid.
   */
  squaresKey: string;
  operational: number;
  degraded: number;
  down: number;
  /** APIs the Korvex key reaches by itself, whatever their health. */
  keyless: number;
  /** APIs that are not ok, lowest uptime first (none counts as 0), ties in list order. */
  attention: ApiSummary[];
  /** What the attention rows show (slug, title, category, figure and class of each, in order) as one text. */
  attentionKey: string;
}

/** Everything the dashboard derives from the catalogue, in one pass over it. */
export function summariseHealth(apis: readonly ApiSummary[]): HealthSummary {
  const summary: HealthSummary = {
    classes: [],
    squaresKey: '',
    operational: 0,
    degraded: 0,
    down: 0,
    keyless: 0,
    attention: [],
    attentionKey: '',
  };
  const squares: string[] = [];
  for (const api of apis) {
    const health = healthClass(api);
    summary.classes.push(health);
    squares.push(`${api.slug}\u0000${squareLabel(api)}\u0000${health}`);
    if (health === 'ok') summary.operational += 1;
    else {
      if (health === 'warn') summary.degraded += 1;
      else summary.down += 1;
      summary.attention.push(api);
    }
    if (api.keyIncluded) summary.keyless += 1;
  }
  summary.squaresKey = squares.join('\u0001');
  // Array.prototype.sort is stable, so equal uptimes keep their list order.
  summary.attention.sort((a, b) => (a.uptime ?? 0) - (b.uptime ?? 0));
  summary.attentionKey = summary.attention
    .map((api) => `${api.slug}\u0000${api.title}\u0000${api.category}\u0000${uptimeOrStatus(api, '%')}\u0000${healthClass(api)}`)
    .join('\u0001');
  return summary;
}

export type OverallTone = 'ok' | 'warn' | 'danger';

/** The overall pill: nothing heard yet, all well, some APIs down, or no gateway. */
export function overallReading(reachable: boolean | null, downCount: number): { text: string; tone: OverallTone } {
  if (reachable === null) return { text: 'Checking…', tone: 'danger' };
  if (!reachable) return { text: 'Gateway unreachable', tone: 'danger' };
  return downCount === 0 ? { text: 'All systems operational', tone: 'ok' } : { text: 'Partial degradation', tone: 'warn' };
}

/** A square's tooltip: the title, then the uptime or the health word. */
export function squareLabel(api: Pick<ApiSummary, 'title' | 'uptime' | 'uptimeStatus'>): string {
  return `${api.title} · ${uptimeOrStatus(api, '% uptime')}`;
}

/** The uptime followed by "%", or the gateway's health word when there is no figure. */
export function uptimeOrStatus(api: Pick<ApiSummary, 'uptime' | 'uptimeStatus'>, suffix: string): string {
  return typeof api.uptime === 'number' ? `${api.uptime}${suffix}` : (api.uptimeStatus ?? '');
}
