// The gateway's answers are checked here once, so a record of the wrong shape
// becomes a clear failure or a repaired entry instead of a crash in a view.
import type { ApiDetail, ApiSummary, Endpoint, EndpointParam, KeyInfo } from './gateway-types';

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const optionalText = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const uptimeOf = (value: unknown): number | null | undefined =>
  typeof value === 'number' && Number.isFinite(value) ? value : value === undefined ? undefined : null;

export class WrongShape extends Error {
  constructor(what: string) {
    super(`The gateway sent ${what} of an unexpected shape`);
  }
}

/**
 * The catalogue: entries without a string `slug` and `title` cannot be shown
 * or opened and are left out; other fields of the wrong type are repaired.
 */
export function asCatalogue(data: unknown): ApiSummary[] {
  if (!Array.isArray(data)) throw new WrongShape('a catalogue');
  const apis: ApiSummary[] = [];
  for (const entry of data) {
    if (!isObject(entry) || typeof entry.slug !== 'string' || typeof entry.title !== 'string') continue;
    const api: ApiSummary = {
      slug: entry.slug,
      title: entry.title,
      description: text(entry.description),
      category: text(entry.category),
      endpointCount: typeof entry.endpointCount === 'number' ? entry.endpointCount : 0,
      keyIncluded: entry.keyIncluded === true,
    };
    const uptime = uptimeOf(entry.uptime);
    if (uptime !== undefined) api.uptime = uptime;
    const uptimeStatus = optionalText(entry.uptimeStatus);
    if (uptimeStatus !== undefined) api.uptimeStatus = uptimeStatus;
    apis.push(api);
  }
  return apis;
}

function asParam(entry: unknown): EndpointParam | null {
  if (!isObject(entry) || typeof entry.name !== 'string') return null;
  // Examples should be strings; a number or a boolean is shown as its text.
  const example =
    typeof entry.example === 'number' || typeof entry.example === 'boolean' ? String(entry.example) : entry.example;
  const param: EndpointParam = { name: entry.name, in: text(entry.in), required: entry.required === true };
  if (typeof example === 'string') param.example = example;
  const description = optionalText(entry.description);
  if (description !== undefined) param.description = description;
  const type = optionalText(entry.type);
  if (type !== undefined) param.type = type;
  return param;
}

function asEndpoint(entry: unknown): Endpoint | null {
  if (!isObject(entry) || typeof entry.operationId !== 'string') return null;
  const endpoint: Endpoint = {
    operationId: entry.operationId,
    method: text(entry.method),
    path: text(entry.path),
    params: Array.isArray(entry.params) ? entry.params.map(asParam).filter((p) => p !== null) : [],
  };
  const summary = optionalText(entry.summary);
  if (summary !== undefined) endpoint.summary = summary;
  return endpoint;
}

/** An API's record: it must be an object; endpoints without an `operationId` are left out. */
export function asApiDetail(data: unknown): ApiDetail {
  if (!isObject(data)) throw new WrongShape("an API's record");
  const seen = new Set<string>();
  const endpoints: Endpoint[] = [];
  for (const entry of Array.isArray(data.endpoints) ? data.endpoints : []) {
    const endpoint = asEndpoint(entry);
    // The expanded row is named by its operation id, so it must be unique.
    if (endpoint === null || seen.has(endpoint.operationId)) continue;
    seen.add(endpoint.operationId);
    endpoints.push(endpoint);
  }
  const record: ApiDetail = {
    title: text(data.title),
    description: text(data.description),
    category: text(data.category),
    keyIncluded: data.keyIncluded === true,
    baseUrl: text(data.baseUrl),
    endpoints,
  };
  const uptime = uptimeOf(data.uptime);
  if (uptime !== undefined) record.uptime = uptime;
  const uptimeStatus = optionalText(data.uptimeStatus);
  if (uptimeStatus !== undefined) record.uptimeStatus = uptimeStatus;
  return record;
}

/**
 * The key lookup's `data`: the first record of `keys`, or null when there is
 * none or it has no numeric `usage` (the one figure the page shows). A `plan`
 * that is not text reads as no plan.
 */
export function asKeyInfo(data: unknown): KeyInfo | null {
  const keys = isObject(data) ? data.keys : undefined;
  const first: unknown = Array.isArray(keys) ? keys[0] : undefined;
  if (!isObject(first) || typeof first.usage !== 'number' || !Number.isFinite(first.usage)) return null;
  return { usage: first.usage, plan: text(first.plan) };
}
