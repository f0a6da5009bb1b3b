// Presses of the primary button on the surface of an element marked
// `data-korvex-drag-region` (not on its children) move the window once the
// pointer has moved a few pixels with the button held; a double press
// toggles maximise. The move waits for the pointer to move, as the toolkit's
// own title bars do: a window manager that takes the pointer over at the
// first press would swallow the second one of a double press.
(function () {
  'use strict';
  const ATTRIBUTE = 'data-korvex-drag-region';
  const THRESHOLD_PX = 6;
  let pressed = null;

  const forget = () => {
    pressed = null;
  };

  document.addEventListener(
    'mousedown',
    (event) => {
      forget();
      const target = event.target;
      if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute(ATTRIBUTE)) return;
      const bridge = window.__KORVEX_INTERNALS__;
      if (!bridge) return;
      event.preventDefault();
      if (event.detail === 2) {
        bridge.invoke('window.internal_toggle_maximize').catch(() => {});
        return;
      }
      pressed = { x: event.clientX, y: event.clientY, bridge };
    },
    true,
  );

  document.addEventListener(
    'mousemove',
    (event) => {
      if (!pressed) return;
      if ((event.buttons & 1) === 0) return forget();
      if (Math.abs(event.clientX - pressed.x) < THRESHOLD_PX && Math.abs(event.clientY - pressed.y) < THRESHOLD_PX) return;
      const { bridge } = pressed;
      forget();
      bridge.invoke('window.start_dragging').catch(() => {});
    },
    true,
  );

  document.addEventListener('mouseup', forget, true);
  window.addEventListener('blur', forget);
})();
