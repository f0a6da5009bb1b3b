// The gateway's records as the page uses them, after gateway-shapes has
// checked and repaired what arrived.

/** One entry of the catalogue. */
export interface ApiSummary {
  slug: string;
  title: string;
  description: string;
  category: string;
  endpointCount: number;
  /** Percent; shown only when present and not null. */
  uptime?: number | null;
  /** The gateway's health word; "down" is the only value the page tests for. */
  uptimeStatus?: string;
  keyIncluded: boolean;
}

export interface EndpointParam {
  name: string;
  /** Where the parameter belongs, as the gateway states it; shown only. */
  in: string;
  required?: boolean;
  example?: string;
  description?: string;
  type?: string;
}

export interface Endpoint {
  operationId: string;
  method: string;
  path: string;
  summary?: string;
  params: EndpointParam[];
}

export interface ApiDetail
  extends Pick<ApiSummary, 'title' | 'description' | 'category' | 'keyIncluded' | 'uptime' | 'uptimeStatus'> {
  baseUrl: string;
  endpoints: Endpoint[];
}

export interface KeyInfo {
  usage: number;
  /** "" when the gateway names no plan. */
  plan: string;
}

/** A snippet string, `{ code }`, `{ files: [{ content }] }` or any other JSON value. */
export type SdkPayload = unknown;

interface CallAnswer {
  /** The call proxy's HTTP status, whatever it is. */
  status: number;
  /** The answer's content-type header as sent; "" when there is none. */
  contentType: string;
}

/** The answer of a trial request: exactly one of `imageUrl` and `text`. */
export type CallResult =
  | (CallAnswer & { imageUrl: string; text?: never })
  | (CallAnswer & { text: string; imageUrl?: never });

/** The parameter values of a trial request, sent in iteration order. */
export type CallValues = ReadonlyMap<string, string> | Readonly<Record<string, string>>;
