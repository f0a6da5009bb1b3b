#!/usr/bin/env bash
# Builds the program and runs it against the local sample gateway.
# With a display it opens the window as usual, on Wayland when WAYLAND_DISPLAY
# names one (GTK prefers it to DISPLAY); without one it runs inside Xvfb, waits
# for the page, saves a screenshot and prints its path.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_dir=${BUILD_DIR:-build/run}
gateway_port=${KORVEX_GATEWAY_PORT:-8787}
gateway_url="http://127.0.0.1:${gateway_port}"

bash scripts/install-deps.sh
# KORVEX_UPDATE_ENDPOINT / KORVEX_UPDATE_PUBKEY point the build at another
# update server (tools/update-server/demo.sh sets them); unset, the defaults.
update_settings=()
for setting in KORVEX_UPDATE_ENDPOINT KORVEX_UPDATE_PUBKEY; do
  if [ -n "${!setting:-}" ]; then update_settings+=("-D${setting}=${!setting}"); else update_settings+=("-U${setting}"); fi
done
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DKORVEX_GATEWAY_URL=${gateway_url}" \
  "${update_settings[@]}" >/dev/null
ninja -C "$build_dir" -j2 korvexline-desktop

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

gateway_log="$build_dir/sample-gateway.log"
if curl -fsS "${gateway_url}/health" >/dev/null 2>&1; then
  echo "Using the sample gateway already running at ${gateway_url}"
else
  node tools/sample-gateway/server.mjs --port "$gateway_port" --log-requests >"$gateway_log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q "listening on" "$gateway_log" 2>/dev/null && break; sleep 0.1; done
  grep -q "listening on" "$gateway_log" || { echo "the sample gateway did not start; see $gateway_log"; exit 1; }
  echo "Sample gateway: ${gateway_url}"
fi

program="$build_dir/korvexline-desktop"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$program"
  exit $?
fi

# No display: show the window to a virtual one and keep a picture of it.
exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null)
read -r -t 10 display_number <&3 || { echo "Xvfb did not start"; exit 1; }
pids+=($(pgrep -n Xvfb))
export DISPLAY=":${display_number}"
"$program" &
pids+=($!)
for _ in $(seq 150); do xdotool search --name '^KorvexLine$' >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --name '^KorvexLine$' >/dev/null 2>&1 || { echo "the window did not appear"; exit 1; }
# The page asks the gateway for the catalogue as soon as it has rendered.
for _ in $(seq 150); do grep -q "/v1/apis" "$gateway_log" 2>/dev/null && break; sleep 0.1; done
# Then wait until the cards are painted: the card grid's area of the window
# holds the hairline colour of the cards' borders only once they are drawn
# (while loading it shows a single line of muted text).
window_id=$(xdotool search --name '^KorvexLine$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window_id")"
probe="$root/$build_dir/card-probe.png"
cards_painted() {
  import -window root -crop "$((WIDTH - 260))x$((HEIGHT - 260))+$((X + 230))+$((Y + 240))" +repage "$probe"
  local share
  share=$(convert "$probe" -fill white -opaque '#2e2820' -fill black +opaque white -colorspace gray -format '%[fx:mean]' info:)
  awk -v share="$share" 'BEGIN { exit !(share > 0.001) }'
}
painted=no
for _ in $(seq 100); do
  if cards_painted; then painted=yes; break; fi
  sleep 0.2
done
rm -f "$probe"
[ "$painted" = yes ] || echo "No cards were painted within 20 s; the screenshot shows what the window holds."
# The cards fade in over 0.22 s; let the animation end.
sleep 0.5
screenshot="$root/$build_dir/screenshot.png"
import -window root "$screenshot"
echo "Screenshot of the running program: $screenshot"
