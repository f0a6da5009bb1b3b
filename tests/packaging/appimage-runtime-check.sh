#!/usr/bin/env bash
# appimage-runtime-check.sh RUNTIME
# The AppImage runtime at work, on a probe image whose AppRun reports what it
# receives (as root, which the private mount namespaces need): mounted as root
# through a symlink and with arguments that need quoting, mounted as an
# unprivileged user through fusermount3, without FUSE (extracted into the
# per-user cache, reused on the next start, replaced when the image changes),
# --appimage-extract-and-run and APPIMAGE_EXTRACT_AND_RUN=1, TARGET_APPIMAGE,
# paths with spaces, and the errors that end in 127 with one line. The release
# check runs it on the runtime cut from the AppImage; the test suite on the built one.
set -euo pipefail

runtime=$(realpath "$1")
fail() { echo "appimage-runtime-check: FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }
[ "$(id -u)" -eq 0 ] || fail "run as root: the checks make private mount namespaces"
[ "$(od -An -tx1 -j8 -N3 "$runtime" | tr -d ' \n')" = 414902 ] || fail "the runtime has no AI\\x02 marker at offset 8"
for tool in mksquashfs unshare setpriv fusermount3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

work=$(mktemp -d /tmp/appimage-runtime-check.XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

cp "$runtime" "$work/runtime"
chmod 755 "$work/runtime"
probe_dir="$work/dir with spaces"
probe="$probe_dir/Probe Image.AppImage"
mkdir -p "$probe_dir/cwd here" "$work/probe-appdir"
cat >"$work/probe-appdir/AppRun" <<'PROBE'
#!/bin/sh
echo "APPIMAGE=$APPIMAGE"
echo "APPDIR=$APPDIR"
echo "ARGV0=$ARGV0"
echo "OWD=$OWD"
echo "PWD=$(pwd)"
for arg in "$@"; do echo "ARG=[$arg]"; done
if grep -q " $APPDIR fuse.appimage " /proc/mounts; then echo MOUNTED=yes; else echo MOUNTED=no; fi
if [ -e "$APPDIR/sentinel" ]; then echo SENTINEL=yes; else echo SENTINEL=no; fi
cat "$APPDIR/generation"
exit 7
PROBE
chmod 755 "$work/probe-appdir/AppRun"
make_probe() {  # make_probe GENERATION
  echo "GENERATION=$1" >"$work/probe-appdir/generation"
  mksquashfs "$work/probe-appdir" "$work/probe.squashfs" -comp zstd -root-owned -noappend -quiet -no-progress >/dev/null
  cat "$work/runtime" "$work/probe.squashfs" >"$probe"
  chmod 755 "$probe"
}
make_probe 1
[ "$("$probe" --appimage-offset)" = "$(stat -c %s "$work/runtime")" ] || fail "the probe's image is not found right after the runtime"
ln -s "$probe" "$work/link to probe"
expect() {  # expect OUTPUT LINE...: every LINE is in OUTPUT
  local out=$1
  shift
  for line in "$@"; do grep -qxF -- "$line" "$out" || fail "$(basename "$out"): no line '$line' in: $(cat "$out")"; done
}
value() { sed -n "s/^$2=//p" "$1"; }
run_probe() {  # run_probe OUT [command...]: runs in "cwd here", keeps stdout/stderr and the status
  local out=$1
  shift
  set +e
  (cd "$probe_dir/cwd here" && "$@") >"$out" 2>"$out.err"
  echo $? >"$out.status"
  set -e
  [ "$(cat "$out.status")" = 7 ] || fail "$(basename "$out"): exit status $(cat "$out.status"), not AppRun's 7: $(cat "$out.err")"
}
no_mount_left() {  # no_mount_left DIR
  ! grep -qF " $1 " /proc/mounts || fail "$1 is still mounted"
  [ ! -e "$1" ] || fail "$1 was not removed"
}

# Mounted, as root, through a symlink, with arguments that need quoting.
run_probe "$work/root.out" "$work/link to probe" one "two words" ""
expect "$work/root.out" "APPIMAGE=$probe" "ARGV0=$work/link to probe" "OWD=$probe_dir/cwd here" \
  "PWD=$probe_dir/cwd here" "ARG=[one]" "ARG=[two words]" "ARG=[]" MOUNTED=yes GENERATION=1
case "$(value "$work/root.out" APPDIR)" in /tmp/.mount_??????) ;; *) fail "root: APPDIR is $(value "$work/root.out" APPDIR)" ;; esac
[ ! -s "$work/root.out.err" ] || fail "root: the runtime wrote $(cat "$work/root.out.err")"
no_mount_left "$(value "$work/root.out" APPDIR)"
ok "mounted as root at $(value "$work/root.out" APPDIR): APPIMAGE resolved through a symlink, ARGV0, OWD, arguments, exit status; unmounted after"

