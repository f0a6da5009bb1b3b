#!/usr/bin/env bash
# appimage-runtime-check.sh RUNTIME
# The AppImage runtime at work, on a probe image whose AppRun reports what it
# receives (as root, which the private mount namespaces need): mounted as root
# through a symlink and with arguments that need quoting, mounted as an
# unprivileged user through fusermount3, without FUSE (a fresh extraction in the
# per-user cache each start, never what was planted there), a killed runtime's
# mount, --appimage-extract-and-run and APPIMAGE_EXTRACT_AND_RUN=1,
# TARGET_APPIMAGE, paths with spaces, --appimage-extract beside a planted
# symlink, crafted images (a 4 GiB link, a huge sparse file), and the errors that
# end in 127 with one line. The release check runs it on the runtime cut from
# the AppImage; the test suite on the built one.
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
# "hold HELD RELEASE": says where it runs in HELD, then waits until RELEASE exists.
if [ "$1" = hold ]; then
  echo "$APPDIR" >"$2.tmp" && mv "$2.tmp" "$2"
  while [ ! -e "$3" ]; do sleep 0.05; done
  exit 7
fi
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
with_user_fuse() {  # with_user_fuse COMMAND...: runs COMMAND where anyone may open /dev/fuse
  unshare -m sh -c '
    set -e
    devices=$(mktemp -d)
    mount -t tmpfs tmpfs "$devices"
    mknod -m 666 "$devices/fuse" c 10 229
    mount --bind "$devices/fuse" /dev/fuse
    exec "$@"' sh "$@"
}
chown -R nobody:nogroup "$probe_dir/cwd here"
with_user_fuse setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/nobody-home" \
  sh -c 'cd "$1" && exec "$2" as-nobody' sh "$probe_dir/cwd here" "$probe" >"$work/user.out" 2>"$work/user.out.err" &&
  status=0 || status=$?
[ "$status" = 7 ] || fail "unprivileged: exit status $status: $(cat "$work/user.out.err")"
expect "$work/user.out" "APPIMAGE=$probe" "ARG=[as-nobody]" MOUNTED=yes
no_mount_left "$(value "$work/user.out" APPDIR)"
ok "mounted as nobody (fusermount3) at $(value "$work/user.out" APPDIR); unmounted after"

# Without FUSE: a private mount namespace whose /dev holds no fuse device.
# A world-writable drop box takes what hostile code or a held probe leaves.
drop="$work/drop"
mkdir -m 1777 "$drop"
without_fuse() {  # without_fuse OUT HOME [RUNNER...]: runs the probe with that HOME, as RUNNER (e.g. setpriv ...)
  local out=$1 home=$2
  shift 2
  set +e
  # A FIFO in the cache must not hang the start: the bound is generous, a hang is not.
  timeout 60 unshare -m sh -c '
    set -e
    mount -t tmpfs tmpfs /dev
    mknod -m 666 /dev/null c 1 3
    cd "$1"
    home=$2 probe=$3
    shift 3
    exec "$@" env HOME="$home" XDG_CACHE_HOME= "$probe" no-fuse' sh "$probe_dir/cwd here" "$home" "$probe" "$@" >"$out" 2>"$out.err"
  echo $? >"$out.status"
  set -e
  [ "$(cat "$out.status")" = 7 ] || fail "$(basename "$out"): exit status $(cat "$out.status"): $(cat "$out.err")"
}
cache="$work/home/.cache/appimage-extracted"
without_fuse "$work/nofuse1.out" "$work/home"
expect "$work/nofuse1.out" "APPIMAGE=$probe" "ARG=[no-fuse]" MOUNTED=no GENERATION=1
extracted=$(value "$work/nofuse1.out" APPDIR)
case "$extracted" in "$cache/run-"*) ;; *) fail "no FUSE: APPDIR is $extracted" ;; esac
[ "$(wc -l <"$work/nofuse1.out.err")" -eq 1 ] && grep -q 'FUSE cannot be used' "$work/nofuse1.out.err" ||
  fail "no FUSE: the runtime did not say so in one line: $(cat "$work/nofuse1.out.err")"
