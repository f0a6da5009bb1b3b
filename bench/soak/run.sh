#!/usr/bin/env bash
# The soak (see measure.mjs): a Release build whose status page refreshes every
# 5 s instead of 45 s, left on the status page over 5,000 generated APIs for
# 70 minutes, PSS sampled every minute. Accelerated compositing is off, as the
# program sets it on machines whose GL is a software rasterizer.
#   bash bench/soak/run.sh [MINUTES] [PORT]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
minutes=${1:-70}
port=${2:-41790}
bash scripts/install-deps.sh
cmake -S . -B build/soak -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_AUTOMATION=ON \
  "-DKORVEX_GATEWAY_URL=http://127.0.0.1:${port}" -DKORVEX_BENCH_STATUS_REFRESH_MS=5000 >/dev/null
ninja -C build/soak -j2 korvexline-desktop
(cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error)
WEBKIT_DISABLE_COMPOSITING_MODE=1 KORVEX_KEYRING_TIMEOUT=$((minutes * 60 + 600)) sh tests/integration/with-keyring.sh \
  nice node bench/soak/measure.mjs --program "$root/build/soak/korvexline-desktop" --apis 5000 \
  --minutes "$minutes" --port "$port" --json "$root/build/soak/samples.json"
