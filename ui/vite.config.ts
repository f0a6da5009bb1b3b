import tailwindcss from '@tailwindcss/vite';
import { defineConfig, type Plugin } from 'vite';
import { contentPolicy, withContentPolicy } from './build/content-policy';

// The deployment's gateway; test builds point it at the sample gateway. The
// page and its content policy take it from here, so they cannot disagree.
const gatewayUrl = process.env.VITE_KORVEX_GATEWAY_URL || 'https://gateway.korvexline.example';

// Tailwind writes an opacity variant such as `primary/10` as a color-mix() with
// transparent, and its optimiser folds that into an oklab() colour with the
// alpha rounded to the percentage. The theme defines these variants as exact
// sRGB colours with an alpha byte (10 % is #..1a), so the mix is resolved here,
// before any minifier sees it. Mixing with transparent only scales the alpha,
// so the colour channels stay as they are.
function exactAlpha(): Plugin {
  const mix = /color-mix\(in oklab,\s*(#[0-9a-fA-F]{6})\s+(\d+(?:\.\d+)?)%,\s*transparent\)/g;
  const alphaByte = (percent: number) =>
    Math.floor((percent * 255) / 100 + 0.5)
      .toString(16)
      .padStart(2, '0');
  return {
    name: 'korvex:exact-alpha',
    enforce: 'pre',
    transform(code, id) {
      if (!/\.css(?:\?|$)/.test(id)) return null;
      return { code: code.replace(mix, (_, hex: string, percent: string) => hex + alphaByte(Number(percent))), map: null };
    },
  };
}

// Writes the content policy into the stored document. Only built pages carry
// it: the development server's own client runs inline code.
function storedContentPolicy(): Plugin {
  const policy = contentPolicy(gatewayUrl);
  return {
    name: 'korvex:content-policy',
    apply: 'build',
    transformIndexHtml: { order: 'post', handler: (html) => withContentPolicy(html, policy) },
  };
}

// The host embeds whatever lands in outDir; CMake points it into its build tree
// because the gateway origin is baked into the bundle.
export default defineConfig({
  // Tailwind's own optimiser would fold the opacity variants before
  // exactAlpha runs; Vite minifies the finished sheet with the same engine.
  plugins: [tailwindcss({ optimize: false }), exactAlpha(), storedContentPolicy()],
  define: { 'import.meta.env.VITE_KORVEX_GATEWAY_URL': JSON.stringify(gatewayUrl) },
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  resolve: {
    alias: { react: 'preact/compat', 'react-dom': 'preact/compat' },
  },
  build: {
    outDir: process.env.KORVEX_DIST_DIR ?? '../dist',
    emptyOutDir: true,
    target: 'es2022',
    cssMinify: 'lightningcss',
    // The web view is WebKitGTK; lightningcss lowers nesting and adds the
    // -webkit- prefixes this baseline still needs.
    cssTarget: 'safari16.4',
    reportCompressedSize: false,
  },
  test: {
    environment: 'happy-dom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}', 'build/**/*.test.ts'],
  },
});
