// How long ago kept data was saved, in the page locale's own words ("5 minutes
// ago", "vor 5 Minuten").

const UNITS: readonly [Intl.RelativeTimeFormatUnit, number][] = [
  ['second', 60],
  ['minute', 60],
  ['hour', 24],
  ['day', 7],
  ['week', 4.345],
  ['month', 12],
  ['year', Number.POSITIVE_INFINITY],
];

/**
 * The time from `savedAt` to `now` in the largest unit that keeps it at one or
 * more, rounded down, as the locale writes a past time. A save "in the future"
 * (a clock set back) reads as now.
 */
export function savedAgo(savedAt: number, now: number, locale?: string): string {
  let amount = Math.max(0, (now - savedAt) / 1000);
  let unit: Intl.RelativeTimeFormatUnit = 'second';
  for (const [name, next] of UNITS) {
    unit = name;
    if (amount < next) break;
    amount /= next;
  }
  const format = new Intl.RelativeTimeFormat(locale, { numeric: 'always' });
  // Negated, so that nothing reads "in 0 seconds": -0 is a past time too.
  return format.format(-Math.floor(amount), unit);
}

/** The page's locale: the document's language, else the engine's. */
export function pageLocale(): string | undefined {
  return document.documentElement.lang || undefined;
}
