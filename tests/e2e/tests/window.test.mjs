import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export default {
  name: 'window',
  windowManager: true,
  tests: [
    {
      name: 'opens undecorated at 1200x800 in the centre, titled KorvexLine',
      async run({ x11 }) {
        const id = await x11.waitForWindow('KorvexLine');
        const geometry = await x11.geometry(id);
        assert.equal(geometry.width, 1200);
        assert.equal(geometry.height, 800);
        const screen = await x11.rootSize();
        assert.ok(Math.abs(geometry.x - (screen.width - 1200) / 2) <= 1, `x ${geometry.x}`);
        assert.ok(Math.abs(geometry.y - (screen.height - 800) / 2) <= 1, `y ${geometry.y}`);
        assert.match(await x11.property(id, '_NET_WM_NAME'), /"KorvexLine"/);
        // Motif hints: flags include decorations (bit 1) and decorations are 0.
        const hints = (await x11.property(id, '_MOTIF_WM_HINTS')).match(/= (.*)$/m)[1].split(',').map((v) => Number(v.trim()));
        assert.ok(hints[0] & 2, 'decorations hint present');
        assert.equal(hints[2], 0);
      },
    },
    {
      name: 'shows the product mark of icons/32x32.png as its icon',
      async run({ x11 }) {
        const id = await x11.waitForWindow('KorvexLine');
        const [width, height, ...argb] = await x11.cardinals(id, '_NET_WM_ICON');
        assert.deepEqual([width, height], [32, 32]);
        assert.equal(argb.length, width * height);
        // The file's own pixels, 8-bit RGBA row by row, as ImageMagick reads them.
        const icon = fileURLToPath(new URL('../../../icons/32x32.png', import.meta.url));
        const pixels = execFileSync('convert', [icon, '-depth', '8', 'rgba:-']);
        assert.equal(pixels.length, 32 * 32 * 4);
        const differing = argb.filter((pixel, i) => {
          const [r, g, b, a] = pixels.subarray(i * 4, i * 4 + 4);
          // GTK hands the desktop unpremultiplied ARGB; faint pixels may round by one.
          const channels = [pixel >>> 24, (pixel >>> 16) & 0xff, (pixel >>> 8) & 0xff, pixel & 0xff];
          return [a, r, g, b].some((value, c) => (a === 0 && c > 0 ? false : Math.abs(value - channels[c]) > 1));
        });
        assert.equal(differing.length, 0, `${differing.length} of ${argb.length} icon pixels differ from the file`);
      },
    },
    {
      name: 'cannot be made smaller than 900x600',
      async run({ x11 }) {
        const id = await x11.waitForWindow('KorvexLine');
        await x11.resize(id, 400, 300);
        await new Promise((resolve) => setTimeout(resolve, 500));
        const geometry = await x11.geometry(id);
        assert.ok(geometry.width >= 900 && geometry.height >= 600, `${geometry.width}x${geometry.height}`);
        assert.match(await x11.property(id, 'WM_NORMAL_HINTS'), /minimum size: 900 by 600/);
        await x11.resize(id, 1300, 900);
        await new Promise((resolve) => setTimeout(resolve, 500));
        const larger = await x11.geometry(id);
        assert.deepEqual([larger.width, larger.height], [1300, 900]);
      },
    },
  ],
};