# Mounted as an unprivileged user, through fusermount3. The machine's /dev/fuse
# may be root's only; a private mount namespace gives the user a usable node.
chown -R nobody:nogroup "$probe_dir/cwd here"
unshare -m sh -c '
  set -e
  devices=$(mktemp -d)
  mount -t tmpfs tmpfs "$devices"
  mknod -m 666 "$devices/fuse" c 10 229
  mount --bind "$devices/fuse" /dev/fuse
  exec "$@"' sh setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/nobody-home" \
  sh -c 'cd "$1" && exec "$2" as-nobody' sh "$probe_dir/cwd here" "$probe" >"$work/user.out" 2>"$work/user.out.err" &&
  status=0 || status=$?
[ "$status" = 7 ] || fail "unprivileged: exit status $status: $(cat "$work/user.out.err")"
expect "$work/user.out" "APPIMAGE=$probe" "ARG=[as-nobody]" MOUNTED=yes
no_mount_left "$(value "$work/user.out" APPDIR)"
ok "mounted as nobody (fusermount3) at $(value "$work/user.out" APPDIR); unmounted after"

# Without FUSE: a private mount namespace whose /dev holds no fuse device.
without_fuse() {  # without_fuse OUT: runs the probe with HOME=$work/home
  set +e
  unshare -m sh -c '
    set -e
    mount -t tmpfs tmpfs /dev
    mknod -m 666 /dev/null c 1 3
    cd "$1"
    exec env HOME="$2" XDG_CACHE_HOME= "$3" no-fuse' sh "$probe_dir/cwd here" "$work/home" "$probe" >"$1" 2>"$1.err"
  echo $? >"$1.status"
  set -e
  [ "$(cat "$1.status")" = 7 ] || fail "$(basename "$1"): exit status $(cat "$1.status"): $(cat "$1.err")"
}
without_fuse "$work/nofuse1.out"
expect "$work/nofuse1.out" "APPIMAGE=$probe" "ARG=[no-fuse]" MOUNTED=no SENTINEL=no GENERATION=1
extracted=$(value "$work/nofuse1.out" APPDIR)
case "$extracted" in "$work/home/.cache/appimage-extracted/"*) ;; *) fail "no FUSE: APPDIR is $extracted" ;; esac
[ "$(wc -l <"$work/nofuse1.out.err")" -eq 1 ] && grep -q 'FUSE cannot be used' "$work/nofuse1.out.err" ||
  fail "no FUSE: the runtime did not say so in one line: $(cat "$work/nofuse1.out.err")"
touch "$extracted/sentinel"
without_fuse "$work/nofuse2.out"
expect "$work/nofuse2.out" "APPDIR=$extracted" SENTINEL=yes GENERATION=1
make_probe 2
without_fuse "$work/nofuse3.out"
expect "$work/nofuse3.out" SENTINEL=no GENERATION=2
[ "$(value "$work/nofuse3.out" APPDIR)" != "$extracted" ] && [ ! -e "$extracted" ] ||
  fail "no FUSE: the changed image did not replace the old extraction"