[ ! -e "$extracted" ] || fail "no FUSE: the extraction $extracted stayed after the program ended"
[ "$(stat -c %a "$cache")" = 700 ] || fail "no FUSE: the cache directory was made with mode $(stat -c %a "$cache")"
# What a killed start left, and what earlier runtimes kept, goes; the rest stays.
mkdir -p "$cache/run-0123456789ab/usr" "$cache/$(printf 'a%.0s' {1..64})" "$cache/keep-me"
touch "$cache/$(printf 'a%.0s' {1..64}).source"
make_probe 2
without_fuse "$work/nofuse2.out" "$work/home"
expect "$work/nofuse2.out" GENERATION=2
[ "$(value "$work/nofuse2.out" APPDIR)" != "$extracted" ] || fail "no FUSE: the second start reused $extracted"
[ "$(ls -A "$cache")" = keep-me ] || fail "no FUSE: the cache holds $(ls -A "$cache") after a start"
ok "without /dev/fuse: one line ($(cut -c1-60 "$work/nofuse1.out.err")...), a fresh extraction each start in a 0700 cache, removed after; leftovers removed"

# A start without FUSE whose runtime is killed: its program keeps its files
# while it runs (the lock it inherited keeps another start's clean-up off), and
# the first start after the program has ended removes them.
rm -f "$drop/held" "$drop/release"
timeout 120 unshare -m sh -c '
  set -e
  mount -t tmpfs tmpfs /dev
  mknod -m 666 /dev/null c 1 3
  export HOME="$1" XDG_CACHE_HOME=
  probe=$2 drop=$3
  "$probe" hold "$drop/held" "$drop/release" >/dev/null 2>&1 &
  runtime=$!
  until [ -s "$drop/held" ]; do sleep 0.05; done
  kill -KILL "$runtime"
  dir=$(cat "$drop/held")
  "$probe" >/dev/null 2>&1 || [ $? = 7 ]
  [ -f "$dir/AppRun" ] || { echo "a second start removed the running program'"'"'s files" >&2; exit 1; }
  touch "$drop/release"
  flock "$dir" true
  "$probe" >/dev/null 2>&1 || [ $? = 7 ]
  [ ! -e "$dir" ] || { echo "$dir stayed after its program ended" >&2; exit 1; }' sh "$work/home" "$probe" "$drop" ||
  fail "no FUSE, killed runtime: see above"
ok "without /dev/fuse, a killed runtime's extraction stays while its program runs and goes with the next start after"

# A cache that another program could write is never trusted: whatever lies
# under the image's digest (what the old runtime reused) is neither run nor
# followed, and a FIFO there does not hang the start. As root and as a user.
digest=$(b2sum -l 256 "$probe" | cut -d' ' -f1)
poison() {  # poison DIR: an AppRun that leaves a mark when run
  mkdir -p "$1"
  printf '#!/bin/sh\nid >"%s/poisoned"\n' "$drop" >"$1/AppRun"
  chmod 755 "$1/AppRun"
}
plant() {  # plant CASE CACHE OTHER: lays CASE's trap in the cache directory CACHE, owned by the user OTHER
  local case=$1 cache=$2 other=$3
  rm -rf "$cache" "$work/elsewhere"
  mkdir -p "$cache" "$work/elsewhere"
  chown "$(stat -c %U "$(dirname "$cache")")" "$cache"
  chmod 700 "$cache"
  poison "$work/elsewhere"
  chown -R "$other" "$work/elsewhere"
  case $case in
    poisoned-entry) poison "$cache/$digest" && chown -R "$other" "$cache/$digest" ;;
    symlinked-entry) ln -s "$work/elsewhere" "$cache/$digest" ;;
    fifo-source) mkdir "$cache/$digest" && mkfifo "$cache/$digest.source" ;;
    symlinked-cache) rmdir "$cache" && ln -s "$work/elsewhere" "$cache" ;;
    shared-cache) chmod 777 "$cache" && poison "$cache/$digest" ;;
    others-cache) chown -R "$other" "$cache" && poison "$cache/$digest" && chown -R "$other" "$cache/$digest" ;;
  esac
}
mkdir -p "$work/user-home/.cache"
chown -R nobody:nogroup "$work/user-home"
for runner in root nobody; do
  if [ "$runner" = root ]; then home="$work/home" other=nobody; set --; else
    home="$work/user-home" other=root; set -- setpriv --reuid=nobody --regid=nogroup --clear-groups; fi
  for case in poisoned-entry symlinked-entry fifo-source symlinked-cache shared-cache others-cache; do
    plant "$case" "$home/.cache/appimage-extracted" "$other"
    rm -f "$drop/poisoned"
    out="$work/trap-$runner-$case.out"
    without_fuse "$out" "$home" "$@"
    expect "$out" GENERATION=2 "ARG=[no-fuse]"
    [ ! -e "$drop/poisoned" ] || fail "$runner, $case: the planted AppRun ran: $(cat "$drop/poisoned")"
    [ "$(ls -A "$work/elsewhere")" = AppRun ] || fail "$runner, $case: something was written through a symlink: $(ls -A "$work/elsewhere")"
    appdir=$(value "$out" APPDIR)
    case "$case" in
      *-cache) case "$appdir" in /tmp/appimage_extracted_*) ;; *) fail "$runner, $case: ran from $appdir" ;; esac
        grep -q 'not the cache' "$out.err" || fail "$runner, $case: no word on why not the cache: $(cat "$out.err")" ;;
      *) case "$appdir" in "$home/.cache/appimage-extracted/run-"*) ;; *) fail "$runner, $case: ran from $appdir" ;; esac ;;
    esac
    [ ! -e "$appdir" ] || fail "$runner, $case: $appdir stayed"
  done
