import { describe, expect, it } from 'vitest';
import { savedAgo } from './saved-ago';

const NOW = Date.UTC(2026, 11, 18, 12, 0, 0);
const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

describe('savedAgo', () => {
  it.each([
    { ago: 0, text: '0 seconds ago' },
    { ago: 59 * SECOND, text: '59 seconds ago' },
    { ago: 5 * MINUTE + 50 * SECOND, text: '5 minutes ago' },
    { ago: 1 * MINUTE, text: '1 minute ago' },
    { ago: 3 * HOUR, text: '3 hours ago' },
    { ago: 2 * DAY, text: '2 days ago' },
    { ago: 15 * DAY, text: '2 weeks ago' },
    { ago: 70 * DAY, text: '2 months ago' },
    { ago: 800 * DAY, text: '2 years ago' },
    // A clock set back since: not "in 3 minutes".
    { ago: -3 * MINUTE, text: '0 seconds ago' },
  ])('$ago ms before now reads "$text"', ({ ago, text }) => {
    expect(savedAgo(NOW - ago, NOW, 'en')).toBe(text);
  });

  it('speaks the page locale', () => {
    expect(savedAgo(NOW - 5 * MINUTE, NOW, 'de')).toBe('vor 5 Minuten');
  });
});
