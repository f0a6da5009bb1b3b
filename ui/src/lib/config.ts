// Both origins are set when the page is built; the deployment supplies them.
// The build fills in the gateway (vite.config.ts), which its content policy names too.
export const gatewayBaseUrl: string = import.meta.env.VITE_KORVEX_GATEWAY_URL;

export const websiteUrl: string = import.meta.env.VITE_KORVEX_WEBSITE || 'https://korvexline.example';

const benchRefresh = Number(import.meta.env.VITE_KORVEX_BENCH_STATUS_REFRESH_MS);
/** The status page's refresh cycle; only a benchmark build shortens it (a soak run). */
export const statusRefreshMs: number = Number.isFinite(benchRefresh) && benchRefresh >= 1000 ? benchRefresh : 45_000;
