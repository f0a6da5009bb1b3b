#!/usr/bin/env bash
# Bridge round-trip benchmark (see measure.mjs).   bash bench/bridge/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
bash bench/build.sh
KORVEX_KEYRING_TIMEOUT=600 sh tests/integration/with-keyring.sh \
  node bench/bridge/measure.mjs --program "$root/build/bench/korvexline-desktop"
