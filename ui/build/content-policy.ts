// The content policy that the page document carries in a meta element. The
// document is served exactly as stored, so the policy is written into it when
// the page is built, with the gateway's origin as the only place the page may
// connect to.

/** The gateway's origin: scheme, host and port, nothing else of the address. */
export function gatewayOrigin(gatewayUrl: string): string {
  let url: URL;
  try {
    url = new URL(gatewayUrl);
  } catch {
    throw new Error(`the gateway address "${gatewayUrl}" is not an absolute URL`);
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    throw new Error(`the gateway address "${gatewayUrl}" is neither https nor http`);
  }
  return url.origin;
}

/**
 * Scripts, styles and fonts from the page's own origin only, connections to
 * the gateway and the page's own files (which never leave the machine, and
 * which the window's tests read back with their headers), images from the page, object URLs (image answers) and
 * data URLs; everything else (frames, media, workers, objects, a base
 * element, form submissions) refused.
 */
export function contentPolicy(gatewayUrl: string): string {
  return [
    "default-src 'none'",
    "script-src 'self'",
    "style-src 'self'",
    "font-src 'self'",
    `connect-src 'self' ${gatewayOrigin(gatewayUrl)}`,
    "img-src 'self' blob: data:",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

const CHARSET = /<meta\s+charset=[^>]*>/i;

/**
 * Puts the policy right after the character set, ahead of every script and
 * style sheet it governs. A document without that element is refused rather
 * than left without a policy.
 */
export function withContentPolicy(html: string, policy: string): string {
  if (/http-equiv=["']?content-security-policy/i.test(html)) throw new Error('the page document already has a content policy');
  const charset = CHARSET.exec(html);
  if (charset === null) throw new Error('the page document has no <meta charset> to put the content policy after');
  const at = charset.index + charset[0].length;
  const meta = `\n    <meta http-equiv="Content-Security-Policy" content="${policy}" />`;
  return html.slice(0, at) + meta + html.slice(at);
}
