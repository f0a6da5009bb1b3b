#!/usr/bin/env bash
# Start-up benchmark: the release program against a floor program (a bare GTK +
# WebKitGTK window loading a page of the same byte size from a private scheme),
# alternating launches under Xvfb, inside a private session bus with a keyring.
#
#   bash bench/startup/run.sh [launches] [runs] [measure.mjs options...]
#
# Further options go to measure.mjs, e.g. --variant to try a change side by
# side, --json FILE to keep every launch's figures.
#
# KORVEX_BENCH_APPIMAGE=1 adds two contenders: the program stripped as a release
# strips it ("plain"), and the same file inside an AppImage made as the release
# makes it ("appimage"); the AppImage's size is printed first.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
launches=${1:-9}
runs=${2:-2}
shift $(( $# < 2 ? $# : 2 ))
build_dir=build/bench
port=${KORVEX_BENCH_PORT:-41790}
display=${KORVEX_BENCH_DISPLAY:-93}
out="$root/$build_dir/startup"
mkdir -p "$out"

bash bench/build.sh
# shellcheck disable=SC2046
g++ -O2 -std=c++20 -o "$out/floor" bench/startup/floor.cpp $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
gcc -O2 -o "$out/window-probe" bench/startup/window-probe.c -lX11

if [ "${KORVEX_BENCH_APPIMAGE:-0}" = 1 ]; then
  ninja -C "$build_dir" -j2 korvex-appimage-runtime korvex-bundle-stamp
  install -D -m755 "$build_dir/korvexline-desktop" "$out/plain/korvexline-desktop"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$out/plain/korvexline-desktop"
  KORVEX_APPIMAGE_RUNTIME="$build_dir/tools/appimage-runtime/korvex-appimage-runtime" \
    KORVEX_BUNDLE_STAMP="$build_dir/tools/bundle-stamp/korvex-bundle-stamp" KORVEX_APPIMAGE_ZSTD_LEVEL=19 \
    bash tools/appimage-runtime/make-appimage.sh "$out/plain/korvexline-desktop" "$out/KorvexLine.AppImage" >/dev/null
  echo "AppImage: $(stat -c %s "$out/KorvexLine.AppImage") bytes (runtime $("$out/KorvexLine.AppImage" --appimage-offset)," \
    "program $(stat -c %s "$out/plain/korvexline-desktop") bytes before compression)"
  set -- --variant "plain=$out/plain/korvexline-desktop" --variant "appimage=$out/KorvexLine.AppImage" "$@"
fi

# A floor page of the same size as ours, file for file: a document, a script
# that reports its first paint, and a style sheet, each padded to size.
dist="$root/$build_dir/dist"
page="$out/floor-page"
rm -rf "$page" && mkdir -p "$page/assets"
node - "$dist" "$page" <<'NODE'
const fs = require('fs');
const path = require('path');
const [dist, page] = process.argv.slice(2);
const size = (file) => fs.statSync(file).size;
const assets = fs.readdirSync(path.join(dist, 'assets'));
const js = size(path.join(dist, 'assets', assets.find((f) => f.endsWith('.js'))));
const css = size(path.join(dist, 'assets', assets.find((f) => f.endsWith('.css'))));
const html = size(path.join(dist, 'index.html'));
const pad = (text, bytes, open, close) => text + open + 'x'.repeat(Math.max(0, bytes - text.length - open.length - close.length)) + close;
const script = "const port=new URLSearchParams(location.search).get('port');document.getElementById('root').textContent='floor';requestAnimationFrame(()=>fetch('http://127.0.0.1:'+port+'/painted'));";
fs.writeFileSync(path.join(page, 'assets/app.js'), pad(script, js, '/*', '*/'));
fs.writeFileSync(path.join(page, 'assets/app.css'), pad('body{margin:0;background:#17130e;color:#ede4d3}', css, '/*', '*/'));
const doc = '<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>floor</title><script type="module" src="/assets/app.js"></script><link rel="stylesheet" href="/assets/app.css"></head><body><div id="root"></div>';
fs.writeFileSync(path.join(page, 'index.html'), pad(doc, html - '</body></html>'.length, '<!--', '-->') + '</body></html>');
NODE

KORVEX_KEYRING_TIMEOUT=7200 sh tests/integration/with-keyring.sh sh -c '
  program=$1 floor=$2 page=$3 port=$4 probe=$5 launches=$6 runs=$7 display=$8
  shift 8
  Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
  sleep 1
  DISPLAY=":$display" node bench/startup/measure.mjs --program "$program" --floor "$floor" --floor-page "$page" \
    --port "$port" --probe "$probe" --launches "$launches" --runs "$runs" "$@"
  status=$?
  kill $xvfb
  exit $status' sh "$root/$build_dir/korvexline-desktop" "$out/floor" "$page" "$port" "$out/window-probe" \
  "$launches" "$runs" "$display" "$@"
