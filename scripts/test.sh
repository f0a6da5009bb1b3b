#!/usr/bin/env bash
# Runs every test: unit and integration (CTest, under ASan+UBSan), the page's
# tests (Vitest), the sample gateway's tests, and the end-to-end tests in the
# real window (under X11, the window's suites again under Wayland and at scale
# 2), and the scripts' own tests. Installs what it needs first. Ends with one line
# "N passed, N failed (…)" over all layers, saying how many tests were run again
# and why, and a non-zero status if anything failed.
#
#   scripts/test.sh            # everything
#   BUILD_DIR=build/dev scripts/test.sh
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_dir=${BUILD_DIR:-build/test}
# The test build's page talks to the sample gateway on this fixed port.
gateway_port=${KORVEX_TEST_GATEWAY_PORT:-41780}

bash scripts/install-deps.sh || exit 1

passed=0
failed=0
# Tests run a second time, and why: said on the summary line.
reruns=0
rerun_reason=
tally() {  # tally <layer> <passed> <failed>
  echo "== $1: $2 passed, $3 failed"
  passed=$((passed + $2))
  failed=$((failed + $3))
}

# The test build looks for updates on the local test update server only, and
# trusts a throw-away signing key made once per build directory.
update_port=${KORVEX_TEST_UPDATE_PORT:-42380}
update_key_dir="$build_dir/update-test-key"
if [ ! -f "$update_key_dir/test.pub" ]; then
  mkdir -p "$update_key_dir"
  minisign -G -W -f -p "$update_key_dir/test.pub" -s "$update_key_dir/test.key" >/dev/null
fi

echo "== building (${build_dir})"
if ! { cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
         -DKORVEX_BUILD_TESTS=ON -DKORVEX_AUTOMATION=ON -DKORVEX_SANITIZE=ON \
         "-DKORVEX_GATEWAY_URL=http://127.0.0.1:${gateway_port}" \
         "-DKORVEX_UPDATE_ENDPOINT=https://127.0.0.1:${update_port}/files/latest.json" \
         "-DKORVEX_UPDATE_PUBKEY=$(base64 -w0 "$update_key_dir/test.pub")" >/dev/null &&
       ninja -C "$build_dir" -j2; }; then
  echo "the build failed"
  echo "0 passed, 1 failed"
  exit 1
fi

# Unit and integration tests.
ctest_log="$build_dir/ctest.log"
ctest_summary() {  # ctest_summary <log>: "<total> <failed>" of the last run in it
  grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -1 |
    sed -E 's/.*passed, ([0-9]+) tests failed out of ([0-9]+).*/\2 \1/'
}
(cd "$build_dir" && ctest --output-on-failure -j2 --timeout 300) 2>&1 | tee "$ctest_log"
read -r total bad <<<"$(ctest_summary "$ctest_log")"
# LeakSanitizer's check as a process exits can crash in its own thread tracer
# ("Tracer caught signal 11") while GLib's worker threads wait in the kernel:
# the test itself passed, and nothing was checked for leaks. Only when every
# failure is of that kind are the failed tests run once more (serially).
tracer_crashes=$(grep -c 'LeakSanitizer has encountered a fatal error' "$ctest_log")
if [ -n "${bad:-}" ] && [ "$bad" -gt 0 ] && [ "$tracer_crashes" -eq "$bad" ]; then
  echo "== ctest: LeakSanitizer crashed at the exit of $bad passing test(s); running them again"
  reruns=$bad
  rerun_reason="LeakSanitizer crashed in its own tracer at their exit"
  rerun_log="$build_dir/ctest-rerun.log"
  (cd "$build_dir" && ctest --rerun-failed --output-on-failure --timeout 300) 2>&1 | tee "$rerun_log"
  read -r _ bad <<<"$(ctest_summary "$rerun_log")"
fi
if [ -n "${total:-}" ] && [ -n "${bad:-}" ]; then
  tally ctest $((total - bad)) "$bad"
else
  tally ctest 0 1
fi

# The page's tests.
vitest_json="$build_dir/vitest.json"
rm -f "$vitest_json"
(cd ui && npx vitest run --reporter=default --reporter=json --outputFile.json="$root/$vitest_json")
if [ -f "$vitest_json" ]; then
  read -r ok bad < <(node -e 'const r=require(process.argv[1]); console.log(r.numPassedTests, r.numFailedTests + (r.success || r.numFailedTests ? 0 : 1))' "$root/$vitest_json")
  tally vitest "$ok" "$bad"
else
  tally vitest 0 1
fi

# The sample gateway's own tests.
if compgen -G "tools/sample-gateway/*.test.mjs" >/dev/null; then
  node_tap="$build_dir/sample-gateway.tap"
  # One TAP report, shown and kept: its "# pass" and "# fail" lines are the counts.
  node --test --test-reporter=tap --test-reporter-destination="$node_tap" tools/sample-gateway/
  cat "$node_tap"
  ok=$(grep -E '^# pass ' "$node_tap" | awk '{print $3}')
  bad=$(grep -E '^# fail ' "$node_tap" | awk '{print $3}')
  tally sample-gateway "${ok:-0}" "${bad:-1}"
fi

# Tests of the scripts themselves (Node.js choice, release signing): each prints
# "ok - ..." or "not ok - ..." per case.
ok=0
bad=0
for script_test in tests/scripts/*.test.sh; do
  out=$(bash "$script_test" 2>&1)
  status=$?
  echo "$out"
  ok=$((ok + $(grep -c '^ok - ' <<<"$out")))
  bad=$((bad + $(grep -c '^not ok - ' <<<"$out")))
  if [ "$status" -ne 0 ] && ! grep -q '^not ok - ' <<<"$out"; then bad=$((bad + 1)); fi
done
tally scripts "$ok" "$bad"

# End-to-end, in a private session bus with its own keyring.
(cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error) || exit 1
# The window's suites run once more under a real Wayland compositor (Weston
# nested in the tests' Xvfb) and once at scale 2 under X11.
e2e_pass() {  # e2e_pass <desktop> <results directory>
  local summary="$build_dir/$2/summary.json" ok bad
  rm -f "$summary"
  KORVEX_KEYRING_TIMEOUT=2400 sh tests/integration/with-keyring.sh \
    node tests/e2e/run.mjs --build-dir "$build_dir" --gateway-port "$gateway_port" --desktop "$1"
  if [ -f "$summary" ]; then
    read -r ok bad < <(node -e 'const r=require(process.argv[1]); console.log(r.passed, r.failed)' "$root/$summary")
    tally "e2e ($1)" "$ok" "$bad"
  else
    tally "e2e ($1)" 0 1
  fi
}
e2e_pass x11 e2e
e2e_pass wayland e2e-wayland
e2e_pass hidpi e2e-hidpi

if [ "$reruns" -gt 0 ]; then
  echo "${passed} passed, ${failed} failed (${reruns} run again: ${rerun_reason})"
else
  echo "${passed} passed, ${failed} failed (none run again)"
fi
[ "$failed" -eq 0 ]
