import type { ApiSummary } from '../../lib/gateway-types';

// Ends each searchable text inside the one long text of a list. A query
// without a line break cannot match across two texts; one with a line break
// (never typed: a search field drops them) is compared text by text instead.
const SEPARATOR = '\n';

/**
 * A list's searchable texts (title, description and category of each API,
 * lower-cased) laid end to end in one text, built once per list: one
 * indexOf scan over it finds the matches faster than a test per API.
 */
export interface SearchIndex {
  apis: readonly ApiSummary[];
  text: string;
  /** Where each API's texts start in `text`, and one more entry for the end. */
  starts: Uint32Array;
}

export function buildSearchIndex(apis: readonly ApiSummary[]): SearchIndex {
  const parts: string[] = [];
  const starts = new Uint32Array(apis.length + 1);
  let offset = 0;
  apis.forEach((api, i) => {
    starts[i] = offset;
    for (const field of [api.title, api.description, api.category]) {
      const lower = field.toLowerCase();
      parts.push(lower, SEPARATOR);
      offset += lower.length + 1;
    }
  });
  starts[apis.length] = offset;
  return { apis, text: parts.join(''), starts };
}

/**
 * A list and its search text, which is built the first time a query needs it:
 * the first cards need none, and over thousands of APIs it is work the first
 * frame would otherwise wait for.
 */
export interface SearchList {
  apis: readonly ApiSummary[];
  index: () => SearchIndex;
}

export function searchList(apis: readonly ApiSummary[]): SearchList {
  let built: SearchIndex | null = null;
  return { apis, index: () => (built ??= buildSearchIndex(apis)) };
}

/** The shown APIs and what they were chosen by, so the next keystroke can keep them. */
export interface FilterResult {
  list: SearchList;
  needle: string;
  category: string | null;
  apis: readonly ApiSummary[];
}

/** The APIs whose texts contain `needle`, in list order. */
function matching(list: SearchList, needle: string): readonly ApiSummary[] {
  if (needle === '') return list.apis;
  const { apis, text, starts } = list.index();
  if (needle.includes(SEPARATOR)) {
    return apis.filter(({ title, description, category }) =>
      [title, description, category].some((field) => field.toLowerCase().includes(needle)),
    );
  }
  const found: ApiSummary[] = [];
  let i = 0;
  let at = text.indexOf(needle);
  while (at !== -1) {
    while (starts[i + 1]! <= at) i += 1;
    found.push(apis[i]!);
    // One match is enough: go on from the next API's texts.
    i += 1;
    at = text.indexOf(needle, starts[i]!);
  }
  return found;
}

/**
 * The APIs to show, in list order: those of the chosen category (exact, case
 * counts), whose title, description or category contains the trimmed,
 * lower-cased query. toLowerCase is the locale-independent default mapping.
 *
 * Given the previous result, one with the same APIs keeps the previous list,
 * so the page need not redraw.
 */
export function filterApis(list: SearchList, query: string, category: string | null, previous: FilterResult | null = null): FilterResult {
  const needle = query.trim().toLowerCase();
  const comparable = previous !== null && previous.list === list && previous.category === category;
  if (comparable && previous.needle === needle) return previous;
  const found = matching(list, needle);
  const apis = category === null ? found : found.filter((api) => api.category === category);
  if (comparable && sameApis(apis, previous.apis)) return { ...previous, needle };
  return { list, needle, category, apis };
}

function sameApis(a: readonly ApiSummary[], b: readonly ApiSummary[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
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
