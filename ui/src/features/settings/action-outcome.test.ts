import { describe, expect, it } from 'vitest';
import { failureLine, keyToRegister, registeredLine, type SettingsAction } from './action-outcome';

describe('failureLine', () => {
  it.each<{ action: SettingsAction; failure: unknown; text: string; tone: string }>([
    // Key-store failures arrive as plain text, which the page replaces.
    { action: 'save', failure: 'Platform secure storage failure: locked', text: 'Failed to save key', tone: 'error' },
    { action: 'save', failure: new Error('Locked'), text: 'Locked', tone: 'error' },
    { action: 'save', failure: new Error(''), text: 'Failed to save key', tone: 'error' },
    { action: 'save', failure: undefined, text: 'Failed to save key', tone: 'error' },
    { action: 'clear', failure: 'no such item', text: 'Failed to clear key', tone: 'error' },
    { action: 'clear', failure: new TypeError('Load failed'), text: 'Load failed', tone: 'error' },
    // A registration failure is the host's text for the user, in the danger colour.
    { action: 'register', failure: 'Permission denied (os error 13)', text: 'Permission denied (os error 13)', tone: 'danger' },
    { action: 'register', failure: new Error('The native bridge is not available'), text: 'The native bridge is not available', tone: 'danger' },
    { action: 'register', failure: 42, text: '42', tone: 'danger' },
    { action: 'assistant', failure: '/home/u/.config/zed/settings.json could not be read', text: '/home/u/.config/zed/settings.json could not be read', tone: 'danger' },
  ])('$action failing with $failure shows "$text" as $tone', ({ action, failure, text, tone }) => {
    expect(failureLine(action, failure)).toEqual({ text, tone });
  });

  it('never draws a failure in the success tone', () => {
    const successTone = registeredLine('Added').tone;
    for (const action of ['save', 'clear', 'register', 'assistant'] as const) {
      for (const failure of ['x', new Error('y'), null]) expect(failureLine(action, failure).tone).not.toBe(successTone);
    }
  });
});

describe('keyToRegister', () => {
  it.each([
    ['  kvx_live_typed ', 'kvx_live_stored', 'kvx_live_typed'],
    ['   ', 'kvx_live_stored', 'kvx_live_stored'],
    ['', '', ''],
  ])('typed %j with stored %j sends %j', (typed, stored, sent) => {
    expect(keyToRegister(typed, stored)).toBe(sent);
  });
});
