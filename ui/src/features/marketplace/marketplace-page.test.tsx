import { fireEvent, render, screen } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import type { ApiSummary } from '../../lib/gateway-types';
import { startCatalogueEarly } from '../../lib/early-catalogue';
import { asCatalogue } from '../../lib/gateway-shapes';
import { readChecked } from '../../lib/kept-records';
import { fakeGatewayPerTest } from '../../test/fake-gateway';
import { keptStoragePerTest, storedKey, writeRaw } from '../../test/kept-storage';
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

keptStoragePerTest();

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
    expect(await screen.findByText('Loading the marketplace…')).toBeTruthy();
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
    expect((await screen.findByRole('alert')).textContent).toBe('Gateway 503');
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
    void startCatalogueEarly();
    if (answerFirst) await answerCatalogue(catalogue([api('sun', 'Weather')]));
    const first = render(<MarketplacePage onOpen={() => {}} />);
    expect(gateway().paths()).toEqual(['/v1/apis']);
    if (!answerFirst) await answerCatalogue(catalogue([api('sun', 'Weather')]));
    await settle();
    expect(cards()).toEqual(['SUN']);

    first.unmount();
    render(<MarketplacePage onOpen={() => {}} />);
    expect(gateway().paths()).toEqual(['/v1/apis', '/v1/apis']);
    await answerCatalogue(catalogue([api('fx', 'Finance')]));
    expect(cards()).toEqual(['FX']);
  });
});

describe('MarketplacePage with a kept catalogue', () => {
  const keepCatalogue = (apis: unknown, savedAt = Date.now()) =>
    writeRaw(storedKey('catalogue', ''), { text: JSON.stringify(apis), savedAt });
  const search = () => screen.getByPlaceholderText('Search weather, currency, youtube…') as HTMLInputElement;

  it('shows the cards read at start in its first render, then the gateway’s in place with the query and category kept', async () => {
    await keepCatalogue([api('sun', 'Weather'), api('fx', 'Finance'), api('rain', 'Weather')]);
    await startCatalogueEarly();
    const { container } = render(<MarketplacePage onOpen={() => {}} />);
    // No settling: this is the first render.
    expect(cards()).toEqual(['SUN', 'FX', 'RAIN']);
    expect(screen.queryByText('Loading the marketplace…')).toBeNull();
    expect(screen.getByText('3 APIs · one Korvex key reaches all of them')).toBeTruthy();

    fireEvent.input(search(), { target: { value: 'ra' } });
    fireEvent.click(chip(/^Weather/));
    expect(cards()).toEqual(['RAIN']);
    const view = container.querySelector('section');
    await answerCatalogue(catalogue([api('sun', 'Weather'), api('fx', 'Finance'), api('rain', 'Weather'), api('rainbow', 'Weather')]));
    expect(cards()).toEqual(['RAIN', 'RAINBOW']);
    expect(search().value).toBe('ra');
    expect(chip(/^Weather/).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('4 APIs · one Korvex key reaches all of them')).toBeTruthy();
    // The same view, updated: nothing is created again, so nothing fades in again.
    expect(container.querySelector('section')).toBe(view);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each([
    { case: 'answers an error', outcome: () => new Response('', { status: 503 }) },
    { case: 'cannot be reached', outcome: () => new TypeError('Load failed') },
  ])('when the gateway $case, shows the kept cards as offline, and "Retry" asks again', async ({ outcome }) => {
    await keepCatalogue([api('sun', 'Weather')], Date.now() - 5 * 60_000 - 10_000);
    render(<MarketplacePage onOpen={() => {}} />);
    await screen.findByRole('listitem');
    expect(cards()).toEqual(['SUN']);
    await gateway().take('/v1/apis').answer(outcome());
    expect(cards()).toEqual(['SUN']);
    expect(screen.queryByRole('alert')).toBeNull();
    const line = screen.getByRole('status');
    expect(line.textContent).toBe('Offline · saved 5 minutes ago');
    expect(line.className).toContain('text-warn');
    const retry = screen.getByRole('button', { name: 'Retry' });
    expect(retry.className).toContain('btn-ghost');

    fireEvent.click(retry);
    // A second press while the gateway is asked again sends nothing more.
    fireEvent.click(retry);
    expect(gateway().paths()).toEqual(['/v1/apis', '/v1/apis']);
    expect(retry.hasAttribute('disabled')).toBe(false);
    await answerCatalogue(catalogue([api('fx', 'Finance')]));
    expect(cards()).toEqual(['FX']);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('keeps the gateway’s catalogue once its cards are drawn, for the next start', async () => {
    render(<MarketplacePage onOpen={() => {}} />);
    await answerCatalogue(catalogue([api('sun', 'Weather', { uptime: null })]));
    await vi.waitFor(async () => expect((await readChecked('catalogue', '', asCatalogue))?.value).toEqual([api('sun', 'Weather', { uptime: null })]));
  });

  it.each([
    { case: 'not JSON', stored: { text: '[{"slug":', savedAt: Date.now() } },
    { case: 'not a list', stored: { text: '{"data":[]}', savedAt: Date.now() } },
    { case: 'no text at all', stored: { html: '<img src=x onerror=alert(1)>', savedAt: Date.now() } },
  ])('refuses a kept catalogue that is $case, and loads afresh', async ({ stored }) => {
    await writeRaw(storedKey('catalogue', ''), stored);
    render(<MarketplacePage onOpen={() => {}} />);
    expect(await screen.findByText('Loading the marketplace…')).toBeTruthy();
    await answerCatalogue(catalogue([api('sun', 'Weather')]));
    expect(cards()).toEqual(['SUN']);
    await vi.waitFor(async () => expect((await readChecked('catalogue', '', asCatalogue))?.value).toEqual([api('sun', 'Weather')]));
  });

  it('shows the error as before when nothing was kept and the gateway fails', async () => {
    render(<MarketplacePage onOpen={() => {}} />);
    await answerCatalogue(new Response('', { status: 502 }));
    expect((await screen.findByRole('alert')).textContent).toBe('Gateway 502');
    expect(screen.queryByRole('status')).toBeNull();
  });
});