ok "without /dev/fuse: one line ($(cut -c1-60 "$work/nofuse1.out.err")...), extracted run, reused on the second start, replaced when the image changed"

# Extracted into a temporary directory on request, and removed afterwards.
run_probe "$work/ear.out" "$probe" --appimage-extract-and-run x
run_probe "$work/ear-env.out" env APPIMAGE_EXTRACT_AND_RUN=1 "$probe" y
for out in "$work/ear.out" "$work/ear-env.out"; do
  expect "$out" MOUNTED=no GENERATION=2
  case "$(value "$out" APPDIR)" in /tmp/appimage_extracted_*) ;; *) fail "extract-and-run: APPDIR $(value "$out" APPDIR)" ;; esac
  [ ! -e "$(value "$out" APPDIR)" ] || fail "extract-and-run left $(value "$out" APPDIR)"
done
expect "$work/ear.out" "ARG=[x]"
expect "$work/ear-env.out" "ARG=[y]"
ok "--appimage-extract-and-run and APPIMAGE_EXTRACT_AND_RUN=1 run from a temporary extraction, removed after"

# The bare runtime acts on TARGET_APPIMAGE; without one it says what is wrong.
run_probe "$work/target.out" env TARGET_APPIMAGE="$probe" "$work/runtime" t
expect "$work/target.out" "APPIMAGE=$probe" "ARGV0=$probe" "ARG=[t]" MOUNTED=yes
for attempt in "$work/runtime" "$probe --appimage-unknown" "$probe --appimage-offset extra"; do
  set +e
  # shellcheck disable=SC2086
  $attempt >/dev/null 2>"$work/error.err"
  status=$?
  set -e
  [ "$status" = 127 ] && [ "$(wc -l <"$work/error.err")" -eq 1 ] || fail "'$attempt': status $status, $(cat "$work/error.err")"
done
# A FIFO or a device as the image: refused in one line at once, not read or waited on.
mkfifo "$work/fifo.AppImage"
for target in "$work/fifo.AppImage" /dev/zero; do
  set +e
  TARGET_APPIMAGE="$target" timeout 20 "$work/runtime" --appimage-offset >/dev/null 2>"$work/special.err"
  status=$?
  set -e
  [ "$status" = 127 ] && [ "$(wc -l <"$work/special.err")" -eq 1 ] || fail "image $target: status $status, $(cat "$work/special.err")"
done

# A squashfs magic followed by garbage: refused in one line, mounted or extracted.
{ cat "$work/runtime"; printf hsqs; head -c 4096 /dev/urandom; } >"$work/garbage.AppImage"
chmod 755 "$work/garbage.AppImage"
for mode in "" --appimage-extract-and-run --appimage-extract; do
  set +e
  # shellcheck disable=SC2086
  (cd "$work" && "$work/garbage.AppImage" $mode >/dev/null 2>"$work/garbage.err")
  status=$?
  set -e
  [ "$status" = 127 ] && [ "$(wc -l <"$work/garbage.err")" -eq 1 ] || fail "a garbage image ${mode:-run}: status $status, $(cat "$work/garbage.err")"
done

# An LZO image is refused before anything is read: LZO's library is not linked in.
mksquashfs "$work/probe-appdir" "$work/lzo.squashfs" -comp lzo -noappend -quiet -no-progress >/dev/null
cat "$work/runtime" "$work/lzo.squashfs" >"$work/lzo.AppImage"
chmod 755 "$work/lzo.AppImage"
set +e
"$work/lzo.AppImage" >/dev/null 2>"$work/lzo.err"
status=$?
set -e
[ "$status" = 127 ] && grep -q 'LZO' "$work/lzo.err" && [ "$(wc -l <"$work/lzo.err")" -eq 1 ] ||
  fail "an LZO image: status $status, $(cat "$work/lzo.err")"
ok "TARGET_APPIMAGE honoured; a runtime without image, an unknown option, a stray argument, a FIFO or a device as the image, a garbage image, an LZO image: 127 and one line"

