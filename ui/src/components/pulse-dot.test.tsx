/// <reference types="node" />
import { compile } from '@tailwindcss/node';
import { render } from '@testing-library/preact';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { PulseDot } from './pulse-dot';

// Read as files: the test runner hands style sheets to tests as empty modules.
const stylesDir = join(__dirname, '../../styles');
const theme = readFileSync(join(stylesDir, 'theme.css'), 'utf8');

/** The page's style sheet as built for the classes of the dot's halo. */
async function haloSheet(): Promise<{ halo: string[]; sheet: string }> {
  const { container } = render(<PulseDot />);
  const halo = [...container.querySelector('span > span')!.classList];
  const compiler = await compile(readFileSync(join(stylesDir, 'index.css'), 'utf8'), {
    base: stylesDir,
    onDependency: () => {},
  });
  return { halo, sheet: compiler.build(halo) };
}

// The halo's keyframes are samples of the ping curve held until the next one;
// this checks every sample against the curve itself, so an edit that drifts
// from the drawing (a wrong value, a missing or moved sample) is caught.
/** cubic-bezier(x1, y1, x2, y2) at progress x, solved by bisection. */
function cubicBezier(x1: number, y1: number, x2: number, y2: number, x: number): number {
  const along = (a: number, b: number, t: number) => 3 * (1 - t) ** 2 * t * a + 3 * (1 - t) * t * t * b + t ** 3;
  let low = 0;
  let high = 1;
  for (let i = 0; i < 60; i += 1) {
    const t = (low + high) / 2;
    if (along(x1, x2, t) < x) low = t;
    else high = t;
  }
  return along(y1, y2, (low + high) / 2);
}

function pingKeyframes() {
  const block = /@keyframes ping \{([\s\S]*?)\n {2}\}/.exec(theme)?.[1] ?? '';
  const frames = [...block.matchAll(/([\d.]+)% \{ transform: scale\(([\d.]+)\); opacity: ([\d.]+); \}/g)];
  return frames.map(([, offset, scale, opacity]) => ({
    offset: Number(offset),
    scale: Number(scale),
    opacity: Number(opacity),
  }));
}

describe('the ping animation', () => {
  it('runs on the halo for one second, held from sample to sample, forever', async () => {
    const { halo, sheet } = await haloSheet();
    const animated = halo.filter((name) => new RegExp(`\\.${name} \\{\\s*animation: ping 1s step-end infinite;`).test(sheet));
    expect(animated).toHaveLength(1);
  });

  it('marks the animated halo, and nothing else, as decoration the host pauses while nobody looks', () => {
    const { container } = render(<PulseDot />);
    const marked = container.querySelectorAll('[data-korvex-decorative]');
    expect(marked).toHaveLength(1);
    expect(marked[0]!.classList.contains('animate-ping')).toBe(true);
  });

  it('samples the curve 12 times a second until 75 %, then rests at scale 2 and opacity 0', () => {
    const frames = pingKeyframes();
    expect(frames.map((frame) => frame.offset)).toEqual(
      Array.from({ length: 9 }, (_, i) => Number(((i * 100) / 12).toFixed(3))),
    );
    for (const frame of frames) {
      const eased = cubicBezier(0, 0, 0.2, 1, frame.offset / 75);
      expect(frame.scale).toBeCloseTo(1 + eased, 3);
      expect(frame.opacity).toBeCloseTo(0.6 * (1 - eased), 3);
    }
    expect(theme).toMatch(/75%,\s*100% \{\s*transform: scale\(2\);\s*opacity: 0;\s*\}/);
  });

  it('stops on the halo when the desktop asks for reduced motion, overriding the animation', async () => {
    const { halo, sheet } = await haloSheet();
    const [name] = halo.filter((candidate) => new RegExp(`\\.${candidate} \\{\\s*animation: ping`).test(sheet));
    const running = sheet.indexOf(`.${name} {`);
    const stopped = /@media \(prefers-reduced-motion: reduce\) \{\s*([^{]+)\{\s*animation: none;/.exec(sheet);
    expect(stopped?.[1]!.split(',').map((selector) => selector.trim())).toContain(`.${name}`);
    // Same layer, so the later rule wins.
    expect(stopped!.index).toBeGreaterThan(running);
  });
});
