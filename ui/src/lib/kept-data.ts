// What the page last loaded from the gateway, kept in the web view's own
// storage for the page origin (IndexedDB, which the engine keeps inside the
// program's data directory), so that a view can show it at once and while the
// gateway cannot be reached. Kept are the catalogue, API records and snippets,
// each under the gateway's origin; never the key, trial requests, their
// answers or the status page's figures.
//
// Storage is a convenience, never a dependency: every operation here settles,
// none throws, and a store that is missing, full, slow or corrupt reads as
// empty. What is read back is only text; the caller runs the gateway's shape
// checks over it, as over an answer, and forgets an entry that fails them.
import { gatewayBaseUrl } from './config';

export type KeptKind = 'catalogue' | 'api' | 'sdk';

export interface KeptText {
  text: string;
  /** When it was kept, in milliseconds since the epoch. */
  savedAt: number;
}

/** The bookkeeping of one entry, read whole when room has to be made. */
export interface KeptRecord {
  key: string;
  kind: KeptKind;
  /** Bytes the entry's text takes, counted as UTF-16. */
  size: number;
  usedAt: number;
}

/** Everything kept, all gateways together. */
export const KEPT_BUDGET_BYTES = 32 * 1024 * 1024;

const DATABASE = 'korvex-kept';
const TEXTS = 'texts';
const BOOK = 'book';
// A store that has not opened by then is treated as absent for this page life.
const OPEN_WITHIN_MS = 3000;
// Clocks move; an entry saved a little "in the future" is still believed.
const FUTURE_SLACK_MS = 5 * 60 * 1000;

const keyOf = (kind: KeptKind, id: string): string => JSON.stringify([gatewayBaseUrl, kind, id]);

/** The bytes a text is counted as: two per UTF-16 unit, what the engine may hold. */
export const sizeOf = (text: string): number => text.length * 2;

/**
 * The keys to delete so that everything fits `budget` once `added` is in:
 * API records and snippets first, the least recently used first, then
 * catalogues the same way. The entry just added is never chosen; one that
 * cannot fit even alone is not added at all (the caller checks first).
 */
export function evictionPlan(records: readonly KeptRecord[], added: string, budget: number = KEPT_BUDGET_BYTES): string[] {
  let total = records.reduce((sum, record) => sum + record.size, 0);
  if (total <= budget) return [];
  const rank = (record: KeptRecord) => (record.kind === 'catalogue' ? 1 : 0);
  const order = records
    .filter((record) => record.key !== added)
    .sort((a, b) => rank(a) - rank(b) || a.usedAt - b.usedAt);
  const gone: string[] = [];
  for (const record of order) {
    if (total <= budget) break;
    gone.push(record.key);
    total -= record.size;
  }
  return gone;
}

/** A stored value as this module writes it, or null for anything else. */
function asKeptText(value: unknown, now: number): KeptText | null {
  if (typeof value !== 'object' || value === null) return null;
  const { text, savedAt } = value as Record<string, unknown>;
  if (typeof text !== 'string' || sizeOf(text) > KEPT_BUDGET_BYTES) return null;
  if (typeof savedAt !== 'number' || !Number.isFinite(savedAt) || savedAt <= 0 || savedAt > now + FUTURE_SLACK_MS) return null;
  return { text, savedAt };
}

function settled<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function finished(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error);
  });
}

function openOnce(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(DATABASE, 1);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(TEXTS)) db.createObjectStore(TEXTS);
      if (!db.objectStoreNames.contains(BOOK)) db.createObjectStore(BOOK, { keyPath: 'key' });
    };
    request.onsuccess = () => {
      const db = request.result;
      // A database of this name made by anything else cannot be used as it is.
      if (!db.objectStoreNames.contains(TEXTS) || !db.objectStoreNames.contains(BOOK)) {
        db.close();
        reject(new Error('unexpected layout'));
        return;
      }
      // Another copy of the program upgrading the store: let it.
      db.onversionchange = () => db.close();
      resolve(db);
    };
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error('blocked'));
  });
}

function withDeadline<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('storage too slow')), ms);
    promise.then(
      (value) => (clearTimeout(timer), resolve(value)),
      (error: unknown) => (clearTimeout(timer), reject(error)),
    );
  });
}

// The store of this page life, with the factory it was opened from (tests
// give each case a new one).
let database: { from: IDBFactory | undefined; opened: Promise<IDBDatabase | null> } | null = null;

