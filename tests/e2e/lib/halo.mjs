// The title bar's halo as the page shows it: whether it moves, its transform
// sampled for a little over one cycle (the ping rests for the last quarter of
// each second, so a shorter look could miss a running one), and whether it
// sits at rest behind its dot.
const HALO = 'header [data-korvex-decorative]';

export function halo(session) {
  return session.executeAsync(
    `const [selector, done] = arguments;
     const element = document.querySelector(selector);
     const seen = new Set();
     const timer = setInterval(() => seen.add(getComputedStyle(element).transform), 40);
     setTimeout(() => {
       clearInterval(timer);
       done({ moving: seen.size > 1, atRest: seen.size === 1 && seen.has('none') });
     }, 1200);`,
    HALO,
  );
}

export const haloMoves = async (session) => (await halo(session)).moving;
