import type { EndpointParam } from '../../lib/gateway-types';

/**
 * Why a trial request may not go out yet, or "" when it may. A missing key
 * is reported before empty required fields; a field of blanks alone is empty.
 */
export function sendBlocker(apiKey: string, params: readonly EndpointParam[], values: ReadonlyMap<string, string>): string {
  if (apiKey === '') return 'Set your Korvex key in Settings first.';
  const missing = params.filter((param) => param.required === true && (values.get(param.name) ?? '').trim() === '');
  return missing.length > 0 ? `Fill in: ${missing.map((param) => param.name).join(', ')}` : '';
}

/** The starting values: each parameter's example, when it has a non-empty one. */
export function seededValues(params: readonly EndpointParam[]): Map<string, string> {
  const values = new Map<string, string>();
  for (const param of params) if (param.example !== undefined && param.example !== '') values.set(param.name, param.example);
  return values;
}

/** A field's hint: the example (even an empty one), else the description, else the type. */
export function placeholderOf(param: EndpointParam): string {
  return param.example ?? param.description ?? param.type ?? '';
}
