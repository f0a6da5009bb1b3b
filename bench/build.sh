#!/usr/bin/env bash
# The optimised build the benchmarks measure: build/bench. It accepts the test
# driver only when started with --automation, which the start-up benchmark
# never passes; its page talks to the benchmarks' own server on port 41790
# (KORVEX_BENCH_PORT, for a machine where that port is taken).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_AUTOMATION=ON \
  "-DKORVEX_GATEWAY_URL=http://127.0.0.1:${KORVEX_BENCH_PORT:-41790}" >/dev/null
ninja -C build/bench -j2 korvexline-desktop
