#!/usr/bin/env bash
# Runs one page benchmark against two builds side by side, alternating them
# round by round on the same machine state, so their figures can be compared.
# Accelerated compositing is off for both, as the program sets it where GL is
# a software rasterizer.
#   bash bench/compare.sh ROUNDS MEASURE_SCRIPT PROGRAM_BEFORE PROGRAM_AFTER [MEASURE ARGS...]
# e.g.
#   bash bench/compare.sh 2 bench/marketplace/measure.mjs /tmp/base/build/bench/korvexline-desktop \
#     build/bench/korvexline-desktop --apis 10000 --port 41790
set -euo pipefail
rounds=$1 script=$2 before=$3 after=$4
shift 4
root=$(cd "$(dirname "$0")/.." && pwd)
for round in $(seq 1 "$rounds"); do
  for program in "$before" "$after"; do
    echo "== round $round: $program $*"
    WEBKIT_DISABLE_COMPOSITING_MODE=1 KORVEX_KEYRING_TIMEOUT=900 sh "$root/tests/integration/with-keyring.sh" \
      node "$root/$script" --program "$program" "$@" 2>&1 | grep -v -e '^dbus-daemon' -e 'SpiRegistry'
  done
done
