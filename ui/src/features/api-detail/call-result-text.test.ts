import { describe, expect, it } from 'vitest';
import { bodyText, statusLine } from './call-result-text';

describe('statusLine', () => {
  it.each([
    { status: 200, contentType: 'application/json; charset=utf-8', expected: 'status 200 · application/json' },
    { status: 404, contentType: 'application/json', expected: 'status 404 · application/json' },
    { status: 204, contentType: '', expected: 'status 204 · ' },
    { status: 500, contentType: 'text/html;charset=x;q=1', expected: 'status 500 · text/html' },
  ])('$contentType', ({ status, contentType, expected }) => {
    expect(statusLine({ status, contentType, text: '' })).toBe(expected);
  });
});

describe('bodyText', () => {
  it.each([
    { name: 'numbers in their shortest form', text: '{"price":1.50,"n":1E3,"neg":-0}', expected: '{\n  "price": 1.5,\n  "n": 1000,\n  "neg": 0\n}' },
    { name: 'nested and empty containers', text: '[1,{"a":[]},{}]', expected: '[\n  1,\n  {\n    "a": []\n  },\n  {}\n]' },
    { name: 'members keep their order, index-like names too', text: '{"b":1,"2":2,"a":3}', expected: '{\n  "b": 1,\n  "2": 2,\n  "a": 3\n}' },
    { name: 'a repeated member keeps its first place and last value', text: '{"a":1,"b":2,"a":3}', expected: '{\n  "a": 3,\n  "b": 2\n}' },
    { name: 'strings with escapes and brackets', text: '{"s":"a\\"b}\\u00e9,[", "t": "\\/"}', expected: '{\n  "s": "a\\"b}é,[",\n  "t": "/"\n}' },
    { name: 'a bare scalar', text: ' "hi" ', expected: '"hi"' },
    { name: 'literals', text: '[true,false,null]', expected: '[\n  true,\n  false,\n  null\n]' },
    { name: 'plain text', text: 'Hello, world', expected: 'Hello, world' },
    { name: 'HTML', text: '<html><body>x</body></html>', expected: '<html><body>x</body></html>' },
    { name: 'an empty body', text: '', expected: '' },
    { name: 'almost JSON', text: '{"a":1,}', expected: '{"a":1,}' },
  ])('$name', ({ text, expected }) => {
    expect(bodyText(text)).toBe(expected);
  });

  it('never throws for a document nested deeper than the writer can follow', () => {
    const deep = '['.repeat(100_000) + ']'.repeat(100_000);
    expect(() => bodyText(deep)).not.toThrow();
  });
});
