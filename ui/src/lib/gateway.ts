// GatewayClient: the page's only access to the marketplace gateway. Plain
// asynchronous functions without state or cache; every request is one GET.
import { gatewayBaseUrl } from './config';
import { asApiDetail, asCatalogue, asKeyInfo } from './gateway-shapes';
import type { ApiDetail, ApiSummary, CallResult, CallValues, KeyInfo, SdkPayload } from './gateway-types';
import { markStart } from './start-marks';

export { gatewayBaseUrl };

const JSON_ONLY = { accept: 'application/json' } as const;

function isSuccess(status: number): boolean {
  return status >= 200 && status <= 299;
}

async function fetchData(path: string): Promise<unknown> {
  const response = await fetch(gatewayBaseUrl + path, { headers: JSON_ONLY });
  // The body of a failed answer is never read: the status says enough.
  if (!isSuccess(response.status)) throw new Error(`Gateway ${response.status}`);
  const body = (await response.json()) as { data?: unknown } | null;
  return body?.data;
}

// These are async so that a failure to encode an argument (a lone surrogate)
// rejects the promise like any other failure instead of throwing.

export async function list(): Promise<ApiSummary[]> {
  const data = await fetchData('/v1/apis');
  markStart('catalogue-parsed');
  const apis = asCatalogue(data);
  markStart('catalogue-checked');
  return apis;
}

export async function search(query: string): Promise<unknown> {
  return fetchData(`/v1/search?q=${encodeURIComponent(query)}&limit=80`);
}

export async function detail(slug: string): Promise<ApiDetail> {
  return asApiDetail(await fetchData(`/v1/apis/${encodeURIComponent(slug)}`));
}

export async function sdk(slug: string, lang: string): Promise<SdkPayload> {
  return fetchData(`/v1/apis/${encodeURIComponent(slug)}/sdk?lang=${lang}`);
}

/** Whether the gateway answers its health check with a success; never fails. */
export async function checkHealth(): Promise<boolean> {
  try {
    const response = await fetch(gatewayBaseUrl + '/health');
    return isSuccess(response.status);
  } catch {
    return false;
  }
}

/** The key's record, or null for any problem (rejected key, no record, network); never fails. */
export async function lookupKey(key: string): Promise<KeyInfo | null> {
  try {
    const response = await fetch(gatewayBaseUrl + '/v1/keys', { headers: { 'x-korvex-key': key } });
    if (!isSuccess(response.status)) return null;
    const body: unknown = await response.json();
    return asKeyInfo(typeof body === 'object' && body !== null ? (body as { data?: unknown }).data : undefined);
  } catch {
    return null;
  }
}

function callUrl(slug: string, operationId: string, values: CallValues): string {
  const url = `${gatewayBaseUrl}/v1/call/${encodeURIComponent(slug)}/${encodeURIComponent(operationId)}`;
  // URLSearchParams writes the form-urlencoded query: a blank becomes "+".
  const query = new URLSearchParams();
  const entries = values instanceof Map ? values.entries() : Object.entries(values);
  for (const [name, value] of entries) {
    // Values go out exactly as typed; only the empty string is left out.
    if (typeof value === 'string' && value !== '') query.append(name, value);
  }
  const text = query.toString();
  return text === '' ? url : `${url}?${text}`;
}

/**
 * Sends a trial request through the gateway's call proxy. Every HTTP status is
 * a result; only a missing answer or an unreadable body fails.
 */
export async function callEndpoint(
  slug: string,
  operationId: string,
  values: CallValues,
  key: string,
): Promise<CallResult> {
  const response = await fetch(callUrl(slug, operationId, values), {
    headers: { 'x-korvex-key': key, 'x-korvex-client': 'desktop' },
  });
  const contentType = response.headers.get('content-type') ?? '';
  if (contentType.toLowerCase().startsWith('image/')) {
    const imageUrl = URL.createObjectURL(await response.blob());
    return { status: response.status, contentType, imageUrl };
  }
  return { status: response.status, contentType, text: await response.text() };
}
