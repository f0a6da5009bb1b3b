// Stands in for the host's injected bridge: every call waits until the test
// answers or fails it, and channels deliver what the test sends.
import { afterEach, beforeEach, vi } from 'vitest';
import { settle } from './settle';

export interface BridgeCall {
  cmd: string;
  args?: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (failure: unknown) => void;
}

export interface FakeBridge {
  calls: BridgeCall[];
  /** The latest call of `cmd`; throws when there was none. */
  last: (cmd: string) => BridgeCall;
  answer: (cmd: string, value: unknown) => Promise<void>;
  /** Rejects the latest call of `cmd`; native failures are plain strings. */
  fail: (cmd: string, failure: unknown) => Promise<void>;
  /** Writes messages to the channel made last. */
  send: (...messages: unknown[]) => Promise<void>;
  /** The channels the page made, oldest first, as handed to the host. */
  channels: object[];
}

export function installFakeBridge(): FakeBridge {
  const calls: BridgeCall[] = [];
  const channels: { onmessage: (message: unknown) => void }[] = [];
  window.__KORVEX_INTERNALS__ = {
    invoke: (cmd, args) => new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject })),
    Channel: class {
      onmessage: (message: unknown) => void;
      constructor(onmessage?: (message: unknown) => void) {
        this.onmessage = onmessage ?? (() => {});
        channels.push(this);
      }
    },
  };
  const last = (cmd: string) => {
    const call = calls.filter((candidate) => candidate.cmd === cmd).at(-1);
    if (!call) throw new Error(`no ${cmd} call was made`);
    return call;
  };
  return {
    calls,
    last,
    answer: (cmd, value) => settle(() => last(cmd).resolve(value)),
    fail: (cmd, failure) => settle(() => last(cmd).reject(failure)),
    send: (...messages) => settle(() => messages.forEach((message) => channels.at(-1)!.onmessage(message))),
    channels,
  };
}

export function removeFakeBridge(): void {
  delete window.__KORVEX_INTERNALS__;
}

/**
 * A fresh fake bridge for every test of the calling file, removed after it;
 * with `fakeTimers` the tests run under fake timers too. Read the bridge
 * through the returned function inside a test.
 */
export function fakeBridgePerTest({ fakeTimers = false } = {}): () => FakeBridge {
  let bridge: FakeBridge | undefined;
  beforeEach(() => {
    if (fakeTimers) vi.useFakeTimers();
    bridge = installFakeBridge();
  });
  afterEach(() => {
    removeFakeBridge();
    if (fakeTimers) vi.useRealTimers();
  });
  return () => {
    if (!bridge) throw new Error('the fake bridge is installed only while a test runs');
    return bridge;
  };
}
