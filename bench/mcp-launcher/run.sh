#!/usr/bin/env bash
# MCP-server launcher benchmark: from the program's exec to the exec of npx,
# with the keyring answering, side by side with a bare process start, the
# desktop's secret-tool reading the same item and the program failing before
# D-Bus. Inside a private session bus with a fresh gnome-keyring.
#   bash bench/mcp-launcher/run.sh [ROUNDS] [PROGRAM]
# PROGRAM defaults to the optimised build/bench/korvexline-desktop (built first).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
rounds=${1:-41}
program=${2:-}
if [ -z "$program" ]; then
  bash bench/build.sh
  program=build/bench/korvexline-desktop
fi
KORVEX_KEYRING_TIMEOUT=600 sh tests/integration/with-keyring.sh \
  node bench/mcp-launcher/measure.mjs --program "$program" --rounds "$rounds"