done
set --
ok "a poisoned or symlinked entry, a FIFO .source, a symlinked, shared or foreign cache: nothing planted runs, nothing is followed, no hang (as root and as nobody)"

# A killed runtime leaves no mount behind once its program has ended.
cat >"$work/killed-runtime.sh" <<'SCENARIO'
# killed-runtime.sh MODE PROBE DROP [RUNNER...]: starts PROBE as RUNNER, its
# program held (MODE run) or as --appimage-mount (MODE mount), kills the
# runtime with SIGKILL, ends the program and expects the mount gone within 2 s.
set -u
mode=$1 probe=$2 drop=$3
shift 3
now_ms() { echo $(($(date +%s%N) / 1000000)); }
wait_until() {  # wait_until MS COMMAND...: whether COMMAND succeeds within MS milliseconds
  local limit=$(($(now_ms) + $1))
  shift
  until "$@"; do
    [ "$(now_ms)" -lt "$limit" ] || return 1
    sleep 0.05
  done
}
mounted() { findmnt -rn --mountpoint "$1" >/dev/null; }
unmounted() { ! mounted "$1" && [ ! -e "$1" ]; }
has_line() { [ -s "$1" ]; }
rm -f "$drop/held" "$drop/release"
if [ "$mode" = run ]; then
  "$@" "$probe" hold "$drop/held" "$drop/release" >/dev/null 2>&1 &
else
  "$@" "$probe" --appimage-mount >"$drop/held" 2>/dev/null &
fi
runtime=$!
wait_until 30000 has_line "$drop/held" || { echo "$mode: the probe never started" >&2; exit 1; }
dir=$(head -n1 "$drop/held")
mounted "$dir" || { echo "$mode: $dir is not mounted" >&2; exit 1; }
{
  kill -KILL "$runtime"
  wait "$runtime"
} 2>/dev/null
if [ "$mode" = run ]; then
  # The program still runs from the mount: it must stay until the program ends.
  mounted "$dir" && "$@" grep -q GENERATION "$dir/generation" || { echo "run: the mount went while the program ran" >&2; exit 1; }
  touch "$drop/release"
