import { fireEvent, render, screen } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import type { ApiSummary } from '../../lib/gateway-types';
import { startCatalogueEarly } from '../../lib/early-catalogue';
import { fakeGatewayPerTest } from '../../test/fake-gateway';
import { settle } from '../../test/settle';
import { MarketplacePage } from './marketplace-page';

const api = (slug: string, category: string, extra: Partial<ApiSummary> = {}): ApiSummary => ({
  slug,
  title: slug.toUpperCase(),
  description: `About ${slug}`,
  category,
  endpointCount: 1,
  keyIncluded: false,
  ...extra,
});

// The catalogue waits until the test answers it.
const gateway = fakeGatewayPerTest({ '/v1/apis': 'hold' });
const answerCatalogue = (response: Response) => gateway().take('/v1/apis').answer(response);
const catalogue = (apis: ApiSummary[]) => Response.json({ data: apis });

const chip = (name: RegExp | string) => screen.getByRole('button', { name });
const cards = () => screen.getAllByRole('listitem').map((item) => item.querySelector('.font-display')!.textContent);

describe('MarketplacePage', () => {
  it('shows the empty frame while loading, then the cards, counts and chips', async () => {
    render(<MarketplacePage onOpen={() => {}} />);
    expect(screen.getByText('0 APIs · one Korvex key reaches all of them')).toBeTruthy();
    expect(screen.getByText('Loading the marketplace…')).toBeTruthy();
    expect(screen.queryByText('No APIs match.')).toBeNull();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['All']);

    await answerCatalogue(
      catalogue([api('sun', 'Weather', { uptime: 0 }), api('fx', 'Finance', { uptime: 12.5, uptimeStatus: 'down' }), api('rain', 'Weather', { keyIncluded: true })]),
    );
    expect(screen.getByText('3 APIs · one Korvex key reaches all of them')).toBeTruthy();
    expect(screen.getAllByRole('button', { pressed: false }).concat().map((b) => b.textContent).slice(0, 2)).toEqual(['Weather 2', 'Finance 1']);
    expect(cards()).toEqual(['SUN', 'FX', 'RAIN']);
    expect(screen.getByText('· 0%').className).toContain('text-ok');
    expect(screen.getByText('· 12.5%').className).toContain('text-danger');
    expect(screen.getAllByText('BYOK')).toHaveLength(2);
    expect(screen.getAllByText('key included')).toHaveLength(1);
  });

  it('narrows by chip and query together, and a second press on the chosen chip clears it', async () => {
    render(<MarketplacePage onOpen={() => {}} />);
    await answerCatalogue(catalogue([api('sun', 'Weather'), api('fx', 'Finance', { description: 'Weather bets' }), api('rain', 'Weather')]));
    const search = screen.getByPlaceholderText('Search weather, currency, youtube…');

    fireEvent.input(search, { target: { value: '  weather ' } });
    expect(cards()).toEqual(['SUN', 'FX', 'RAIN']);
    fireEvent.click(chip(/^Weather/));
    expect(cards()).toEqual(['SUN', 'RAIN']);
    expect(chip(/^Weather/).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(chip(/^Weather/));
    expect(chip('All').getAttribute('aria-pressed')).toBe('true');
    fireEvent.input(search, { target: { value: 'nothing' } });
    expect(screen.getByText('No APIs match.')).toBeTruthy();
  });

  it('shows a failed load together with "No APIs match."', async () => {
    render(<MarketplacePage onOpen={() => {}} />);
    await answerCatalogue(new Response('', { status: 503 }));
    expect(screen.getByRole('alert').textContent).toBe('Gateway 503');
    expect(screen.getByText('No APIs match.')).toBeTruthy();
    expect(screen.getByText('0 APIs · one Korvex key reaches all of them')).toBeTruthy();
  });

  it('opens the pressed card', async () => {
    const onOpen = vi.fn();
    render(<MarketplacePage onOpen={onOpen} />);
    await answerCatalogue(catalogue([api('sun', 'Weather')]));
    fireEvent.click(screen.getByRole('button', { name: 'SUN' }));
    expect(onOpen).toHaveBeenCalledWith('sun');
  });

  it.each([
    { case: 'answered after the view is created', answerFirst: false },
    { case: 'answered before the view is created', answerFirst: true },
  ])('the first view takes the request the page script sent ($case); a new visit asks again', async ({ answerFirst }) => {
    startCatalogueEarly();
    if (answerFirst) await answerCatalogue(catalogue([api('sun', 'Weather')]));
    const first = render(<MarketplacePage onOpen={() => {}} />);
    expect(gateway().paths()).toEqual(['/v1/apis']);
    if (!answerFirst) await answerCatalogue(catalogue([api('sun', 'Weather')]));
    await settle();
    expect(cards()).toEqual(['SUN']);

    first.unmount();
    render(<MarketplacePage onOpen={() => {}} />);
    expect(gateway().paths()).toEqual(['/v1/apis', '/v1/apis']);
    expect(screen.getByText('Loading the marketplace…')).toBeTruthy();
    await answerCatalogue(catalogue([api('fx', 'Finance')]));
    expect(cards()).toEqual(['FX']);
  });
});
