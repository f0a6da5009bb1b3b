#!/usr/bin/env bash
# Builds a KorvexLine AppImage around a given program binary.
#
#   tools/appimage-runtime/make-appimage.sh PROGRAM OUT.AppImage [VERSION]
#
# PROGRAM is any build of korvexline-desktop (a release build, or a test build
# such as build/test/korvexline-desktop); it is copied as it is (strip it first
# for a release) and the copy is stamped "appimage". VERSION goes into the
# metainfo (default: the project's version). The runtime and the stamping tool
# are taken from PROGRAM's build directory, or from:
#   KORVEX_APPIMAGE_RUNTIME   the korvex-appimage-runtime executable
#   KORVEX_BUNDLE_STAMP       the korvex-bundle-stamp executable
#   KORVEX_WEBSITE            the website named in the metainfo
#   SOURCE_DATE_EPOCH         time stamp of every file in the image (default: the
#                             last commit's), so the same inputs give the same file
#   KORVEX_APPIMAGE_EXTRA     a directory whose contents are added to the AppDir
#                             (the release adds its licence texts this way)
#   KORVEX_APPIMAGE_ZSTD_LEVEL  zstd level of the image (default 3: a test build's
#                             large program packs in seconds; the release uses 19)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
die() { echo "make-appimage: $*" >&2; exit 1; }
[ $# -ge 2 ] && [ $# -le 3 ] || die "usage: make-appimage.sh PROGRAM OUT.AppImage [VERSION]"
program=$(realpath "$1")
out=$2
[ -f "$program" ] && [ -x "$program" ] || die "no executable program at $1"
build_dir=$(dirname "$program")
version=${3:-$(sed -n 's/^project(korvexline-desktop VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")}
runtime=${KORVEX_APPIMAGE_RUNTIME:-$build_dir/tools/appimage-runtime/korvex-appimage-runtime}
stamper=${KORVEX_BUNDLE_STAMP:-$build_dir/tools/bundle-stamp/korvex-bundle-stamp}
[ -x "$runtime" ] || die "no runtime at $runtime (build the korvex-appimage-runtime target, or set KORVEX_APPIMAGE_RUNTIME)"
[ -x "$stamper" ] || die "no stamping tool at $stamper (build korvex-bundle-stamp, or set KORVEX_BUNDLE_STAMP)"
website=${KORVEX_WEBSITE:-$(sed -n 's/^KORVEX_WEBSITE:STRING=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)}
website=${website:-https://korvexline.example}
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
release_date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)
for tool in mksquashfs strip; do
  command -v "$tool" >/dev/null || die "$tool is not installed (scripts/install-deps.sh installs it)"
done

app_id=com.korvexmarkets.korvexline
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
umask 022
appdir="$work/AppDir"

# The program, stamped so the updater knows to replace the AppImage file.
install -D -m755 "$program" "$appdir/usr/bin/korvexline-desktop"
"$stamper" "$appdir/usr/bin/korvexline-desktop" appimage
[ "$("$stamper" --show "$appdir/usr/bin/korvexline-desktop")" = appimage ] || die "the appimage stamp did not take"
install -m755 "$root/packaging/appimage/AppRun" "$appdir/AppRun"

# Desktop entry and 256 px icon at the root, the .DirIcon beside them; the same
# entry, the hicolor icons and the metainfo under usr/share. GTK names the window's
# class after the program's file name with its first letter in upper case.
install -d "$appdir/usr/share/applications" "$appdir/usr/share/metainfo"
sed "s/@WM_CLASS@/Korvexline-desktop/" "$root/packaging/linux/$app_id.desktop" >"$appdir/usr/share/applications/$app_id.desktop"
printf 'X-AppImage-Version=%s\n' "$version" >>"$appdir/usr/share/applications/$app_id.desktop"
cp "$appdir/usr/share/applications/$app_id.desktop" "$appdir/$app_id.desktop"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$release_date/" -e "s|@WEBSITE@|$website|g" \
  "$root/packaging/linux/$app_id.metainfo.xml.in" >"$appdir/usr/share/metainfo/$app_id.metainfo.xml"
for icon in 32x32:32x32 64x64:64x64 128x128:128x128 128x128@2x:128x128@2 256x256:256x256 icon:512x512; do
  install -D -m644 "$root/icons/${icon%%:*}.png" "$appdir/usr/share/icons/hicolor/${icon#*:}/apps/$app_id.png"
done
install -D -m644 "$root/icons/icon.svg" "$appdir/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
install -m644 "$root/icons/256x256.png" "$appdir/$app_id.png"
ln -s "$app_id.png" "$appdir/.DirIcon"
if [ -n "${KORVEX_APPIMAGE_EXTRA:-}" ]; then
  cp -a "$KORVEX_APPIMAGE_EXTRA/." "$appdir/"
fi

# The image: zstd, every file owned by root, every time stamp SOURCE_DATE_EPOCH.
mksquashfs "$appdir" "$work/image.squashfs" -comp zstd -Xcompression-level "${KORVEX_APPIMAGE_ZSTD_LEVEL:-3}" -root-owned -noappend -no-xattrs -quiet -no-progress >/dev/null

# The runtime, stripped; stripping rewrites the ELF identification, so the type-2
# marker is written after it.
strip --strip-all -o "$work/runtime" "$runtime"
sh "$root/tools/appimage-runtime/write-marker.sh" "$work/runtime"

mkdir -p "$(dirname "$out")"
cat "$work/runtime" "$work/image.squashfs" >"$out.partial"
chmod 755 "$out.partial"
mv -f "$out.partial" "$out"
offset=$("$out" --appimage-offset)
[ "$offset" = "$(stat -c %s "$work/runtime")" ] || die "the runtime finds its image at $offset, not after its own $(stat -c %s "$work/runtime") bytes"
echo "$out"
