/**
 * The halo's ping: the curve cubic-bezier(0, 0, 0.2, 1) over the first 75 %
 * of each second, sampled 12 times a second, each sample held until the next;
 * the last quarter rests faded out.
 *
 * A script timer sets the samples rather than a CSS animation: while any CSS
 * animation runs, the engine and the window's process keep a display-rate
 * refresh going (about 60 wake-ups a second on both sides) even between the
 * samples, and an endless animation is what the window costs while the user
 * does nothing. Set from a timer, each sample is one small redraw and the
 * rest is quiet: about half the cost, measured side by side.
 */

/** [scale, opacity] for each twelfth of a second; the halo's base opacity is 60 %. */
export const PING_SAMPLES: ReadonlyArray<readonly [number, number]> = [
  [1.0, 0.6],
  [1.3291, 0.4025],
  [1.5359, 0.2785],
  [1.6851, 0.1889],
  [1.7955, 0.1227],
  [1.8765, 0.0741],
  [1.9341, 0.0396],
  [1.972, 0.0168],
  [1.9933, 0.004],
  [2, 0],
  [2, 0],
  [2, 0],
];

export const PING_STEP_MS = 1000 / 12;

const halos = new Set<HTMLElement>();
let step = 0;
let timer: ReturnType<typeof setTimeout> | undefined;
let listening = false;
let reducedMotion: MediaQueryList | undefined;

function draw(halo: HTMLElement, [scale, opacity]: readonly [number, number]) {
  halo.style.transform = `scale(${scale})`;
  halo.style.opacity = String(opacity);
}

// Nobody looks at a window that is not the active one or not shown: the halo
// then holds its sample and resumes from it. With less motion asked for it
// stays at rest behind its dot.
function shouldRun(): boolean {
  return halos.size > 0 && !reducedMotion?.matches && document.visibilityState === 'visible' && document.hasFocus();
}

function tick() {
  timer = undefined;
  const sample = PING_SAMPLES[step]!;
  const previous = PING_SAMPLES[(step + PING_SAMPLES.length - 1) % PING_SAMPLES.length]!;
  // A sample equal to the one shown costs a redraw and changes nothing.
  if (sample[0] !== previous[0] || sample[1] !== previous[1]) for (const halo of halos) draw(halo, sample);
  step = (step + 1) % PING_SAMPLES.length;
  schedule();
}

function schedule() {
  if (timer !== undefined || !shouldRun()) return;
  timer = setTimeout(tick, PING_STEP_MS);
}

function reconsider() {
  if (shouldRun()) schedule();
  else if (timer !== undefined) {
    clearTimeout(timer);
    timer = undefined;
  }
}

function rest(halo: HTMLElement) {
  halo.style.transform = '';
  halo.style.opacity = '';
}

function onMotionChange() {
  if (reducedMotion?.matches) for (const halo of halos) rest(halo);
  reconsider();
}

function listen() {
  if (listening) return;
  listening = true;
  reducedMotion = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : undefined;
  reducedMotion?.addEventListener('change', onMotionChange);
  window.addEventListener('focus', reconsider);
  window.addEventListener('blur', reconsider);
  document.addEventListener('visibilitychange', reconsider);
}

/** Pings `halo` in step with every other halo until the returned function is called. */
export function pingHalo(halo: HTMLElement): () => void {
  listen();
  halos.add(halo);
  if (!reducedMotion?.matches) draw(halo, PING_SAMPLES[(step + PING_SAMPLES.length - 1) % PING_SAMPLES.length]!);
  schedule();
  return () => {
    halos.delete(halo);
    rest(halo);
    reconsider();
  };
}
