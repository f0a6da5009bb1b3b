import { render } from 'preact';
import '../styles/index.css';
import { AppShell } from './app-shell';
import { markStart } from './lib/start-marks';

markStart('script-start');
const root = document.getElementById('root');
if (root) render(<AppShell />, root);
markStart('first-render');
