// The page's side of the native bridge. The invocation key lives only in this
// closure; the page reaches the host solely through `invoke`.
(function () {
  'use strict';
  if (window.__KORVEX_INTERNALS__) return;

  const INVOKE_KEY = '@INVOKE_KEY@';
  const HANDLER = '@HANDLER_NAME@';
  const FETCH_CHANNEL_DATA = '@FETCH_CHANNEL_DATA@';
  const CHANNEL_PREFIX = '__CHANNEL__:';
  const RETRY_MS = 50;

  const callbacks = new Map();

  function randomId() {
    const cell = new Uint32Array(1);
    do {
      crypto.getRandomValues(cell);
    } while (callbacks.has(cell[0]));
    return cell[0];
  }

  function transformCallback(callback, once) {
    const id = randomId();
    callbacks.set(id, { callback: callback, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, payload) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.callback(payload);
  }

  // Ordered delivery of a channel's messages, whatever order they arrive in.
  class Channel {
    constructor(onmessage) {
      this.onmessage = onmessage || function () {};
      this._next = 0;
      this._held = new Map();
      this._end = null;
      this.id = transformCallback((raw) => this._receive(raw), false);
    }

    _receive(raw) {
      if (raw && raw.end === true) {
        this._end = raw.index;
        this._drain();
      } else if (raw && raw.fetch !== undefined) {
        // Large payloads stay on the host until asked for.
        invoke(FETCH_CHANNEL_DATA, { id: raw.fetch }).then(
          (message) => this._hold(raw.index, message),
          () => this._hold(raw.index, undefined),
        );
      } else if (raw) {
        this._hold(raw.index, raw.message);
      }
    }

    _hold(index, message) {
      this._held.set(index, message);
      this._drain();
    }

    _drain() {
      while (this._held.has(this._next)) {
        const message = this._held.get(this._next);
        this._held.delete(this._next);
        this._next += 1;
        this.onmessage(message);
      }
      if (this._end !== null && this._next >= this._end) unregisterCallback(this.id);
    }

    toJSON() {
      return CHANNEL_PREFIX + this.id;
    }
  }

  const queue = [];
  let retrying = false;

  // The handler's postMessage, captured once and bound while this script runs
  // at document start, before any script of the page: a page script that later
  // replaces postMessage on the handler or its prototype never sees a call,
  // and so never sees the key.
  let send = null;
  function transport() {
    if (send) return send;
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers[HANDLER];
    if (handler) send = handler.postMessage.bind(handler);
    return send;
  }
  transport();

  function post(message) {
    let sent;
    try {
      sent = send(message);
    } catch (error) {
      runCallback(message.error, 'the call ' + message.cmd + ' could not be sent: ' + String(error));
      return;
    }
    sent.then(
      (reply) => {
        if (reply && typeof reply.id === 'number') runCallback(reply.id, reply.payload);
        // The host read no call in the message: nothing else will answer it.
        else runCallback(message.error, 'the host could not read the call ' + message.cmd);
      },
      () => {
        // The transport itself failed (e.g. the page navigated away): the
        // caller's promise is rejected so nothing waits forever.
        runCallback(message.error, 'the call could not reach the host');
      },
    );
  }

  function flush() {
    if (!transport()) {
      retrying = true;
      setTimeout(flush, RETRY_MS);
      return;
    }
    retrying = false;
    while (queue.length) post(queue.shift());
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const name = String(cmd);
      let encoded;
      try {
        // Channels serialise to their marker text through toJSON.
        encoded = JSON.parse(JSON.stringify(args === undefined ? {} : args));
      } catch (error) {
        reject('the arguments of ' + name + ' cannot be sent: ' + String(error));
        return;
      }
      const callback = transformCallback((value) => {
        unregisterCallback(error);
        resolve(value);
      }, true);
      const error = transformCallback((reason) => {
        unregisterCallback(callback);
        reject(reason);
      }, true);
      const message = { cmd: name, args: encoded, key: INVOKE_KEY, callback: callback, error: error };
      if (!retrying && queue.length === 0 && transport()) {
        post(message);
      } else {
        queue.push(message);
        if (!retrying) flush();
      }
    });
  }

  const eventListeners = new Map();
  const events = Object.freeze({
    listeners: eventListeners,
    unregisterListener(event, id) {
      const list = eventListeners.get(event);
      if (list) eventListeners.set(event, list.filter((entry) => entry.id !== id));
      unregisterCallback(id);
    },
  });

  Object.defineProperty(window, '__KORVEX_INTERNALS__', {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback,
      Channel: Channel,
      events: events,
      path: Object.freeze({ sep: '/', delimiter: ':' }),
      os: Object.freeze({ name: 'linux' }),
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
