#!/usr/bin/env bash
# The AppImage's start without FUSE, this runtime beside an earlier one, side by
# side: the same image (the release program, stripped, in an AppImage made as
# the release makes it, zstd level 19) behind each runtime, with an AppRun that
# exits at once, so that the figures are the runtime's own: finding the image,
# then extracting it (or, for a runtime that reuses an extraction, hashing the
# file and finding the copy), and the clean-up. Starts alternate between the two
# runtimes inside `bwrap --dev-bind / / --dev /dev`, whose /dev has no fuse node.
#
#   bash bench/appimage-nofuse/run.sh [starts] [baseline-revision]
#
# The baseline runtime is built from baseline-revision (default bb37754, the
# last runtime that reused its extractions); its first start, which extracts,
# is reported apart from the ones that reuse.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
starts=${1:-21}
baseline_revision=${2:-bb37754}
out="$root/build/bench/appimage-nofuse"
rm -rf "$out"
mkdir -p "$out"

bash bench/build.sh
ninja -C build/bench -j2 korvex-bundle-stamp korvex-appimage-runtime >/dev/null

# The baseline runtime, from its own sources: the runtime needs nothing of the
# project but one header.
mkdir -p "$out/baseline-src"
git archive "$baseline_revision" tools/appimage-runtime src/core/base | tar -x -C "$out/baseline-src"
cat >"$out/baseline-src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(korvexline-desktop VERSION 0.0.0 LANGUAGES C CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
add_subdirectory(tools/appimage-runtime)
CMAKE
cmake -S "$out/baseline-src" -B "$out/baseline-build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$out/baseline-build" -j2 >/dev/null

strip --strip-all -o "$out/program" build/bench/korvexline-desktop
mkdir -p "$out/extra"
printf '#!/bin/sh\nexit 0\n' >"$out/extra/AppRun"
chmod 755 "$out/extra/AppRun"
make_image() {  # make_image NAME RUNTIME
  KORVEX_APPIMAGE_RUNTIME=$2 KORVEX_BUNDLE_STAMP=build/bench/tools/bundle-stamp/korvex-bundle-stamp \
    KORVEX_APPIMAGE_EXTRA="$out/extra" KORVEX_APPIMAGE_ZSTD_LEVEL=19 \
    bash tools/appimage-runtime/make-appimage.sh "$out/program" "$out/$1.AppImage" >/dev/null
}
make_image baseline "$out/baseline-build/tools/appimage-runtime/korvex-appimage-runtime"
make_image current build/bench/tools/appimage-runtime/korvex-appimage-runtime

start_ms() {  # start_ms NAME: one start without FUSE: "wall cpu" in milliseconds (CPU: user + system, children included)
  local TIMEFORMAT='%R %U %S' times
  times=$({ time bwrap --dev-bind / / --dev /dev env HOME="$out/home-$1" XDG_CACHE_HOME= "$out/$1.AppImage" 2>/dev/null; } 2>&1) ||
    { echo "the $1 AppImage failed to start" >&2; exit 1; }
  awk '{ printf "%.0f %.0f\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column() { cut -d' ' -f"$2" "$out/$1.ms" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

first=$(start_ms baseline)
for _ in $(seq "$starts"); do
  start_ms baseline >>"$out/baseline.ms"
  start_ms current >>"$out/current.ms"
done
echo "image: $(stat -c %s "$out/current.AppImage") bytes; program inside: $(stat -c %s "$out/program") bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "baseline ($baseline_revision) first start, extracting: wall ${first% *} ms, CPU ${first#* } ms"
echo "medians of $starts alternating starts (wall / CPU):"
echo "  baseline, reusing its extraction: $(column baseline 1) / $(column baseline 2) ms; keeps $(du -sk "$out/home-baseline/.cache/appimage-extracted" | cut -f1) KiB in the cache"
echo "  current, extracting and removing: $(column current 1) / $(column current 2) ms; keeps $(du -sk "$out/home-current/.cache/appimage-extracted" | cut -f1) KiB in the cache"
echo "  current ÷ baseline: wall $(ratio "$(column current 1)" "$(column baseline 1)")×, CPU $(ratio "$(column current 2)" "$(column baseline 2)")×"
