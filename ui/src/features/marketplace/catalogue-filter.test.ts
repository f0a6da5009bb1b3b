import { describe, expect, it } from 'vitest';
import type { ApiSummary } from '../../lib/gateway';
import { buildSearchIndex, categoryCounts, filterApis } from './catalogue-filter';

const api = (slug: string, title: string, description: string, category: string): ApiSummary => ({
  slug,
  title,
  description,
  category,
  endpointCount: 1,
  keyIncluded: true,
});

const LIST = [
  api('storm', 'Storm Watch', 'Severe alerts', 'Alerts'),
  api('fx', 'FX Rates', 'Currency rates, also for weather derivatives', 'Finance'),
  api('sky', 'Sky', 'Forecasts', 'Weather'),
  api('rain', 'Rain Radar', 'Live radar', 'Weather'),
  api('stocks', 'Stocks', 'Quotes', 'Finance'),
  api('tube', 'Tube', 'Video search', 'Media'),
  api('istanbul', 'İstanbul Transit', 'Buses', 'Travel'),
];
const index = buildSearchIndex(LIST);
const slugs = (query: string, category: string | null = null) => filterApis(index, query, category).map((a) => a.slug);

describe('filterApis', () => {
  it.each([
    { query: '', category: null, expected: ['storm', 'fx', 'sky', 'rain', 'stocks', 'tube', 'istanbul'] },
    { query: '  Weather ', category: null, expected: ['fx', 'sky', 'rain'] },
    { query: 'weather', category: 'Weather', expected: ['sky', 'rain'] },
    { query: 'rates', category: 'Weather', expected: [] },
    { query: '', category: 'Finance', expected: ['fx', 'stocks'] },
    { query: '', category: 'finance', expected: [] },
    { query: 'RADAR', category: null, expected: ['rain'] },
    { query: 'i̇stanbul', category: null, expected: ['istanbul'] },
    { query: 'nothing like this', category: null, expected: [] },
  ])('"$query" in $category', ({ query, category, expected }) => {
    expect(slugs(query, category)).toEqual(expected);
  });
});

describe('categoryCounts', () => {
  it('orders by count, ties in the order their first API occurs', () => {
    expect(categoryCounts(LIST)).toEqual([
      { category: 'Finance', count: 2 },
      { category: 'Weather', count: 2 },
      { category: 'Alerts', count: 1 },
      { category: 'Media', count: 1 },
      { category: 'Travel', count: 1 },
    ]);
  });

  it('is empty for an empty catalogue', () => {
    expect(categoryCounts([])).toEqual([]);
  });
});
