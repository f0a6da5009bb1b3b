import type { SdkPayload } from '../../lib/gateway-types';

/** The failure text for an answer that holds no payload at all. */
const NO_SNIPPET = 'The gateway sent no snippet for this language';

const has = (payload: object, member: string): boolean => {
  const value = (payload as Record<string, unknown>)[member];
  return value !== undefined && value !== null;
};

/**
 * The snippet text of a payload, by the first rule that applies: a string as
 * it is; `code`; the `content` of each of `files` joined by a blank line; any
 * other value as indented JSON. A null or absent payload is a failure.
 */
export function snippetText(payload: SdkPayload): string {
  if (payload === null || payload === undefined) throw new Error(NO_SNIPPET);
  if (typeof payload === 'string') return payload;
  if (typeof payload === 'object') {
    if (has(payload, 'code')) return asText((payload as { code: unknown }).code);
    if (has(payload, 'files')) {
      const files = (payload as { files: unknown }).files;
      if (Array.isArray(files)) return files.map(fileContent).join('\n\n');
      return asText(files);
    }
  }
  return JSON.stringify(payload, null, 2);
}

// `code` and `content` should be strings; anything else is shown as its JSON.
function asText(value: unknown): string {
  return typeof value === 'string' ? value : (JSON.stringify(value, null, 2) ?? '');
}

function fileContent(file: unknown): string {
  if (typeof file !== 'object' || file === null) return '';
  const content = (file as { content?: unknown }).content;
  return content === undefined || content === null ? '' : asText(content);
}
