// The gateway's records as they are kept and read back: text written after the
// view is drawn, and read back through the same shape checks as an answer.
import { forget, keep, readKept, type KeptKind } from './kept-data';
import type { Kept } from './use-kept-load';

/**
 * The kept entry after `check` (the shape check of the matching gateway
 * answer), or null. An entry that is not JSON or fails the check is dropped,
 * and the view loads afresh as if nothing had been kept. Null, and the entry
 * left as it is, when `wanted` says no once storage has answered: the
 * gateway's answer came first, and parsing a large kept text would only hold
 * up the answer's render.
 */
export async function readChecked<T>(
  kind: KeptKind,
  id: string,
  check: (data: unknown) => T,
  wanted: () => boolean = () => true,
): Promise<Kept<T> | null> {
  const found = await readKept(kind, id);
  if (found === null || !wanted()) return null;
  try {
    return { value: check(JSON.parse(found.text)), savedAt: found.savedAt };
  } catch {
    void forget(kind, id);
    return null;
  }
}

/** Keeps a record as JSON text. */
export function keepJson(kind: KeptKind, id: string, data: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(data);
  } catch {
    return;
  }
  // undefined (nothing to keep) stringifies to undefined.
  if (typeof text === 'string') void keep(kind, id, text);
}

// Entries written out per piece of work: a few milliseconds each, so that a
// catalogue of thousands of APIs never holds the page for a whole frame.
const ENTRIES_PER_PIECE = 1000;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Keeps a long list as one JSON array, written out a piece at a time between frames. */
export async function keepListInPieces(kind: KeptKind, id: string, list: readonly unknown[]): Promise<void> {
  const pieces: string[] = [];
  try {
    for (let start = 0; start < list.length; start += ENTRIES_PER_PIECE) {
      if (start > 0) await nextTask();
      const piece = JSON.stringify(list.slice(start, start + ENTRIES_PER_PIECE));
      pieces.push(piece.slice(1, -1));
    }
  } catch {
    return;
  }
  await keep(kind, id, `[${pieces.filter((piece) => piece !== '').join(',')}]`);
}
