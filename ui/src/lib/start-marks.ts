// Moments of the page's start as user-timing marks ("korvex:<name>"), which
// the start-up benchmark reads to tell where the time between the first paint
// and the first cards goes. Each is marked once per page life: the status page
// loads the catalogue every refresh, and the timeline would grow with it.

export type StartMark =
  | 'script-start'
  | 'first-render'
  | 'catalogue-parsed'
  | 'catalogue-checked'
  | 'cards-derived'
  | 'cards-rendered'
  | 'cards-frame';

const marked = new Set<StartMark>();

export function markStart(name: StartMark): void {
  if (marked.has(name)) return;
  marked.add(name);
  // A page without the user-timing interface (a test DOM) just has no marks.
  performance.mark?.(`korvex:${name}`);
}
