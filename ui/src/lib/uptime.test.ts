import { describe, expect, it } from 'vitest';
import { uptimeFigure } from './uptime';

describe('uptimeFigure', () => {
  it.each([
    { api: { uptime: 0 }, expected: { figure: '0', down: false } },
    { api: { uptime: 99.98, uptimeStatus: 'operational' }, expected: { figure: '99.98', down: false } },
    { api: { uptime: 99.9, uptimeStatus: 'down' }, expected: { figure: '99.9', down: true } },
    { api: { uptime: null, uptimeStatus: 'down' }, expected: null },
    { api: {}, expected: null },
  ])('$api', ({ api, expected }) => {
    expect(uptimeFigure(api)).toEqual(expected);
  });
});
