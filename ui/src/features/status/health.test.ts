import { describe, expect, it } from 'vitest';
import type { ApiSummary } from '../../lib/gateway-types';
import { healthClass, overallReading, summariseHealth } from './health';

describe('healthClass', () => {
  it.each([
    { api: { uptime: 95 }, expected: 'ok' },
    { api: { uptime: 94.9 }, expected: 'warn' },
    { api: { uptime: 50 }, expected: 'warn' },
    { api: { uptime: 49.9 }, expected: 'down' },
    { api: { uptime: 0, uptimeStatus: 'operational' }, expected: 'down' },
    { api: { uptime: 99, uptimeStatus: 'down' }, expected: 'ok' },
    { api: { uptime: null, uptimeStatus: 'down' }, expected: 'down' },
    { api: { uptimeStatus: 'degraded' }, expected: 'ok' },
    { api: {}, expected: 'ok' },
  ] as const)('$api is $expected', ({ api, expected }) => {
    expect(healthClass(api)).toBe(expected);
  });
});

const api = (slug: string, uptime: number | null | undefined, extra: Partial<ApiSummary> = {}): ApiSummary => ({
  slug,
  title: slug,
  description: '',
  category: 'c',
  endpointCount: 1,
  keyIncluded: false,
  ...(uptime === undefined ? {} : { uptime }),
  ...extra,
});

describe('summariseHealth', () => {
  it('counts, classes and the attention order (no uptime as 0, ties in list order)', () => {
    const summary = summariseHealth([
      api('fine', 99, { keyIncluded: true }),
      api('slow', 60),
      api('gone', null, { uptimeStatus: 'down' }),
      api('zero', 0),
      api('slow-too', 60, { keyIncluded: true }),
      api('silent', undefined, { uptimeStatus: 'down' }),
      api('low', 10),
    ]);
    expect(summary.classes).toEqual(['ok', 'warn', 'down', 'down', 'warn', 'down', 'down']);
    expect([summary.operational, summary.degraded, summary.down, summary.keyless]).toEqual([1, 2, 4, 2]);
    expect(summary.attention.map((a) => a.slug)).toEqual(['gone', 'zero', 'silent', 'low', 'slow', 'slow-too']);
  });

  it('is all zero for an empty catalogue', () => {
    expect(summariseHealth([])).toEqual({
      classes: [],
      squaresKey: '',
      operational: 0,
      degraded: 0,
      down: 0,
      keyless: 0,
      attention: [],
      attentionKey: '',
    });
  });

  it('changes the squares key exactly when a square would change', () => {
    const key = (apis: ApiSummary[]) => summariseHealth(apis).squaresKey;
    const base = [api('a', 99), api('b', 60)];
    expect(key([api('a', 99), api('b', 60)])).toBe(key(base));
    expect(key([api('a', 99), api('b', 60, { keyIncluded: true, category: 'other' })])).toBe(key(base));
    expect(key([api('a', 99), api('b', 61)])).not.toBe(key(base));
    expect(key([api('b', 60), api('a', 99)])).not.toBe(key(base));
    expect(key([api('a', 99), api('b', 60, { title: 'B renamed' })])).not.toBe(key(base));
  });

  it('changes the attention key exactly when a row would change', () => {
    const key = (apis: ApiSummary[]) => summariseHealth(apis).attentionKey;
    const base = [api('a', 99), api('b', 60), api('c', null, { uptimeStatus: 'down' })];
    const same = [
      api('a', 98, { description: 'new' }),
      api('b', 60, { keyIncluded: true, endpointCount: 9 }),
      api('c', null, { uptimeStatus: 'down' }),
    ];
    expect(key(same)).toBe(key(base));
    for (const changed of [
      [api('a', 99), api('b', 61), base[2]!],
      [api('a', 99), api('b', 60, { category: 'other' }), base[2]!],
      [api('a', 99), api('b', 60, { title: 'B renamed' }), base[2]!],
      [api('a', 99), api('b', 49), base[2]!],
      [api('a', 99), api('b', 60), api('c', null, { uptimeStatus: 'down', slug: 'c2' })],
      [api('a', 60), api('b', 60), base[2]!],
    ]) {
      expect(key(changed)).not.toBe(key(base));
    }
  });
});

describe('overallReading', () => {
  it.each([
    { reachable: null, down: 0, expected: { text: 'Checking…', tone: 'danger' } },
    { reachable: true, down: 0, expected: { text: 'All systems operational', tone: 'ok' } },
    { reachable: true, down: 2, expected: { text: 'Partial degradation', tone: 'warn' } },
    { reachable: false, down: 0, expected: { text: 'Gateway unreachable', tone: 'danger' } },
  ])('$reachable with $down down', ({ reachable, down, expected }) => {
    expect(overallReading(reachable, down)).toEqual(expected);
  });
});
