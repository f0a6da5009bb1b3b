import { describe, expect, it, vi } from 'vitest';
import type { ApiSummary } from '../../lib/gateway-types';
import { categoryCounts, filterApis, searchList } from './catalogue-filter';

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
  api('lines', 'Two\nLines', 'Wraps', 'Text'),
];
const index = searchList(LIST);
const slugs = (query: string, category: string | null = null) => filterApis(index, query, category).apis.map((a) => a.slug);

describe('filterApis', () => {
  it.each([
    { query: '', category: null, expected: ['storm', 'fx', 'sky', 'rain', 'stocks', 'tube', 'istanbul', 'lines'] },
    { query: '  Weather ', category: null, expected: ['fx', 'sky', 'rain'] },
    { query: 'weather', category: 'Weather', expected: ['sky', 'rain'] },
    { query: 'rates', category: 'Weather', expected: [] },
    { query: '', category: 'Finance', expected: ['fx', 'stocks'] },
    { query: '', category: 'finance', expected: [] },
    { query: 'RADAR', category: null, expected: ['rain'] },
    { query: 'rates', category: null, expected: ['fx'] },
    { query: 'i̇stanbul', category: null, expected: ['istanbul'] },
    { query: 'nothing like this', category: null, expected: [] },
    // No match across two texts, but a line break inside one text matches.
    { query: 'watch\nsevere', category: null, expected: [] },
    { query: 'radar live', category: null, expected: [] },
    { query: 'two\nlines', category: null, expected: ['lines'] },
    { query: 'lines\nwraps', category: null, expected: [] },
  ])('"$query" in $category', ({ query, category, expected }) => {
    expect(slugs(query, category)).toEqual(expected);
  });
});

describe('filterApis after a previous result', () => {
  // Each step is given the result of the one before, as keystrokes are.
  it.each([
    { steps: ['r', 'ra', 'rad', 'radar'], expected: ['rain'] },
    { steps: ['radar', 'rada', 'rad', 'r'], expected: ['storm', 'fx', 'sky', 'rain', 'tube', 'istanbul', 'lines'] },
    { steps: ['s', 'st', 'sto', 'storm', ''], expected: ['storm', 'fx', 'sky', 'rain', 'stocks', 'tube', 'istanbul', 'lines'] },
    { steps: ['ates', 'rates'], expected: ['fx'] },
    { steps: ['weather', 'x weather'], expected: [] },
  ])('$steps', ({ steps, expected }) => {
    let result = null;
    for (const query of steps) {
      result = filterApis(index, query, null, result);
      expect(result.apis.map((a) => a.slug)).toEqual(slugs(query));
    }
    expect(result!.apis.map((a) => a.slug)).toEqual(expected);
  });

  it('starts afresh when the category or the list changes', () => {
    const finance = filterApis(index, 'r', 'Finance');
    expect(filterApis(index, 'ra', null, finance).apis.map((a) => a.slug)).toEqual(slugs('ra'));
    const other = searchList(LIST.slice(0, 2));
    expect(filterApis(other, 'ra', null, filterApis(index, 'r', null)).apis.map((a) => a.slug)).toEqual(['fx']);
  });

  it('keeps the previous list of APIs when the shown APIs do not change', () => {
    const first = filterApis(index, 'radar', null);
    expect(filterApis(index, ' RADAR ', null, first)).toBe(first);
    const shorter = filterApis(index, 'rada', null, first);
    expect(shorter.apis).toBe(first.apis);
    expect(filterApis(index, 'rad', null, shorter).apis).toBe(first.apis);
    expect(filterApis(index, 'ra', null, shorter).apis).not.toBe(first.apis);
  });
});

describe('searchList', () => {
  it('builds the search text the first time a query needs it, and only once', () => {
    const counted = { apis: LIST, index: vi.fn(index.index) };
    // The first cards (an empty query, with or without a category) need no search text.
    expect(filterApis(counted, '', null).apis).toBe(LIST);
    expect(filterApis(counted, '   ', 'Finance').apis.map((a) => a.slug)).toEqual(['fx', 'stocks']);
    expect(counted.index).not.toHaveBeenCalled();
    expect(filterApis(counted, 'radar', null).apis.map((a) => a.slug)).toEqual(['rain']);
    expect(counted.index).toHaveBeenCalledTimes(1);

    const fresh = searchList(LIST);
    expect(fresh.index()).toBe(fresh.index());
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
      { category: 'Text', count: 1 },
    ]);
  });

  it('is empty for an empty catalogue', () => {
    expect(categoryCounts([])).toEqual([]);
  });
});