fi
wait_until 2000 unmounted "$dir" || { echo "$mode: $dir is still mounted 2 s after the program ended" >&2; exit 1; }
SCENARIO
bash "$work/killed-runtime.sh" run "$probe" "$drop" || fail "killed runtime, as root"
bash "$work/killed-runtime.sh" mount "$probe" "$drop" || fail "killed --appimage-mount, as root"
with_user_fuse bash "$work/killed-runtime.sh" run "$probe" "$drop" \
  setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/user-home" || fail "killed runtime, as nobody"
ok "after kill -9 of the runtime the mount stays while the program runs and is gone within 2 s of its end (run and --appimage-mount, as root and as nobody)"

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


# --appimage-extract never writes through a symlink: not through a planted
# ./squashfs-root, nor through one inside an earlier extraction of our own;
# a squashfs-root of another user is refused too.
mkdir -p "$work/extract-here" "$work/victim"
echo victim >"$work/victim/generation"
extract_refused() {  # extract_refused WHAT: --appimage-extract in extract-here ends in 127 and one line
  set +e
  (cd "$work/extract-here" && "$probe" --appimage-extract >/dev/null 2>"$work/extract.err")
  status=$?
  set -e
  [ "$status" = 127 ] && [ "$(wc -l <"$work/extract.err")" -eq 1 ] || fail "extract beside $1: status $status, $(cat "$work/extract.err")"
}
ln -s "$work/victim" "$work/extract-here/squashfs-root"
extract_refused "a symlinked squashfs-root"
rm "$work/extract-here/squashfs-root"
mkdir "$work/extract-here/squashfs-root"
chown nobody "$work/extract-here/squashfs-root"
extract_refused "another user's squashfs-root"
chown root "$work/extract-here/squashfs-root"
ln -s "$work/victim/generation" "$work/extract-here/squashfs-root/generation"
(cd "$work/extract-here" && "$probe" --appimage-extract >/dev/null) || fail "extract into our own squashfs-root failed"
[ "$(ls -A "$work/victim")" = generation ] && [ "$(cat "$work/victim/generation")" = victim ] || fail "extract wrote through a symlink"
[ ! -L "$work/extract-here/squashfs-root/generation" ] && grep -qx GENERATION=2 "$work/extract-here/squashfs-root/generation" ||
  fail "extract did not put the file in the symlink's place"
ok "--appimage-extract: a symlinked or foreign ./squashfs-root refused, a symlink inside our own replaced, nothing written through"

# Hostile images: a link whose inode claims 4 GiB (crafted from a real image
# with its inode table left uncompressed), and a 1 GiB sparse file. Refused,
# or extracted with the holes kept, within bounded memory and disk.
mkdir -p "$work/link-appdir" "$work/link-here"
ln -s LINK-TARGET-MARKER "$work/link-appdir/link"
mksquashfs "$work/link-appdir" "$work/link.squashfs" -noI -noD -noF -noX -root-owned -noappend -quiet -no-progress >/dev/null
marker=$(grep -obUa LINK-TARGET-MARKER "$work/link.squashfs" | head -n1 | cut -d: -f1)
[ "$(od -An -tu4 -j $((marker - 4)) -N4 "$work/link.squashfs" | tr -d ' ')" = 18 ] || fail "the link's size field is not where expected"
printf '\377\377\377\377' | dd of="$work/link.squashfs" bs=1 seek=$((marker - 4)) conv=notrunc status=none
cat "$work/runtime" "$work/link.squashfs" >"$work/link.AppImage"
chmod 755 "$work/link.AppImage"
set +e
(cd "$work/link-here" && ulimit -v 1048576 && "$work/link.AppImage" --appimage-extract >/dev/null 2>"$work/link.err")
status=$?
set -e
[ "$status" = 127 ] && [ "$(wc -l <"$work/link.err")" -eq 1 ] && grep -q 'link of 4294967295 bytes' "$work/link.err" ||
  fail "a 4 GiB link: status $status, $(cat "$work/link.err")"
