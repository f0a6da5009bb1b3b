/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

// Read as files: the test runner hands style sheets to tests as empty modules.
const styles = (name: string) => readFileSync(join(__dirname, '../../styles', name), 'utf8');
const theme = styles('theme.css');
const base = styles('base.css');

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
  it('runs one second, held from sample to sample, forever', () => {
    expect(theme).toContain('--animate-ping: ping 1s step-end infinite;');
  });

  it('samples the curve 30 times a second until 75 %, then rests at scale 2 and opacity 0', () => {
    const frames = pingKeyframes();
    expect(frames.map((frame) => frame.offset)).toEqual(
      Array.from({ length: 23 }, (_, i) => Number(((i * 100) / 30).toFixed(3))),
    );
    for (const frame of frames) {
      const eased = cubicBezier(0, 0, 0.2, 1, frame.offset / 75);
      expect(frame.scale).toBeCloseTo(1 + eased, 3);
      expect(frame.opacity).toBeCloseTo(0.6 * (1 - eased), 3);
    }
    expect(theme).toMatch(/75%,\s*100% \{\s*transform: scale\(2\);\s*opacity: 0;\s*\}/);
  });

  it('stops when the desktop asks for reduced motion', () => {
    expect(base).toMatch(
      /@layer utilities \{\s*@media \(prefers-reduced-motion: reduce\) \{\s*\.animate-ping,\s*\.animate-spin \{\s*animation: none;/,
    );
  });
});
