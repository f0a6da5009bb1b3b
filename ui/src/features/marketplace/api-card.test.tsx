import { render, screen } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import type { ApiSummary } from '../../lib/gateway-types';
import { ApiCard } from './api-card';

const base: ApiSummary = {
  slug: 'weather-now',
  title: 'Weather Now',
  description: 'Current conditions and forecasts',
  category: 'Weather',
  endpointCount: 3,
  keyIncluded: true,
};

describe('ApiCard spoken name', () => {
  it.each([
    ['key included, with uptime', { uptime: 99.5 }, 'key included Current conditions and forecasts Weather 3 endpoints · 99.5%'],
    ['own key, uptime 0', { keyIncluded: false, uptime: 0 }, 'BYOK Current conditions and forecasts Weather 3 endpoints · 0%'],
    ['no uptime', { uptime: null }, 'key included Current conditions and forecasts Weather 3 endpoints'],
  ] as const)('%s: the title is the name, the rest the description', (_, extra, description) => {
    render(<ApiCard api={{ ...base, ...extra }} onOpen={() => {}} />);
    const card = screen.getByRole('button', { name: 'Weather Now' });
    expect(card).toBe(screen.getByRole('button', { description }));
  });

  it('gives every card its own references', () => {
    render(
      <>
        <ApiCard api={base} onOpen={() => {}} />
        <ApiCard api={{ ...base, slug: 'fx', title: 'FX Rates', keyIncluded: false }} onOpen={() => {}} />
      </>,
    );
    expect(screen.getByRole('button', { name: 'FX Rates' }).getAttribute('aria-describedby')).not.toBe(
      screen.getByRole('button', { name: 'Weather Now' }).getAttribute('aria-describedby'),
    );
    expect(screen.getByRole('button', { name: 'FX Rates', description: /^BYOK / })).toBeTruthy();
  });
});