mount_limited() {  # mount_limited IMAGE NAME: --appimage-mount under a 1 GiB address-space limit; sets held and held_dir
  (ulimit -v 1048576 && exec "$1" --appimage-mount) >"$work/$2.mount" 2>"$work/$2.mount.err" &
  held=$!
  for _ in $(seq 600); do [ -s "$work/$2.mount" ] || ! kill -0 "$held" 2>/dev/null && break; sleep 0.05; done
  held_dir=$(head -n1 "$work/$2.mount")
  [ -n "$held_dir" ] && findmnt -rn --mountpoint "$held_dir" >/dev/null || fail "$2 was not mounted: $(cat "$work/$2.mount.err")"
}
unmount_limited() { kill -TERM "$held" && wait "$held" || true; }
# Mounted under the same limit, reading the link is refused as too long: a
# server that sizes its buffer from the inode fails with ENOMEM instead, or
# dies. The mount keeps serving afterwards.
mount_limited "$work/link.AppImage" link
set +e
link_read=$(LC_ALL=C readlink -v "$held_dir/link" 2>&1)
status=$?
set -e
link_list=$(ls "$held_dir" 2>&1) || true
unmount_limited
[ "$status" != 0 ] && [[ "$link_read" == *"File name too long"* ]] ||
  fail "reading a mounted 4 GiB link under a 1 GiB limit: status $status, $link_read"
[ "$link_list" = link ] || fail "the mount stopped serving after the 4 GiB link was read: $link_list"

# Extended attributes through the mount: a name is found only whole, with its
# prefix. Asking for a shorter name, or the same name under another prefix,
# must not find the stored one (nor read a longer stored name into a buffer
# sized for the shorter).
mkdir -p "$work/xattr-appdir"
echo data >"$work/xattr-appdir/file"
python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.probe", b"VALUE")' "$work/xattr-appdir/file" ||
  fail "cannot set an extended attribute in $work (the check needs a file system with user attributes)"
mksquashfs "$work/xattr-appdir" "$work/xattr.squashfs" -xattrs -comp zstd -root-owned -noappend -quiet -no-progress >/dev/null
cat "$work/runtime" "$work/xattr.squashfs" >"$work/xattr.AppImage"
chmod 755 "$work/xattr.AppImage"
mount_limited "$work/xattr.AppImage" xattr
attributes=$(python3 - "$held_dir/file" <<'READ' 2>&1
import os, sys
for name in ("user.probe", "user.prob", "trusted.probe", "user.probeX"):
    try:
        print(name, os.getxattr(sys.argv[1], name).decode())
    except OSError as error:
        print(name, os.strerror(error.errno))
READ
) || true
unmount_limited
expected_attributes="user.probe VALUE
user.prob $(python3 -c 'import errno, os; print(os.strerror(errno.ENODATA))')
trusted.probe $(python3 -c 'import errno, os; print(os.strerror(errno.ENODATA))')
user.probeX $(python3 -c 'import errno, os; print(os.strerror(errno.ENODATA))')"
[ "$attributes" = "$expected_attributes" ] || fail "extended attributes through the mount: $attributes"

