import { render } from 'preact';
import '../styles/index.css';
import { AppShell } from './app-shell';
import { startCatalogueEarly } from './lib/early-catalogue';
import { markStart } from './lib/start-marks';

markStart('script-start');
// The first render waits for the kept catalogue (briefly), so that its cards
// are in the window's first frame.
void startCatalogueEarly().then(() => {
  const root = document.getElementById('root');
  if (root) render(<AppShell />, root);
  markStart('first-render');
});
