#!/usr/bin/env bash
# install-check.sh PACKAGE.deb SCREENSHOT.png
# Release check on this machine (as root): installs the .deb with apt-get,
# validates the installed desktop entry and metainfo, checks the installed
# program's bundle stamp, starts it under Xvfb and keeps a screenshot of its
# window, runs the installed program's own update check against the local
# update server (installed-update-check.sh; with KORVEX_MINISIGN_SECRET_KEY,
# the release's key, also its control round), then removes the package and
# checks that none of its files remain.
set -euo pipefail

deb=$(realpath "$1")
shot=$(realpath -m "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
stamper="$root/build/release/tools/bundle-stamp/korvex-bundle-stamp"
app_id=com.korvexmarkets.korvexline
fail() { echo "install-check: FAIL: $*" >&2; exit 1; }

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
dpkg -L korvexline-desktop | sort >/tmp/korvexline-files.txt
echo "installed $(wc -l </tmp/korvexline-files.txt) paths"

desktop-file-validate "/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml"
[ "$("$stamper" --show /usr/bin/korvexline-desktop)" = deb ] || fail "the installed program is not stamped deb"
echo "desktop entry and metainfo valid; installed program stamped deb"

home=$(mktemp -d)
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  timeout 120 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- sh -c '
    . "$3"
    start_program_window
    xprop -id "$w" WM_CLASS >"$2"
    sleep 6  # let the page render
    import -window root "$1"
    kill $pid; wait $pid 2>/dev/null || true' sh "$shot" "$home/wm_class" "$root/tests/packaging/program-window.sh"
# The desktop groups the window with its entry by the window's class.
entry_class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$app_id.desktop")
grep -q "\"$entry_class\"\$" "$home/wm_class" || fail "window class $(cat "$home/wm_class") is not the entry's $entry_class"
echo "window class matches StartupWMClass=$entry_class"
rm -rf "$home"
[ -s "$shot" ] || fail "no screenshot"
echo "screenshot: $shot"

endpoint=$(sed -n 's/^KORVEX_UPDATE_ENDPOINT:STRING=//p' "$root/build/release/CMakeCache.txt")
bash "$root/tests/packaging/installed-update-check.sh" "$endpoint" "${KORVEX_MINISIGN_SECRET_KEY:-}"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq korvexline-desktop >/dev/null
status=$(dpkg-query -W -f='${db:Status-Abbrev}' korvexline-desktop 2>/dev/null || true)
case "$status" in ""|"un "*) ;; *) fail "package state after removal: $status" ;; esac
left=$(while read -r path; do if [ -f "$path" ] || [ -L "$path" ]; then echo "$path"; fi; done </tmp/korvexline-files.txt)
[ -z "$left" ] || fail "files left after removal: $left"
echo "removed: no file of the package remains"
