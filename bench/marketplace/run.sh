#!/usr/bin/env bash
# Marketplace responsiveness over 1,000 and 10,000 generated APIs (see measure.mjs).
#   bash bench/marketplace/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
bash bench/build.sh
(cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error)
for apis in 1000 10000; do
  KORVEX_KEYRING_TIMEOUT=600 sh tests/integration/with-keyring.sh \
    node bench/marketplace/measure.mjs --program "$root/build/bench/korvexline-desktop" --apis "$apis"
done
