#!/usr/bin/env bash
# Idle CPU while the window is active and behind another window, under X11
# and under Weston, for the bench build side by side with a build of an
# earlier commit (KORVEX_BENCH_BEFORE, default the commit before the ping's
# and the window's cost were cut), inside a private session bus with a keyring.
#
#   bash bench/startup/idle-cpu.sh [launches] [idle-cpu.mjs options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
launches=${1:-5}
shift $(( $# < 1 ? $# : 1 ))
port=${KORVEX_BENCH_PORT:-41790}
display=${KORVEX_BENCH_DISPLAY:-93}
before=${KORVEX_BENCH_BEFORE:-bb37754}

bash bench/build.sh
# The earlier program, built from that commit's files alone with the same settings.
src="$root/build/bench-before/src"
if [ "$(cat "$root/build/bench-before/commit" 2>/dev/null)" != "$(git rev-parse "$before")" ]; then
  rm -rf "$src" && mkdir -p "$src"
  git archive "$before" | tar -x -C "$src"
  git rev-parse "$before" > "$root/build/bench-before/commit"
  # The same page tools, when that commit locks the same ones: linked, not fetched again.
  if cmp -s ui/package-lock.json "$src/ui/package-lock.json" && [ -d ui/node_modules ]; then
    cp -al ui/node_modules "$src/ui/node_modules"
  fi
fi
(cd "$src" && cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_AUTOMATION=ON \
  "-DKORVEX_GATEWAY_URL=http://127.0.0.1:${port}" >/dev/null && ninja -C build/bench -j2 korvexline-desktop)

KORVEX_KEYRING_TIMEOUT=7200 sh tests/integration/with-keyring.sh sh -c '
  display=$1 port=$2 launches=$3 after=$4 before=$5
  shift 5
  Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 & xvfb=$!
  for _ in $(seq 100); do xdpyinfo -display ":$display" >/dev/null 2>&1 && break; sleep 0.1; done
  node bench/startup/idle-cpu.mjs --display ":$display" --port "$port" --launches "$launches" \
    --contender "before=$before" --contender "after=$after" "$@"
  status=$?
  kill $xvfb
  exit $status' sh "$display" "$port" "$launches" "$root/build/bench/korvexline-desktop" \
  "$src/build/bench/korvexline-desktop" "$@"
