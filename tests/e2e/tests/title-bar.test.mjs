// The page's title bar with the real pointer, where it is drawn: its drag
// region moves the window, a double press there toggles maximise, and the
// three buttons do what they show. Under X11 (with a window manager), under
// Wayland and at scale 2.
import assert from 'node:assert/strict';
import { waitUntil } from '../lib/processes.mjs';
import { centreOf } from '../lib/pointer.mjs';
import { haloMoves } from '../lib/halo.mjs';

const STRIP = 'header[data-korvex-drag-region]';
const NAME = '[data-korvex-drag-region] [data-korvex-drag-region] > :not([data-korvex-drag-region]):last-child';
const button = (label) => `header button[aria-label="${label}"]`;

const maximised = async (session) => (await session.invoke('window.is_maximized')).value === true;

// Where an element's centre is on the screen.
async function onScreen(session, desktop, selector) {
  const frame = await desktop.frame();
  const point = await centreOf(session, selector);
  assert.ok(point, `${selector} is drawn`);
  return [frame.x + point[0] * desktop.scale, frame.y + point[1] * desktop.scale];
}

export default {
  name: 'title bar',
  windowManager: true,
  wayland: true,
  hidpi: true,
  tests: [
    {
      name: 'a drag on the empty strip moves the window by the drag',
      async run({ session, desktop }) {
        const s = desktop.scale;
        const before = await desktop.frame();
        const from = await onScreen(session, desktop, STRIP);
        const by = [-120 * s, 60 * s];
        const wanted = { ...before, x: before.x + by[0], y: before.y + by[1] };
        if (desktop.kind === 'x11') {
          await desktop.pointer.drag(from, by, async () => {
            const now = await desktop.frame();
            return now.x === wanted.x && now.y === wanted.y;
          }, 'the window to move');
          assert.deepEqual(await desktop.frame(), wanted);
        } else {
          // The page is not told when the compositor takes the move over, and
          // the moves before that do not count: the pointer goes in small
          // steps, and the window must have followed most of the way, and no
          // further.
          await desktop.pointer.move(from);
          await desktop.pointer.down();
          try {
            for (let step = 1; step <= 12; step += 1) await desktop.pointer.move([from[0] + (by[0] * step) / 12, from[1] + (by[1] * step) / 12]);
          } finally {
            await desktop.pointer.up();
          }
          const after = await desktop.frame();
          const moved = [after.x - before.x, after.y - before.y];
          assert.ok(moved[0] <= by[0] / 2 && moved[0] >= by[0], `moved by ${moved}, dragged by ${by}`);
          assert.ok(moved[1] >= by[1] / 2 && moved[1] <= by[1], `moved by ${moved}, dragged by ${by}`);
          assert.deepEqual([after.width, after.height], [before.width, before.height]);
        }
      },
    },
    {
      name: 'a double press on the empty strip maximises and restores; on the product name it does nothing',
      async run({ session, desktop }) {
        assert.equal(await maximised(session), false);
        // An unhurried double press: the window manager must not have taken
        // the pointer over after the first one.
        await desktop.pointer.click(await onScreen(session, desktop, STRIP), 2, 250);
        await waitUntil(() => maximised(session), { what: 'maximised by a double press' });
        await desktop.pointer.click(await onScreen(session, desktop, STRIP), 2, 250);
        await waitUntil(async () => !(await maximised(session)), { what: 'restored by a double press' });
        const size = await desktop.size();
        await session.execute('window.__e2eClicks = 0; document.addEventListener("click", () => { window.__e2eClicks += 1; }, true)');
        await desktop.pointer.click(await onScreen(session, desktop, NAME), 2);
        await waitUntil(async () => (await session.execute('return window.__e2eClicks')) >= 2, { what: 'the page to get both presses' });
        assert.equal(await maximised(session), false);
        assert.deepEqual(await desktop.size(), size);
      },
    },
    {
      name: 'the maximise button maximises and restores the window',
      async run({ session, desktop }) {
        const size = await desktop.size();
        await desktop.pointer.click(await onScreen(session, desktop, button('Maximize')));
        await waitUntil(() => maximised(session), { what: 'maximised by the button' });
        assert.notDeepEqual(await desktop.size(), size);
        await desktop.pointer.click(await onScreen(session, desktop, button('Maximize')));
        await waitUntil(async () => !(await maximised(session)), { what: 'restored by the button' });
        await waitUntil(async () => JSON.stringify(await desktop.size()) === JSON.stringify(size), { what: 'the size from before' });
      },
    },
    {
      name: 'the minimise button hides the window, which then pauses its halo',
      async run({ session, desktop, x11 }) {
        assert.equal(await haloMoves(session), true);
        await desktop.pointer.click(await onScreen(session, desktop, button('Minimize')));
        await waitUntil(async () => !(await haloMoves(session)), { what: 'the halo to pause' });
        if (desktop.kind === 'x11') {
          const [id] = await x11.windowIds('KorvexLine');
          assert.match(await x11.property(id, '_NET_WM_STATE'), /_NET_WM_STATE_HIDDEN/);
        }
      },
    },
    {
      name: 'the close button closes the window and the program ends',
      async run({ launch, session, desktop }) {
        // The driver holds one session at a time.
        await session.delete();
        const started = await launch();
        try {
          const point = await onScreen(started, desktop, button('Close'));
          await desktop.pointer.click(point);
          await waitUntil(async () => {
            try {
              await started.execute('return 1');
              return false;
            } catch {
              return true;
            }
          }, { what: 'the window to close' });
        } finally {
          await started.delete().catch(() => {});
        }
      },
    },
  ],
};
