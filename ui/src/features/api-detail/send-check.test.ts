import { describe, expect, it } from 'vitest';
import type { EndpointParam } from '../../lib/gateway-types';
import { placeholderOf, seededValues, sendBlocker } from './send-check';

const PARAMS: EndpointParam[] = [
  { name: 'a', in: 'query', required: true },
  { name: 'opt', in: 'query' },
  { name: 'b', in: 'path', required: true },
  { name: 'c', in: 'query', required: true },
];

describe('sendBlocker', () => {
  it.each([
    { key: '', values: {}, expected: 'Set your Korvex key in Settings first.' },
    { key: 'k', values: { c: 'x' }, expected: 'Fill in: a, b' },
    { key: 'k', values: { a: '   ', b: '\t', c: 'x' }, expected: 'Fill in: a, b' },
    { key: 'k', values: { a: 'x', b: 'y', c: 'z', opt: '  ' }, expected: '' },
    { key: 'k', values: { a: ' x ', b: 'y', c: 'z' }, expected: '' },
  ])('key "$key", values $values', ({ key, values, expected }) => {
    expect(sendBlocker(key, PARAMS, new Map(Object.entries(values)))).toBe(expected);
  });
});

describe('starting values and placeholders', () => {
  const params: EndpointParam[] = [
    { name: 'city', in: 'query', example: 'Lisbon', description: 'A city', type: 'string' },
    { name: 'empty', in: 'query', example: '', description: 'Ignored', type: 'string' },
    { name: 'described', in: 'query', description: 'Days ahead', type: 'integer' },
    { name: 'typed', in: 'query', type: 'boolean' },
    { name: 'bare', in: 'query' },
  ];

  it('seeds only non-empty examples, in parameter order', () => {
    expect([...seededValues(params)]).toEqual([['city', 'Lisbon']]);
  });

  it('takes the example, even an empty one, then the description, then the type', () => {
    expect(params.map(placeholderOf)).toEqual(['Lisbon', '', 'Days ahead', 'boolean', '']);
  });
});
