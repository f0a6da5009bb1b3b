// A fresh, empty IndexedDB for every test (the engine's storage is not in the
// test DOM), and the kept-data module opened anew against it.
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, vi } from 'vitest';
import { closeKeptStore, type KeptKind } from '../lib/kept-data';
import { afterFrame } from '../lib/use-kept-load';
import { gatewayBaseUrl } from '../lib/config';

export function keptStoragePerTest(): void {
  beforeEach(() => {
    closeKeptStore();
    vi.stubGlobal('indexedDB', new IDBFactory());
  });
  afterEach(async () => {
    // A view keeps what it loaded after its next frame: let that start now,
    // against this case's storage, rather than in the next case's.
    await new Promise<void>((resolve) => afterFrame(resolve));
    closeKeptStore();
    vi.unstubAllGlobals();
  });
}

/** The key under which an entry of this gateway is stored, as another writer on the page's origin would find it. */
export const storedKey = (kind: KeptKind, id: string): string => JSON.stringify([gatewayBaseUrl, kind, id]);

/** Puts any value under an entry's key, as a hostile or damaged profile might hold it. */
export function writeRaw(key: string, value: unknown): Promise<void> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open('korvex-kept', 1);
    open.onupgradeneeded = () => {
      open.result.createObjectStore('texts');
      open.result.createObjectStore('book', { keyPath: 'key' });
    };
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const transaction = db.transaction('texts', 'readwrite');
      transaction.objectStore('texts').put(value, key);
      transaction.oncomplete = () => (db.close(), resolve());
      transaction.onerror = () => reject(transaction.error);
    };
  });
}

/** Every key stored, to see what was kept or dropped. */
export function storedKeys(): Promise<string[]> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open('korvex-kept');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('texts')) return (db.close(), resolve([]));
      const request = db.transaction('texts').objectStore('texts').getAllKeys();
      request.onsuccess = () => (db.close(), resolve(request.result.map(String)));
      request.onerror = () => reject(request.error);
    };
  });
}
