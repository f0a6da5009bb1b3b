/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_KORVEX_GATEWAY_URL?: string;
  readonly VITE_KORVEX_WEBSITE?: string;
  readonly VITE_KORVEX_BENCH_STATUS_REFRESH_MS?: string;
}
