import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeGatewayPerTest } from '../test/fake-gateway';
import { keptStoragePerTest, storedKey, writeRaw } from '../test/kept-storage';
import { settle } from '../test/settle';
import { catalogueSource, startCatalogueEarly } from './early-catalogue';
import type { ApiSummary } from './gateway-types';

const SUN: ApiSummary = { slug: 'sun', title: 'Sun', description: 'Light', category: 'Weather', endpointCount: 1, keyIncluded: true };

const gateway = fakeGatewayPerTest({ '/v1/apis': 'hold' });
keptStoragePerTest();
const catalogueRequests = () => gateway().paths().filter((path) => path === '/v1/apis').length;

// Whatever a case leaves behind, the next starts without an early request.
afterEach(() => void catalogueSource().fresh().catch(() => {}));

describe('the early catalogue request', () => {
  it('is taken once by the first view; every later view asks afresh', async () => {
    void startCatalogueEarly();
    expect(catalogueRequests()).toBe(1);
    const first = catalogueSource().fresh();
    expect(catalogueRequests()).toBe(1);
    await gateway().take('/v1/apis').answer(Response.json({ data: [SUN] }));
    await expect(first).resolves.toEqual([SUN]);

    const second = catalogueSource().fresh();
    expect(catalogueRequests()).toBe(2);
    await gateway().take('/v1/apis').answer(Response.json({ data: [] }));
    await expect(second).resolves.toEqual([]);
  });

  it('without an early start, the first view sends its own request', async () => {
    const taken = catalogueSource().fresh();
    expect(catalogueRequests()).toBe(1);
    await gateway().take('/v1/apis').answer(Response.json({ data: [SUN] }));
    await expect(taken).resolves.toEqual([SUN]);
  });

  it('keeps a failure that comes before the view for the view, not as an unhandled rejection', async () => {
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      void startCatalogueEarly();
      await gateway().take('/v1/apis').answer(new Response('', { status: 503 }));
      // Node reports unhandled rejections after the microtasks of a turn.
      await new Promise((resolve) => setTimeout(resolve, 10));
      expect(unhandled).not.toHaveBeenCalled();
      await expect(catalogueSource().fresh()).rejects.toThrow('Gateway 503');
      expect(catalogueRequests()).toBe(1);
    } finally {
      process.off('unhandledRejection', unhandled);
    }
    await settle();
  });

  it('settles once the kept catalogue is read, with it ready for the first view', async () => {
    const savedAt = Date.now() - 60_000;
    await writeRaw(storedKey('catalogue', ''), { text: JSON.stringify([SUN]), savedAt });
    await startCatalogueEarly();
    expect(catalogueSource().ready).toEqual({ value: [SUN], savedAt });
  });

  it('settles with nothing ready when nothing was kept', async () => {
    await startCatalogueEarly();
    const source = catalogueSource();
    expect('ready' in source).toBe(true);
    expect(source.ready).toBeNull();
  });

  it('leaves the kept catalogue unread, and kept, when the gateway answers first', async () => {
    await writeRaw(storedKey('catalogue', ''), { text: JSON.stringify([SUN]), savedAt: Date.now() });
    const settled = startCatalogueEarly();
    await gateway().take('/v1/apis').answer(Response.json({ data: [] }));
    await settled;
    const source = catalogueSource();
    expect(source.ready).toBeNull();
    await expect(source.fresh()).resolves.toEqual([]);
    // Skipped, not dropped: the next start still has it.
    await startCatalogueEarly();
    expect(catalogueSource().ready).toMatchObject({ value: [SUN] });
  });
});