# A file whose inode claims 256 TiB in 4 KiB blocks (an 11 MiB file of zeros,
# its size patched; the attribute makes its inode the kind with a 64-bit size).
# Reading far into it must not make the server reserve memory in proportion to
# that size: a block index for it would take 512 MiB.
mkdir -p "$work/size-appdir"
head -c 11259375 /dev/zero >"$work/size-appdir/big"
python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.probe", b"V")' "$work/size-appdir/big"
mksquashfs "$work/size-appdir" "$work/size.squashfs" -b 4096 -xattrs -noI -noD -noF -noX -root-owned -noappend -quiet -no-progress >/dev/null
python3 - "$work/size.squashfs" <<'PATCH' || fail "the file's 64-bit size is not where expected"
import struct, sys
image = bytearray(open(sys.argv[1], "rb").read())
at = image.find(struct.pack("<Q", 11259375))
assert at >= 24 and image.count(struct.pack("<Q", 11259375)) == 1
assert struct.unpack_from("<H", image, at - 24)[0] == 9  # an extended regular file's inode
image[at:at + 8] = struct.pack("<Q", 1 << 48)
open(sys.argv[1], "wb").write(image)
PATCH
cat "$work/runtime" "$work/size.squashfs" >"$work/size.AppImage"
chmod 755 "$work/size.AppImage"
mount_limited "$work/size.AppImage" size
server=$(pgrep -P "$held" | head -n1)
peak() { sed -n 's/^VmPeak:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$server/status"; }
before=$(peak)
python3 - "$held_dir/big" <<'READ' || true
import os, sys
try:
    os.pread(os.open(sys.argv[1], os.O_RDONLY), 1, 1 << 40)
except OSError:
    pass
READ
after=$(peak)
size_list=$(ls "$held_dir" 2>&1) || true
unmount_limited
[ -n "$before" ] && [ -n "$after" ] && [ $((after - before)) -lt 65536 ] ||
  fail "reading far into a file claiming 256 TiB raised the server's peak memory from ${before:-?} to ${after:-?} kB"
[ "$size_list" = big ] || fail "the mount stopped serving after the 256 TiB file was read: $size_list"

mkdir -p "$work/sparse-appdir" "$work/sparse-here"
truncate -s 1G "$work/sparse-appdir/huge"
mksquashfs "$work/sparse-appdir" "$work/sparse.squashfs" -comp zstd -root-owned -noappend -quiet -no-progress >/dev/null
cat "$work/runtime" "$work/sparse.squashfs" >"$work/sparse.AppImage"
chmod 755 "$work/sparse.AppImage"
sparse_extract() {  # sparse_extract TMPFS-SIZE: extracts into a fresh tmpfs of that size; sets status and used (bytes)
  set +e
  unshare -m sh -c '
    mount -t tmpfs -o size="$1" tmpfs "$2" || exit 99
    (cd "$2" && "$3" --appimage-extract >/dev/null 2>"$4.err")
    echo $? >"$4.status"
    df --output=used -B1 "$2" | tail -n1 >"$4.used"
    stat -c "%s %b %B" "$2/squashfs-root/huge" >"$4.stat" 2>/dev/null
    true' sh "$1" "$work/sparse-here" "$work/sparse.AppImage" "$work/sparse-$1"
  set -e
  status=$(cat "$work/sparse-$1.status")
  used=$(tr -d ' ' <"$work/sparse-$1.used")
  [ "$used" -lt 1048576 ] || fail "a 1 GiB sparse file on a $1 tmpfs: $used bytes written (status $status)"
}
sparse_extract 64m
[ "$status" = 127 ] && [ "$(wc -l <"$work/sparse-64m.err")" -eq 1 ] || fail "a 1 GiB file on a 64m tmpfs: status $status, $(cat "$work/sparse-64m.err")"
sparse_extract 2g
read -r size blocks block_size <"$work/sparse-2g.stat"
[ "$status" = 0 ] && [ "$size" = 1073741824 ] && [ $((blocks * block_size)) -lt 1048576 ] ||
  fail "a 1 GiB sparse file on a 2g tmpfs: status $status, $(cat "$work/sparse-2g.stat" "$work/sparse-2g.err")"
ok "hostile images: a 4 GiB link refused under a 1 GiB address-space limit, extracted or mounted; attribute names matched whole; no memory reserved for a file claiming 256 TiB; a 1 GiB sparse file refused where it cannot fit, extracted with its holes where it can"
