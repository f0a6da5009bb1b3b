// Links that open a new window (target "_blank") to a web, mail or phone
// address go to the desktop's default program instead of this window.
(function () {
  'use strict';
  const OPENABLE = /^(https?:\/\/|mailto:|tel:)/;

  function onClick(event) {
    const start = event.target instanceof Element ? event.target : null;
    const link = start && start.closest('a');
    if (!link) return;
    const address = link.href;
    if (!address || !OPENABLE.test(address) || link.target !== '_blank') return;
    const bridge = window.__KORVEX_INTERNALS__;
    if (!bridge) return;
    event.preventDefault();
    bridge.invoke('shell.open', { path: address }).catch(() => {});
  }

  function attach() {
    document.body.addEventListener('click', onClick);
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', attach);
  } else {
    attach();
  }
})();
