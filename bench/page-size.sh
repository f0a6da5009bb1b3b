#!/usr/bin/env bash
# Measures the built page the way the program embeds it: every file raw and
# Brotli-compressed at quality 11 with a 24-bit window (the embedding's settings).
# The fonts are listed apart from the code and styles, which have a budget of
# their own (60 KB compressed); woff2 files are already compressed.
# Usage: bench/page-size.sh [DIST_DIR]
# Without DIST_DIR the page is built with the production settings into a
# temporary directory first.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dist=${1:-}
if [ -z "$dist" ]; then
  dist=$(mktemp -d)
  trap 'rm -rf "$dist"' EXIT
  (cd "$root/ui" && KORVEX_DIST_DIR="$dist" npm run --silent build >/dev/null)
fi

node -e '
const { readdirSync, readFileSync } = require("node:fs");
const { join, relative } = require("node:path");
const { brotliCompressSync, constants } = require("node:zlib");

const dist = process.argv[1];
const files = readdirSync(dist, { recursive: true, withFileTypes: true })
  .filter((entry) => entry.isFile())
  .map((entry) => join(entry.parentPath ?? entry.path, entry.name))
  .sort();
const rows = files.map((file) => {
  const raw = readFileSync(file);
  const packed = brotliCompressSync(raw, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_LGWIN]: 24,
      [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_GENERIC,
      [constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
    },
  });
  return { file: "/" + relative(dist, file), raw: raw.length, brotli: packed.length };
});
const sum = (list) => list.reduce((total, row) => ({ raw: total.raw + row.raw, brotli: total.brotli + row.brotli }), { raw: 0, brotli: 0 });
const isFont = (row) => /\.(woff2?|ttf|otf)$/.test(row.file);
const line = (name, raw, brotli) => console.log(`| ${name} | ${raw.toLocaleString("en")} | ${brotli.toLocaleString("en")} |`);
console.log("| File | Raw (bytes) | Brotli (bytes) |");
console.log("|---|---:|---:|");
const code = rows.filter((row) => !isFont(row));
const fonts = rows.filter(isFont);
for (const row of code) line(row.file, row.raw, row.brotli);
const codeTotal = sum(code);
line("**code and styles**", codeTotal.raw, codeTotal.brotli);
if (fonts.length > 0) {
  for (const row of fonts) line(row.file, row.raw, row.brotli);
  const fontTotal = sum(fonts);
  line("**fonts**", fontTotal.raw, fontTotal.brotli);
  const all = sum(rows);
  line("**all embedded**", all.raw, all.brotli);
}
const budget = 60 * 1024;
if (codeTotal.brotli > budget) {
  console.error(`code and styles are ${codeTotal.brotli} bytes compressed, over the budget of ${budget}`);
  process.exitCode = 1;
}
' "$dist"
