import { render } from 'preact';
import '../styles/index.css';
import { AppShell } from './app-shell';

const root = document.getElementById('root');
if (root) render(<AppShell />, root);
