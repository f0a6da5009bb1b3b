import { useCallback, useEffect, useState } from 'preact/hooks';
import { ErrorBoundary } from './components/error-boundary';
import { Sidebar } from './components/sidebar';
import { TitleBar } from './components/title-bar';
import { ApiDetailPage } from './features/api-detail/api-detail-page';
import { MarketplacePage } from './features/marketplace/marketplace-page';
import { SettingsPage } from './features/settings/settings-page';
import { StatusPage } from './features/status/status-page';
import { UpdateBanner } from './features/update/update-banner';
import { appVersion, getKey } from './lib/native';
import { keepsView, type Route } from './lib/route';

/**
 * The page's root: title bar, update banner, sidebar and the one view of the
 * current route. It owns the route, the user's key and the version shown.
 */
export function AppShell() {
  // Each visit numbers the view it creates, so entering a route always starts
  // its view afresh while staying on it keeps the view with all its state.
  const [{ route, visit }, setShown] = useState<{ route: Route; visit: number }>({
    route: { name: 'marketplace' },
    visit: 0,
  });
  const [apiKey, setApiKey] = useState('');
  const [version, setVersion] = useState('');

  // Both requests go out together after the first render; each answer is
  // applied whenever it comes. A failure leaves its value empty.
  useEffect(() => {
    void getKey().then(setApiKey);
    appVersion().then(setVersion, () => {});
  }, []);

  const navigate = useCallback((next: Route) => {
    setShown((current) => (keepsView(current.route, next) ? current : { route: next, visit: current.visit + 1 }));
  }, []);
  const openApi = useCallback((slug: string) => navigate({ name: 'detail', slug }), [navigate]);
  const backToMarketplace = useCallback(() => navigate({ name: 'marketplace' }), [navigate]);

  let view;
  switch (route.name) {
    case 'marketplace':
      view = <MarketplacePage key={visit} onOpen={openApi} />;
      break;
    case 'detail':
      view = <ApiDetailPage key={visit} slug={route.slug} apiKey={apiKey} onBack={backToMarketplace} />;
      break;
    case 'status':
      view = <StatusPage key={visit} apiKey={apiKey} onOpen={openApi} />;
      break;
    case 'settings':
      view = <SettingsPage key={visit} apiKey={apiKey} onKeyChange={setApiKey} />;
      break;
  }

  return (
    <div class="flex h-full flex-col bg-bg text-fg">
      <TitleBar />
      <UpdateBanner />
      <div class="flex min-h-0 flex-1">
        <Sidebar route={route} apiKey={apiKey} version={version} onNavigate={navigate} />
        {/* The view the program starts with appears without its entrance fade. */}
        <main class="min-w-0 flex-1 overflow-y-auto" data-start-view={visit === 0 ? '' : undefined}>
          <ErrorBoundary key={visit}>{view}</ErrorBoundary>
        </main>
      </div>
    </div>
  );
}
