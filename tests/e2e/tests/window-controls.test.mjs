import assert from 'node:assert/strict';
import { waitUntil } from '../lib/processes.mjs';
import { centreOf as centreOfElement, pressAt } from '../lib/pointer.mjs';

async function windowState(x11) {
  const [id] = await x11.windowIds('KorvexLine');
  return (await x11.property(id, '_NET_WM_STATE')).trim();
}

const maximised = (state) => state.includes('_NET_WM_STATE_MAXIMIZED_VERT') && state.includes('_NET_WM_STATE_MAXIMIZED_HORZ');

async function waitForState(x11, predicate, what) {
  return waitUntil(async () => predicate(await windowState(x11)), { what, timeoutMs: 5000 });
}

export default {
  name: 'window controls',
  windowManager: true,
  tests: [
    {
      name: 'toggle_maximize maximises and restores the real window',
      async run({ session, x11 }) {
        assert.ok(!maximised(await windowState(x11)));
        assert.deepEqual(await session.invoke('window.toggle_maximize', { label: 'main' }), { ok: true, value: null });
        await waitForState(x11, maximised, 'maximised');
        assert.deepEqual(await session.invoke('window.is_maximized'), { ok: true, value: true });
        await session.invoke('window.toggle_maximize', { label: 'main' });
        await waitForState(x11, (state) => !maximised(state), 'restored');
      },
    },
    {
      name: 'a double press on the empty title-bar strip toggles maximise, on the name it does not',
      async run({ session, x11 }) {
        const doublePress = (point) => pressAt(session, point, 2);
        const centreOf = (selector) => centreOfElement(session, selector);
        const emptyStrip = await centreOf('header[data-korvex-drag-region]');
        assert.equal(
          await session.execute('return document.elementFromPoint(arguments[0], arguments[1]).matches("header[data-korvex-drag-region]")', ...emptyStrip),
          true,
          'the middle of the strip is its own surface',
        );
        await doublePress(emptyStrip);
        await waitForState(x11, maximised, 'maximised by a double press');
        await doublePress(await centreOf('header[data-korvex-drag-region]'));
        await waitForState(x11, (state) => !maximised(state), 'restored by a double press');
        await doublePress(await centreOf('[data-korvex-drag-region] [data-korvex-drag-region] > :not([data-korvex-drag-region]):last-child'));
        await new Promise((resolve) => setTimeout(resolve, 700));
        assert.ok(!maximised(await windowState(x11)));
      },
    },
    {
      name: 'minimize iconifies the real window',
      async run({ session, x11 }) {
        assert.deepEqual(await session.invoke('window.minimize', { label: 'main' }), { ok: true, value: null });
        await waitForState(x11, (state) => state.includes('_NET_WM_STATE_HIDDEN'), 'minimised');
      },
    },
  ],
};
