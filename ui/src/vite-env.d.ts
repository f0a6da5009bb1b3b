/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Always set by the build, with the deployment's gateway as the default. */
  readonly VITE_KORVEX_GATEWAY_URL: string;
  readonly VITE_KORVEX_WEBSITE?: string;
  readonly VITE_KORVEX_BENCH_STATUS_REFRESH_MS?: string;
}
