// Presses of the primary button on the surface of an element marked
// `data-korvex-drag-region` (not on its children) move the window once the
// pointer moves with the button held (the host waits for the toolkit's drag
// threshold); a double press toggles maximise.
(function () {
  'use strict';
  const ATTRIBUTE = 'data-korvex-drag-region';
  document.addEventListener(
    'mousedown',
    (event) => {
      const target = event.target;
      if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute(ATTRIBUTE)) return;
      const bridge = window.__KORVEX_INTERNALS__;
      if (!bridge) return;
      event.preventDefault();
      const command = event.detail === 2 ? 'window.internal_toggle_maximize' : 'window.start_dragging';
      bridge.invoke(command).catch(() => {});
    },
    true,
  );
})();