/**
 * The store, opened once per page life; null when this engine or profile has
 * none. A database of the wrong layout (damaged, or written by something
 * else through the page's origin) is deleted and made anew, once.
 */
function store(): Promise<IDBDatabase | null> {
  const factory = typeof indexedDB === 'undefined' ? undefined : indexedDB;
  if (database !== null && database.from === factory) return database.opened;
  const opened = (async () => {
    if (factory === undefined) return null;
    try {
      return await withDeadline(openOnce(factory), OPEN_WITHIN_MS);
    } catch {
      try {
        await withDeadline(settled(factory.deleteDatabase(DATABASE)), OPEN_WITHIN_MS);
        return await withDeadline(openOnce(factory), OPEN_WITHIN_MS);
      } catch {
        return null;
      }
    }
  })();
  database = { from: factory, opened };
  return opened;
}

/** Forgets the opened store, so the next operation opens it again (tests). */
export function closeKeptStore(): void {
  void database?.opened.then((db) => db?.close());
  database = null;
}

/** The kept text of an entry of this gateway, or null (none, unreadable, or the store is absent). */
export async function readKept(kind: KeptKind, id: string): Promise<KeptText | null> {
  try {
    const db = await store();
    if (db === null) return null;
    const key = keyOf(kind, id);
    const stored: unknown = await settled(db.transaction(TEXTS).objectStore(TEXTS).get(key));
    if (stored === undefined) return null;
    const found = asKeptText(stored, Date.now());
    if (found === null) void forget(kind, id);
    else void touch(key);
    return found;
  } catch {
    return null;
  }
}

/** Marks an entry as used now, for the order in which entries make room. */
async function touch(key: string): Promise<void> {
  try {
    const db = await store();
    if (db === null) return;
    const transaction = db.transaction(BOOK, 'readwrite');
    const book = transaction.objectStore(BOOK);
    const record: unknown = await settled(book.get(key));
    if (typeof record === 'object' && record !== null) book.put({ ...record, usedAt: Date.now() });
    await finished(transaction);
  } catch {
    // Only the order of eviction suffers.
  }
}

/**
 * Keeps `text` as the entry's latest form, making room within the budget by
 * dropping the least recently used entries. Settles once written or given up.
 */
export async function keep(kind: KeptKind, id: string, text: string): Promise<void> {
  const size = sizeOf(text);
  if (size > KEPT_BUDGET_BYTES) return;
  try {
    const db = await store();
    if (db === null) return;
    const key = keyOf(kind, id);
    const now = Date.now();
    const transaction = db.transaction([TEXTS, BOOK], 'readwrite');
    const texts = transaction.objectStore(TEXTS);
    const book = transaction.objectStore(BOOK);
    texts.put({ text, savedAt: now }, key);
    book.put({ key, kind, size, usedAt: now } satisfies KeptRecord);
    const records: KeptRecord[] = [];
    const gone: string[] = [];
    for (const record of await settled(book.getAll())) {
      if (isRecord(record)) records.push(record);
      // A record this module did not write cannot be counted: drop it with its text.
      else if (typeof record === 'object' && record !== null && typeof (record as { key?: unknown }).key === 'string') gone.push((record as { key: string }).key);
    }
    gone.push(...evictionPlan(records, key));
    for (const dropped of gone) {
      texts.delete(dropped);
      book.delete(dropped);
    }
    await finished(transaction);
  } catch {
    // Full or failing storage: the view goes on from the gateway alone.
  }
}

/** Drops an entry, as when what was read back failed its checks. */
export async function forget(kind: KeptKind, id: string): Promise<void> {
  try {
    const db = await store();
    if (db === null) return;
    const key = keyOf(kind, id);
    const transaction = db.transaction([TEXTS, BOOK], 'readwrite');
    transaction.objectStore(TEXTS).delete(key);
    transaction.objectStore(BOOK).delete(key);
    await finished(transaction);
  } catch {
    // Read back again next time, and refused again.
  }
}

function isRecord(value: unknown): value is KeptRecord {
  if (typeof value !== 'object' || value === null) return false;
  const { key, kind, size, usedAt } = value as Record<string, unknown>;
  return (
    typeof key === 'string' &&
    (kind === 'catalogue' || kind === 'api' || kind === 'sdk') &&
    typeof size === 'number' &&
    Number.isFinite(size) &&
    size >= 0 &&
    typeof usedAt === 'number'
  );
}
