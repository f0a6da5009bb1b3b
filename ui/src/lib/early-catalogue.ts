// The catalogue request of the page's first view leaves while the page's
// script starts, before anything is rendered: the engine draws its first frame
// long after the first render, and the answer can be in and the cards
// rendered by then. Waiting for the marketplace's mount effect (after that
// first frame) put the whole request between the first paint and the cards.
import { list } from './gateway';
import type { ApiSummary } from './gateway-types';

let early: Promise<ApiSummary[]> | null = null;

/** Sends the catalogue request now, for the first marketplace to take. */
export function startCatalogueEarly(): void {
  early = list();
  // A failure that comes before the view takes the request is the view's to
  // show, not an unhandled rejection.
  early.catch(() => {});
}

/**
 * The request started early, the first time it is asked for; a new request
 * every other time, as every visit of the marketplace loads afresh.
 */
export function takeCatalogue(): Promise<ApiSummary[]> {
  const taken = early ?? list();
  early = null;
  return taken;
}
