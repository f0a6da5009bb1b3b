#!/usr/bin/env bash
# Start-up phases from inside the page (see phases.mjs), release build under
# the driver, in a private session bus with a keyring:
#
#   bash bench/startup/phases.sh [launches] [--program LABEL=PATH]...
#
# Without --program it measures build/bench alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
launches=${1:-9}
shift $(( $# < 1 ? $# : 1 ))
bash bench/build.sh
(cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error)
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(--program "program=$root/build/bench/korvexline-desktop")
KORVEX_KEYRING_TIMEOUT=3600 sh tests/integration/with-keyring.sh \
  node bench/startup/phases.mjs --launches "$launches" --port "${KORVEX_BENCH_PORT:-41790}" "${programs[@]}" 2>&1 |
  grep -v -e '^dbus-daemon' -e 'SpiRegistry'
