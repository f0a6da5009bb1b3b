#!/usr/bin/env node
// What a title bar's endless ping costs, drawn in different ways, in the
// floor program (a bare view with the program's rendering setting): a
// 1200x800 page with a blurred title bar and one dot, the halo drawn as
//   none       no halo (what the page costs at rest);
//   css-steps  the page's own keyframes, 12 held samples a second;
//   timer      the same 12 samples set from a script timer, with no
//              animation running between them;
//   apng       the same samples as the frames of an animated image.
// Each variant runs in turn, several times, under X11 (Xvfb) and Weston
// nested in it; the share of one core its processes use is taken.
//
//   node bench/startup/halo-cost.mjs --floor PATH [--launches 3] [--seconds 8]
//        [--desktops x11,wayland] [--weston-renderer pixman|gl] [--blur on|off]
//
// --blur off: the title bar without its backdrop blur, to see what redrawing
// the blur under the halo costs. Under X11 each variant's halo region is also
// read from the screen a few times to show that it moves.
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { deflateSync } from 'node:zlib';
import { descendants, endTree, statFields } from './memory-map.mjs';
import { startXvfb } from '../../tests/e2e/lib/x11.mjs';
import { startWeston } from '../../tests/e2e/lib/weston.mjs';
import { stopProcess } from '../../tests/e2e/lib/processes.mjs';
import { chunk } from '../../tools/sample-gateway/png.mjs';

const { values } = parseArgs({
  options: {
    floor: { type: 'string' },
    launches: { type: 'string', default: '3' },
    seconds: { type: 'string', default: '8' },
    desktops: { type: 'string', default: 'x11,wayland' },
    'weston-renderer': { type: 'string', default: 'pixman' },
    blur: { type: 'string', default: 'on' },
  },
});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page's samples: scale and opacity, 12 a second, the last quarter empty.
const SAMPLES = [
  [1.0, 0.6], [1.3291, 0.4025], [1.5359, 0.2785], [1.6851, 0.1889], [1.7955, 0.1227], [1.8765, 0.0741],
  [1.9341, 0.0396], [1.972, 0.0168], [1.9933, 0.004], [2, 0], [2, 0], [2, 0],
];
const COLOUR = [99, 102, 241];

// ---- an animated PNG of the samples (16x16, the halo at its largest) ----
function frameRows(scale, opacity, size) {
  const rows = [];
  const radius = 4 * scale;
  for (let y = 0; y < size; y += 1) {
    const row = Buffer.alloc(1 + size * 4);
    for (let x = 0; x < size; x += 1) {
      let covered = 0;
      for (let sy = 0; sy < 4; sy += 1)
        for (let sx = 0; sx < 4; sx += 1) {
          const dx = x + (sx + 0.5) / 4 - size / 2;
          const dy = y + (sy + 0.5) / 4 - size / 2;
          if (dx * dx + dy * dy <= radius * radius) covered += 1;
        }
      row.set([...COLOUR, Math.round((covered / 16) * opacity * 255)], 1 + x * 4);
    }
    rows.push(row);
  }
  return deflateSync(Buffer.concat(rows));
}
function animatedPng(size = 16) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const parts = [Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header)];
  const control = Buffer.alloc(8);
  control.writeUInt32BE(SAMPLES.length, 0);
  parts.push(chunk('acTL', control));
  let sequence = 0;
  SAMPLES.forEach(([scale, opacity], index) => {
    const fctl = Buffer.alloc(26);
    fctl.writeUInt32BE(sequence++, 0);
    fctl.writeUInt32BE(size, 4);
    fctl.writeUInt32BE(size, 8);
    fctl.writeUInt16BE(1, 20); // 1/12 s
    fctl.writeUInt16BE(12, 22);
    fctl[24] = 1; // dispose to background
    parts.push(chunk('fcTL', fctl));
    const data = frameRows(scale, opacity, size);
    if (index === 0) parts.push(chunk('IDAT', data));
    else {
      const seq = Buffer.alloc(4);
      seq.writeUInt32BE(sequence++, 0);
      parts.push(chunk('fdAT', Buffer.concat([seq, data])));
    }
  });
  parts.push(chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(parts);
}

// ---- the pages ----
const KEYFRAMES = SAMPLES.slice(0, 10)
  .map(([scale, opacity], i) => `${((i * 100) / 12).toFixed(3)}% { transform: scale(${scale}); opacity: ${opacity}; }`)
  .join('\n');
