import { describe, expect, it, vi } from 'vitest';
import { keptStoragePerTest, storedKey, storedKeys, writeRaw } from '../test/kept-storage';
import { evictionPlan, keep, KEPT_BUDGET_BYTES, readKept, type KeptRecord } from './kept-data';
import { keepListInPieces, readChecked } from './kept-records';

keptStoragePerTest();

const record = (key: string, kind: KeptRecord['kind'], size: number, usedAt: number): KeptRecord => ({ key, kind, size, usedAt });

describe('evictionPlan', () => {
  const budget = 100;
  it.each([
    { case: 'everything fits', records: [record('cat', 'catalogue', 50, 1), record('a', 'api', 50, 2)], added: 'a', gone: [] },
    {
      case: 'records go before the catalogue, least recently used first',
      records: [record('cat', 'catalogue', 60, 1), record('old', 'api', 20, 2), record('snip', 'sdk', 20, 3), record('new', 'api', 30, 9)],
      added: 'new',
      gone: ['old', 'snip'],
    },
    {
      case: 'the entry just added is never chosen, however old it looks',
      records: [record('added', 'api', 60, 0), record('b', 'api', 50, 5)],
      added: 'added',
      gone: ['b'],
    },
    {
      case: 'catalogues go last, the least recently used first',
      records: [record('cat-old', 'catalogue', 60, 1), record('cat-new', 'catalogue', 60, 8), record('a', 'api', 10, 9)],
      added: 'cat-new',
      gone: ['a', 'cat-old'],
    },
  ])('$case', ({ records, added, gone }) => {
    expect(evictionPlan(records, added, budget)).toEqual(gone);
  });
});

describe('the kept store', () => {
  it('gives back what was kept, with when, and only for this gateway', async () => {
    const before = Date.now();
    await keep('api', 'sun', '{"title":"Sun"}');
    const found = await readKept('api', 'sun');
    expect(found?.text).toBe('{"title":"Sun"}');
    expect(found!.savedAt).toBeGreaterThanOrEqual(before);
    expect(await readKept('sdk', 'sun')).toBeNull();

    // The same slug kept for another gateway is another entry.
    const otherGateway = JSON.stringify(['https://other.example', 'api', 'rain']);
    await writeRaw(otherGateway, { text: '{"title":"Rain"}', savedAt: Date.now() });
    expect(await readKept('api', 'rain')).toBeNull();
    expect(await storedKeys()).toContain(otherGateway);
  });

  it.each([
    { case: 'a bare string', value: 'text' },
    { case: 'a text that is not a string', value: { text: 42, savedAt: 1 } },
    { case: 'no time of saving', value: { text: '[]' } },
    { case: 'a time of saving that is not a number', value: { text: '[]', savedAt: 'yesterday' } },
    { case: 'a time of saving far in the future', value: { text: '[]', savedAt: Date.now() + 24 * 3600_000 } },
    { case: 'a text larger than everything may take', value: { text: 'x'.repeat(KEPT_BUDGET_BYTES / 2 + 1), savedAt: 1 } },
  ])('refuses and drops an entry with $case', async ({ value }) => {
    const key = storedKey('api', 'bad');
    await writeRaw(key, value);
    expect(await readKept('api', 'bad')).toBeNull();
    await vi.waitFor(async () => expect(await storedKeys()).not.toContain(key));
  });

  it.each([
    { case: 'not JSON', text: '{"title":' },
    { case: 'JSON of the wrong shape', text: '{"not":"a list"}' },
  ])('drops a kept entry whose text is $case, as its shape check refuses it', async ({ text }) => {
    await writeRaw(storedKey('catalogue', ''), { text, savedAt: Date.now() });
    const asList = (data: unknown) => {
      if (!Array.isArray(data)) throw new Error('not a list');
      return data;
    };
    expect(await readChecked('catalogue', '', asList)).toBeNull();
    await vi.waitFor(async () => expect(await storedKeys()).toEqual([]));
  });

  it('writes a long list in pieces that read back as the one list', async () => {
    const list = Array.from({ length: 2500 }, (_, i) => ({ slug: `api-${i}`, title: `API "${i}"` }));
    await keepListInPieces('catalogue', '', list);
    expect(await readChecked('catalogue', '', (data) => data)).toMatchObject({ value: list });
    await keepListInPieces('catalogue', '', []);
    expect(await readChecked('catalogue', '', (data) => data)).toMatchObject({ value: [] });
  });

  it('stays within its budget by dropping the least recently read API records first', async () => {
    // Three records of 12 MiB each cannot all stay within 32 MiB.
    const big = (letter: string) => letter.repeat(6 * 1024 * 1024);
    await keep('api', 'first', big('a'));
    await keep('api', 'second', big('b'));
    // Reading the first makes the second the least recently used.
    await new Promise((resolve) => setTimeout(resolve, 2));
    expect((await readKept('api', 'first'))?.text.length).toBe(6 * 1024 * 1024);
    await vi.waitFor(async () => {
      await new Promise((resolve) => setTimeout(resolve, 2));
      await keep('api', 'third', big('c'));
      expect((await storedKeys()).sort()).toEqual([storedKey('api', 'first'), storedKey('api', 'third')].sort());
    });
  });

  it('makes a store of the wrong layout anew rather than failing', async () => {
    await new Promise<void>((resolve, reject) => {
      const open = indexedDB.open('korvex-kept', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('something-else');
      open.onsuccess = () => (open.result.close(), resolve());
      open.onerror = () => reject(open.error);
    });
    await keep('sdk', 'sun\ngo', '"package main"');
    expect((await readKept('sdk', 'sun\ngo'))?.text).toBe('"package main"');
  });

  it('without any storage, reads nothing and keeps nothing, without failing', async () => {
    vi.stubGlobal('indexedDB', undefined);
    await expect(keep('api', 'sun', '{}')).resolves.toBeUndefined();
    await expect(readKept('api', 'sun')).resolves.toBeNull();
  });
});
