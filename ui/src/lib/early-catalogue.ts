// The catalogue of the page's first view is asked for while the page's script
// starts, before anything is rendered: from the gateway, and from what the last
// run kept. The engine draws its first frame long after the first render, and
// the answer can be in and the cards rendered by then. Waiting for the
// marketplace's mount effect (after that first frame) put the whole request
// between the first paint and the cards.
import { asCatalogue } from './gateway-shapes';
import { list } from './gateway';
import type { ApiSummary } from './gateway-types';
import { keepListInPieces, readChecked } from './kept-records';
import type { Kept, KeptSource } from './use-kept-load';

// How long the first render waits for the kept catalogue: reading it takes a
// few milliseconds, and cards in the first frame are worth them; storage that
// takes longer is not waited for, and its catalogue shows when it comes.
export const FIRST_RENDER_WAIT_MS = 120;

interface Early {
  fresh: Promise<ApiSummary[]>;
  kept: Promise<Kept<ApiSummary[]> | null>;
  ready?: Kept<ApiSummary[]> | null;
}

let early: Early | null = null;

/** The gateway's catalogue and the kept one, the kept one skipped once the gateway has answered. */
function bothSources(): Pick<Early, 'fresh' | 'kept'> {
  let answered = false;
  const fresh = list();
  // A failure is the view's to show, not an unhandled rejection.
  fresh.then(
    () => (answered = true),
    () => {},
  );
  return { fresh, kept: readChecked('catalogue', '', asCatalogue, () => !answered) };
}

/**
 * Sends the catalogue request and reads the kept catalogue now, for the first
 * marketplace to take. Settles when the kept catalogue is read, or after
 * FIRST_RENDER_WAIT_MS if storage is slower; never fails.
 */
export function startCatalogueEarly(): Promise<void> {
  const started: Early = bothSources();
  early = started;
  return new Promise((resolve) => {
    setTimeout(resolve, FIRST_RENDER_WAIT_MS);
    void started.kept.then((kept) => {
      started.ready = kept;
      resolve();
    });
  });
}

/**
 * The catalogue's sources: those started early, the first time they are asked
 * for; new ones every other time, as every visit of the marketplace loads
 * afresh.
 */
export function catalogueSource(): KeptSource<ApiSummary[]> {
  const taken: Early = early ?? bothSources();
  early = null;
  let first: Promise<ApiSummary[]> | null = taken.fresh;
  return {
    // The request already out, then a new one for each retry.
    fresh: () => {
      const request = first ?? list();
      first = null;
      return request;
    },
    kept: () => taken.kept,
    keep: (apis) => void keepListInPieces('catalogue', '', apis),
    ...('ready' in taken ? { ready: taken.ready } : {}),
  };
}
