import { describe, expect, it } from 'vitest';
import { contentPolicy, gatewayOrigin, withContentPolicy } from './content-policy';

describe('gatewayOrigin', () => {
  it.each([
    ['http://127.0.0.1:41780', 'http://127.0.0.1:41780'],
    ['http://127.0.0.1:41780/', 'http://127.0.0.1:41780'],
    ['https://gateway.korvexline.example', 'https://gateway.korvexline.example'],
    ['https://gateway.korvexline.example:443/v1/', 'https://gateway.korvexline.example'],
    ['https://user:pw@gw.example:8443/base?q=1#f', 'https://gw.example:8443'],
    ['http://[::1]:9000', 'http://[::1]:9000'],
  ])('%s connects to %s', (url, origin) => {
    expect(gatewayOrigin(url)).toBe(origin);
  });

  it.each([
    ['', 'is not an absolute URL'],
    ['gateway.example', 'is not an absolute URL'],
    ['ftp://gateway.example', 'is neither https nor http'],
    ['javascript:alert(1)', 'is neither https nor http'],
  ])('refuses %j', (url, why) => {
    expect(() => gatewayOrigin(url)).toThrow(why);
  });
});

describe('contentPolicy', () => {
  const directives = (policy: string) => Object.fromEntries(policy.split('; ').map((d) => [d.split(' ')[0], d.split(' ').slice(1).join(' ')]));

  it('admits the page origin for code, the gateway for connections and nothing else', () => {
    expect(directives(contentPolicy('http://127.0.0.1:41800/'))).toEqual({
      'default-src': "'none'",
      'script-src': "'self'",
      'style-src': "'self'",
      'font-src': "'self'",
      'connect-src': "'self' http://127.0.0.1:41800",
      'img-src': "'self' blob: data:",
      'object-src': "'none'",
      'base-uri': "'none'",
      'form-action': "'none'",
    });
  });

  it('never admits inline code or eval', () => {
    expect(contentPolicy('https://gw.example')).not.toMatch(/unsafe|\*|nonce|sha256/);
  });
});

describe('withContentPolicy', () => {
  const page = '<!doctype html>\n<html lang="en">\n  <head>\n    <meta charset="UTF-8" />\n    <title>T</title>\n    <script type="module" src="/assets/a.js"></script>\n  </head>\n</html>';

  it('puts the policy after the character set and before every script', () => {
    const html = withContentPolicy(page, "default-src 'none'");
    const meta = html.indexOf(`<meta http-equiv="Content-Security-Policy" content="default-src 'none'" />`);
    expect(meta).toBeGreaterThan(html.indexOf('<meta charset="UTF-8" />'));
    expect(meta).toBeLessThan(html.indexOf('<script'));
    expect(html.replace(/\n {4}<meta http-equiv[^>]*>/, '')).toBe(page);
  });

  it.each([
    ['no character set', '<html><head><script src="/a.js"></script></head></html>', 'no <meta charset>'],
    ['a policy of its own', page.replace('<title>', '<meta http-equiv="content-security-policy" content="x" /><title>'), 'already has'],
  ])('refuses a document with %s', (_what, html, why) => {
    expect(() => withContentPolicy(html, "default-src 'none'")).toThrow(why);
  });
});