const HALO = {
  none: '',
  'css-steps': '<span class="halo" style="animation: ping 1s step-end infinite"></span>',
  'css-one-step': '<span class="halo" style="animation: grow 1s steps(12, end) infinite"></span>',
  timer: '<span class="halo" id="halo"></span>',
  apng: '<img class="halo-image" src="halo.png" alt="">',
};
const SCRIPT = {
  timer: `<script>
    const halo = document.getElementById('halo');
    const samples = ${JSON.stringify(SAMPLES)};
    let step = 0;
    const next = () => {
      const [scale, opacity] = samples[step];
      halo.style.transform = 'scale(' + scale + ')';
      halo.style.opacity = opacity;
      step = (step + 1) % samples.length;
      // The faded samples change nothing: wait for the next ping.
      setTimeout(next, step === 10 ? 250 : 1000 / 12);
    };
    next();
  </script>`,
};
function page(variant) {
  return `<!doctype html><html><head><meta charset="utf-8"><style>
    @keyframes ping { ${KEYFRAMES} 75%, 100% { transform: scale(2); opacity: 0; } }
    @keyframes grow { from { transform: scale(1); opacity: 0.6; } to { transform: scale(2); opacity: 0; } }
    body { margin: 0; height: 100vh; background: #0b0d12; color: #e6e8ee; font: 14px sans-serif; }
    header { position: fixed; inset: 0 0 auto 0; height: 44px; display: flex; align-items: center; gap: 8px; padding: 0 12px;
             background: rgb(20 22 30 / 0.7); ${values.blur === 'off' ? '' : 'backdrop-filter: blur(12px);'} border-bottom: 1px solid #222; }
    .dot { position: relative; width: 8px; height: 8px; }
    .dot > * { position: absolute; inset: 0; border-radius: 50%; background: rgb(${COLOUR}); }
    .halo { opacity: 0.6; }
    .dot > img.halo-image { inset: -4px; width: 16px; height: 16px; background: none; border-radius: 0; }
    main { padding: 60px 24px; display: grid; grid-template-columns: repeat(4, 1fr); gap: 16px; }
    main div { height: 120px; border-radius: 12px; background: #151821; }
  </style></head><body>
  <header><span class="dot">${HALO[variant]}<span></span></span><b>Title</b></header>
  <main>${'<div></div>'.repeat(16)}</main>${SCRIPT[variant] ?? ''}</body></html>`;
}

function cpuSeconds(rootPid) {
  let seconds = 0;
  for (const pid of descendants(rootPid)) {
    const fields = statFields(pid);
    if (fields) seconds += (Number(fields[11]) + Number(fields[12])) / 100;
  }
  return seconds;
}

// How many different pictures of the halo's corner of the screen (the window
// sits at the screen's origin without a window manager) 12 readings show.
async function framesSeen(display) {
  const seen = new Set();
  for (let i = 0; i < 12; i += 1) {
    const pixels = execFileSync('import', ['-display', display, '-window', 'root', '-crop', '32x32+0+6', 'rgba:-']);
    seen.add(createHash('sha1').update(pixels).digest('hex'));
    await sleep(70);
  }
  return seen.size;
}

async function measure(variant, env) {
  const dir = mkdtempSync(join(tmpdir(), 'korvex-halo-'));
  writeFileSync(join(dir, 'index.html'), page(variant));
  writeFileSync(join(dir, 'halo.png'), animatedPng());
  const child = spawn(values.floor, [dir, 'floor:///index.html', '--never-accelerate'], {
    stdio: 'ignore',
    env: { ...env, HOME: dir, XDG_CACHE_HOME: dir, XDG_DATA_HOME: dir },
  });
  try {
    await sleep(4000);
    const before = cpuSeconds(child.pid);
    await sleep(Number(values.seconds) * 1000);
    const share = (cpuSeconds(child.pid) - before) / Number(values.seconds);
    return { share, frames: env.DISPLAY ? await framesSeen(env.DISPLAY) : null };
  } finally {
    await endTree(child);
    rmSync(dir, { recursive: true, force: true });
  }
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const logDir = mkdtempSync(join(tmpdir(), 'korvex-halo-log-'));
const xvfb = await startXvfb(logDir);
try {
  for (const name of values.desktops.split(',')) {
    let weston;
    let env = { ...process.env, DISPLAY: xvfb.display };
    if (name === 'wayland') {
      weston = await startWeston({ display: xvfb.display, logDir, renderer: values['weston-renderer'] });
      env = weston.clientEnv;
    }
    try {
      const samples = Object.fromEntries(Object.keys(HALO).map((v) => [v, []]));
      for (let i = 0; i < Number(values.launches); i += 1)
        for (const variant of i % 2 ? Object.keys(HALO).reverse() : Object.keys(HALO)) samples[variant].push(await measure(variant, env));
      const blur = values.blur === 'off' ? ', no blur' : '';
      console.log(`${name}${weston ? ` (${values['weston-renderer']})` : ''}${blur}: medians of ${values.launches}, share of one core`);
      for (const [variant, list] of Object.entries(samples)) {
        const shares = list.map((v) => v.share);
        const frames = list[0].frames === null ? '' : `; halo pictures seen: ${list.map((v) => v.frames).join(', ')}`;
        console.log(`  ${variant.padEnd(10)} ${(median(shares) * 100).toFixed(1)} %   (${shares.map((v) => (v * 100).toFixed(1)).join(', ')})${frames}`);
      }
    } finally {
      if (weston) await weston.stop();
    }
  }
} finally {
  await stopProcess(xvfb.child);
  rmSync(logDir, { recursive: true, force: true });
}
