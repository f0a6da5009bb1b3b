// The Korvex key the end-to-end tests store and send. The runner fails the
// run if it ever shows up in a log.
export const TEST_KORVEX_KEY = 'kx_e2e_5c0f9d2a7b4e1863';
