import type { ApiSummary } from '../../lib/gateway';

/** One API with its searchable texts lower-cased once per list, not per keystroke. */
export interface SearchEntry {
  api: ApiSummary;
  title: string;
  description: string;
  category: string;
}

export function buildSearchIndex(apis: readonly ApiSummary[]): SearchEntry[] {
  return apis.map((api) => ({
    api,
    title: api.title.toLowerCase(),
    description: api.description.toLowerCase(),
    category: api.category.toLowerCase(),
  }));
}

/**
 * The APIs to show, in list order: those of the chosen category (exact, case
 * counts), whose title, description or category contains the trimmed,
 * lower-cased query. toLowerCase is the locale-independent default mapping.
 */
export function filterApis(index: readonly SearchEntry[], query: string, category: string | null): ApiSummary[] {
  const needle = query.trim().toLowerCase();
  const shown: ApiSummary[] = [];
  for (const entry of index) {
    if (category !== null && entry.api.category !== category) continue;
    if (
      needle !== '' &&
      !entry.title.includes(needle) &&
      !entry.description.includes(needle) &&
      !entry.category.includes(needle)
    ) {
      continue;
    }
    shown.push(entry.api);
  }
  return shown;
}

export interface CategoryCount {
  category: string;
  count: number;
}

/** One count per category of the whole list, largest first; ties keep first-occurrence order. */
export function categoryCounts(apis: readonly ApiSummary[]): CategoryCount[] {
  const counts = new Map<string, number>();
  for (const api of apis) counts.set(api.category, (counts.get(api.category) ?? 0) + 1);
  // Map iteration follows first insertion and Array.prototype.sort is stable.
  return [...counts].map(([category, count]) => ({ category, count })).sort((a, b) => b.count - a.count);
}
