#!/usr/bin/env bash
# appimage-check.sh FILE.AppImage SCREENSHOT.png
# Release check of an AppImage on this machine (as root, which the private mount
# namespaces need):
#  - the format: the type-2 marker, the three zero-filled sections, the image at
#    the end of the ELF part, unsquashfs and the AppImage project's own library
#    reading it (type 2, offset, registration into a temporary data directory);
#  - what it holds: desktop entry, metainfo, icons, AppRun, the program's stamp;
#  - its runtime, taken byte for byte from the file, on a probe image
#    (appimage-runtime-check.sh: mounted as root and as an unprivileged user,
#    without FUSE, extract-and-run, TARGET_APPIMAGE, spaces, errors);
#  - --appimage-extract and --appimage-mount of the file itself;
#  - the program started from the AppImage under Xvfb, with a screenshot.
# With KORVEX_TEST_GATEWAY_PORT set, the sample gateway is served on that port
# while the window is open (for an AppImage of a test build, whose page talks to it).
set -euo pipefail

appimage=$(realpath "$1")
shot=$(realpath -m "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
stamper=${KORVEX_BUNDLE_STAMP:-$root/build/release/tools/bundle-stamp/korvex-bundle-stamp}
app_id=com.korvexmarkets.korvexline
fail() { echo "appimage-check: FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }
no_mount_left() {  # no_mount_left DIR
  ! grep -qF " $1 " /proc/mounts || fail "$1 is still mounted"
  [ ! -e "$1" ] || fail "$1 was not removed"
}
[ "$(id -u)" -eq 0 ] || fail "run as root: the checks make private mount namespaces"
[ -x "$stamper" ] || fail "no stamping tool at $stamper (set KORVEX_BUNDLE_STAMP)"

work=$(mktemp -d /tmp/appimage-check.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# --- the format -------------------------------------------------------------------
[ "$(od -An -tx1 -j8 -N3 "$appimage" | tr -d ' \n')" = 414902 ] || fail "no AI\\x02 marker at offset 8"
offset=$("$appimage" --appimage-offset)
header() { LC_ALL=C readelf -h "$appimage" | sed -n "s/^ *$1: *\([0-9]*\).*/\1/p"; }
elf_end=$(( $(header 'Start of section headers') + $(header 'Number of section headers') * $(header 'Size of section headers') ))
[ "$offset" = "$elf_end" ] || fail "--appimage-offset says $offset; the ELF part ends at $elf_end"
[ "$(dd if="$appimage" iflag=skip_bytes,count_bytes skip="$offset" count=4 status=none)" = hsqs ] || fail "no squashfs image at $offset"
ok "marker AI\\x02 at 8; squashfs at $offset = end of the ELF part"
for section in .upd_info .sha256_sig .sig_key; do
  read -r at size < <(LC_ALL=C readelf -SW "$appimage" |
    awk -v name="$section" '{ for (i = 1; i < NF; i++) if ($i == name) print $(i + 3), $(i + 4) }')
  [ -n "${size:-}" ] && [ $((16#$size)) -gt 0 ] || fail "no $section section"
  at=$((16#$at)) size=$((16#$size))
  nonzero=$(dd if="$appimage" iflag=skip_bytes,count_bytes skip="$at" count="$size" status=none | tr -d '\0' | wc -c)
  [ "$nonzero" -eq 0 ] || fail "$section holds $nonzero non-zero bytes"
  ok "$section: $size bytes at $at, all zero"
  size=
done

unsquashfs -o "$offset" -l "$appimage" | sed 's|^squashfs-root/\?||' >"$work/listing"
for path in AppRun .DirIcon "$app_id.desktop" "$app_id.png" usr/bin/korvexline-desktop \
  "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
  "usr/share/icons/hicolor/256x256/apps/$app_id.png" "usr/share/icons/hicolor/scalable/apps/$app_id.svg"; do
  grep -qxF "$path" "$work/listing" || fail "unsquashfs lists no $path"
done
ok "unsquashfs -o $offset lists $(wc -l <"$work/listing") paths, all expected ones among them"

# shellcheck disable=SC2046
gcc -o "$work/library-probe" "$root/tests/packaging/appimage_library_probe.c" $(pkg-config --cflags --libs libappimage)
data=$work/data
mkdir -p "$data"
HOME=$data XDG_DATA_HOME=$data "$work/library-probe" "$appimage" register >"$work/library.out" 2>/dev/null
grep -qx 'type 2' "$work/library.out" || fail "libappimage reads type $(sed -n 's/^type //p' "$work/library.out")"
grep -qx "offset $offset" "$work/library.out" || fail "libappimage finds the image elsewhere: $(cat "$work/library.out")"
grep -qx 'registered 0 1' "$work/library.out" || fail "libappimage did not register it: $(cat "$work/library.out")"
entry=$(find "$data/applications" -name "appimagekit_*.desktop" | head -n 1)
[ -n "$entry" ] && grep -qxF "Exec=$appimage" "$entry" || fail "the registered entry does not start $appimage"
ls "$data"/icons/hicolor/256x256/apps/appimagekit_*"$app_id.png" >/dev/null || fail "no registered 256 px icon"
ok "libappimage: type 2, offset $offset, registered as $(basename "$entry") with its icons"

# --- what it holds ----------------------------------------------------------------
contents=$work/contents
unsquashfs -q -n -o "$offset" -d "$contents" "$appimage" >/dev/null
desktop-file-validate "$contents/$app_id.desktop"
desktop-file-validate "$contents/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$contents/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null
[ "$(identify -format '%wx%h' "$contents/.DirIcon")" = 256x256 ] || fail ".DirIcon is not a 256 px image"
[ -x "$contents/AppRun" ] || fail "AppRun is not executable"
[ "$("$stamper" --show "$contents/usr/bin/korvexline-desktop")" = appimage ] || fail "the program is not stamped appimage"
if LC_ALL=C ldd "$contents/usr/bin/korvexline-desktop" | grep -q 'not found'; then
  fail "the program needs libraries this host lacks: $(ldd "$contents/usr/bin/korvexline-desktop" | grep 'not found')"
fi
ok "desktop entry and metainfo valid, .DirIcon 256x256, program stamped appimage, its libraries all on the host"
if [ -d "$contents/usr/share/licenses/korvexline-desktop" ]; then
  ! readelf -d "$contents/usr/bin/korvexline-desktop" | grep -q libsodium || fail "the program links libsodium dynamically"
  for file in README.md libfuse3-dev.copyright appimage-runtime-source.tar.gz OFL-1.1.txt; do
    [ -s "$contents/usr/share/licenses/korvexline-desktop/$file" ] || fail "no licence file $file"
  done
  ok "licences of what is linked statically, and the runtime's source, are in the AppDir; libsodium is static"
fi

# AppRun on a host without WebKitGTK: in a private mount namespace the library
# directory holds only what the shell tools AppRun uses need. A stand-in zenity
# first on PATH records the dialogue it would show.
libraries=$(for tool in sh env readlink dirname grep sed tr; do ldd "$(command -v "$tool")"; done |
  awk '/=>/ { print $3 } /ld-linux/ { print $1 }' | sort -u)
mkdir -p "$work/stand-ins"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"$ZENITY_LOG"\n' >"$work/stand-ins/zenity"
chmod 755 "$work/stand-ins/zenity"
set +e
# shellcheck disable=SC2086
STAND_INS="$work/stand-ins" ZENITY_LOG="$work/zenity.log" APP_RUN="$contents/AppRun" unshare -m sh -c '
  set -e
  stage=$(mktemp -d)
  mount -t tmpfs tmpfs "$stage"
  for library; do cp -L "$library" "$stage/${library##*/}"; done
  mount --bind "$stage" /usr/lib/x86_64-linux-gnu
  exec env PATH="$STAND_INS:$PATH" DISPLAY=:404 ZENITY_LOG="$ZENITY_LOG" "$APP_RUN"' sh $libraries >/dev/null 2>"$work/apprun.err"
status=$?
set -e
[ "$status" = 127 ] || fail "AppRun without WebKitGTK: status $status: $(cat "$work/apprun.err")"
for text in "WebKitGTK 4.1 (libwebkit2gtk-4.1.so.0)" "GTK 3 (libgtk-3.so.0)" "sudo apt install libwebkit2gtk-4.1-0"; do
  grep -qF "$text" "$work/apprun.err" || fail "AppRun's message lacks '$text': $(cat "$work/apprun.err")"
  grep -qF "$text" "$work/zenity.log" || fail "AppRun's dialogue lacks '$text': $(cat "$work/zenity.log" 2>/dev/null)"
done
grep -qx -- --error "$work/zenity.log" || fail "AppRun's dialogue is not an error dialogue"
ok "AppRun without WebKitGTK: exit 127, names what is missing and what to install, on stderr and in a dialogue"

# --- the runtime, cut from the file, on a probe image ---------------------------------
head -c "$offset" "$appimage" >"$work/runtime"
chmod 755 "$work/runtime"
bash "$root/tests/packaging/appimage-runtime-check.sh" "$work/runtime"

# --- the file itself: extract and mount -----------------------------------------------
extract_dir="$work/extract here"
mkdir -p "$extract_dir"
(cd "$extract_dir" && "$appimage" --appimage-extract >/dev/null)
cmp "$extract_dir/squashfs-root/usr/bin/korvexline-desktop" "$contents/usr/bin/korvexline-desktop" ||
  fail "--appimage-extract wrote another program"
[ "$(readlink "$extract_dir/squashfs-root/.DirIcon")" = "$(readlink "$contents/.DirIcon")" ] || fail "the .DirIcon link differs"
rm -rf "$extract_dir/squashfs-root"
(cd "$extract_dir" && "$appimage" --appimage-extract 'usr/share/metainfo/*' >/dev/null)
[ -f "$extract_dir/squashfs-root/usr/share/metainfo/$app_id.metainfo.xml" ] && [ ! -e "$extract_dir/squashfs-root/usr/bin" ] ||
  fail "--appimage-extract PATTERN extracted other paths"
ok "--appimage-extract into a path with spaces, whole and by pattern"

"$appimage" --appimage-mount >"$work/mount.out" & mount_pid=$!
pids+=("$mount_pid")
for _ in $(seq 1 100); do [ -s "$work/mount.out" ] && break; sleep 0.1; done
mount_point=$(head -n 1 "$work/mount.out")
grep -qF " $mount_point fuse.appimage ro," /proc/mounts || fail "--appimage-mount: $mount_point is not a read-only mount"
cmp "$mount_point/usr/bin/korvexline-desktop" "$contents/usr/bin/korvexline-desktop" || fail "the mount serves another program"
kill -INT "$mount_pid"
wait "$mount_pid"
no_mount_left "$mount_point"
ok "--appimage-mount: read-only at $mount_point until interrupted, then gone"

# --- the program from the AppImage, under Xvfb -------------------------------------------
mkdir -p "$work/dir with spaces"
shown="$work/dir with spaces/KorvexLine Shown.AppImage"
cp "$appimage" "$shown"
if [ -n "${KORVEX_TEST_GATEWAY_PORT:-}" ]; then
  node "$root/tools/sample-gateway/server.mjs" --port "$KORVEX_TEST_GATEWAY_PORT" >"$work/gateway.log" 2>&1 & pids+=($!)
  for _ in $(seq 1 100); do grep -q listening "$work/gateway.log" && break; sleep 0.1; done
  grep -q listening "$work/gateway.log" || fail "the sample gateway did not start: $(cat "$work/gateway.log")"
fi
home=$work/window-home
mkdir -p "$home"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  timeout 120 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- sh -c '
    "$1" & runtime=$!
    for i in $(seq 1 120); do
      w=$(xdotool search --onlyvisible --class Korvexline-desktop 2>/dev/null | head -n 1)
      [ -n "$w" ] && break; sleep 0.5
    done
    [ -n "$w" ] || { echo "no window" >&2; kill $runtime; exit 1; }
    pid=$(xdotool getwindowpid "$w")
    readlink "/proc/$pid/exe" >"$3/exe"
    tr "\0" "\n" <"/proc/$pid/environ" | grep -E "^(APPIMAGE|APPDIR)=" >"$3/environ"
    sleep 8  # let the page render
    import -window root "$2"
    kill -TERM $runtime
    wait $runtime
    echo $? >"$3/status"' sh "$shown" "$shot" "$work" >"$work/window.log" 2>&1 ||
  fail "the program's window: $(tail -n 20 "$work/window.log")"
program_exe=$(cat "$work/exe")
appdir=$(sed -n 's/^APPDIR=//p' "$work/environ")
[ "$program_exe" = "$appdir/usr/bin/korvexline-desktop" ] || fail "the window's process runs $program_exe, not the program in $appdir"
grep -qxF "APPIMAGE=$shown" "$work/environ" || fail "the program saw $(grep APPIMAGE "$work/environ")"
no_mount_left "$appdir"
[ -s "$shot" ] || fail "no screenshot"
ok "the program ran from $appdir with APPIMAGE=$shown; window shown, closed by a signal to the runtime, unmounted"
echo "screenshot: $shot"
