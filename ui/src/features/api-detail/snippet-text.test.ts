import { describe, expect, it } from 'vitest';
import { snippetText } from './snippet-text';

describe('snippetText', () => {
  it.each([
    { name: 'a string as it is', payload: 'print(1)', expected: 'print(1)' },
    { name: 'code over files', payload: { code: 'main()', files: [{ content: 'x' }] }, expected: 'main()' },
    { name: 'files joined by a blank line', payload: { files: [{ content: 'a' }, { content: 'b' }] }, expected: 'a\n\nb' },
    { name: 'a file without content adds an empty piece', payload: { files: [{ content: 'a' }, {}, { content: 'c' }] }, expected: 'a\n\n\n\nc' },
    { name: 'a null code falls through to files', payload: { code: null, files: [{ content: 'f' }] }, expected: 'f' },
    { name: 'another object as indented JSON', payload: { reason: 'none', n: 1 }, expected: '{\n  "reason": "none",\n  "n": 1\n}' },
    { name: 'a number as its digits', payload: 42, expected: '42' },
    { name: 'an empty string stays empty', payload: '', expected: '' },
    { name: 'an empty code stays empty', payload: { code: '' }, expected: '' },
    { name: 'an empty file list stays empty', payload: { files: [] }, expected: '' },
  ])('$name', ({ payload, expected }) => {
    expect(snippetText(payload)).toBe(expected);
  });

  it.each([null, undefined])('fails for %s with the line the viewer shows', (payload) => {
    expect(() => snippetText(payload)).toThrow(new Error('The gateway sent no snippet for this language'));
  });
});
