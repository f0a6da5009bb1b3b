#!/usr/bin/env bash
# One status refresh rendered over 5,000 generated APIs (see measure.mjs).
#   bash bench/status/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
bash bench/build.sh
(cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error)
KORVEX_KEYRING_TIMEOUT=600 sh tests/integration/with-keyring.sh \
  node bench/status/measure.mjs --program "$root/build/bench/korvexline-desktop" --apis 5000
