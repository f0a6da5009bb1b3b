import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';

// The host embeds whatever lands in outDir; CMake points it into its build tree
// because the gateway origin is baked into the bundle.
export default defineConfig({
  plugins: [tailwindcss()],
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  resolve: {
    alias: { react: 'preact/compat', 'react-dom': 'preact/compat' },
  },
  build: {
    outDir: process.env.KORVEX_DIST_DIR ?? '../dist',
    emptyOutDir: true,
    target: 'es2022',
    reportCompressedSize: false,
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
