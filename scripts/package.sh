#!/usr/bin/env bash
# Builds the release program and writes the release packages into build/packages/:
# a .deb (Debian's tools, dependencies computed from the binary), an .rpm (rpmbuild
# from Debian's rpm package) and an AppImage (our own runtime, tools/appimage-runtime),
# each with its executable stamped with its bundle type; with a signing key also a
# .sig beside each package and latest.json.
#
#   KORVEX_UPDATE_PUBKEY=<base64 public key> \
#   KORVEX_MINISIGN_SECRET_KEY=/path/outside/the/repo/release.key \
#   bash scripts/package.sh
#
# KORVEX_UPDATE_PUBKEY is required: a release must carry the public half of a key
# the releaser holds, never the placeholder default of the source tree. Without
# KORVEX_MINISIGN_SECRET_KEY the packages are built but left unsigned. See the
# README's "Releasing" section for the other settings.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_dir=build/release
out_dir=build/packages
app_id=com.korvexmarkets.korvexline
die() { echo "package: $*" >&2; exit 1; }

# --- the update key -----------------------------------------------------------
pubkey=${KORVEX_UPDATE_PUBKEY:-}
default_pubkey=$(sed -n 's/^set(KORVEX_UPDATE_PUBKEY "\([^"]*\)".*/\1/p' CMakeLists.txt)
[ -n "$pubkey" ] || die "KORVEX_UPDATE_PUBKEY is not set. A release must name the public half of the
minisign key that signs it (base64 of the public-key file: base64 -w0 release.pub)."
[ "$pubkey" != "$default_pubkey" ] || die "KORVEX_UPDATE_PUBKEY is the source tree's placeholder, whose secret half
nobody holds: programs built with it could never accept an update."
# The program expects the 152-character base64 of a two-line minisign public-key file.
pubkey_text=$(printf '%s' "$pubkey" | base64 -d 2>/dev/null) || die "KORVEX_UPDATE_PUBKEY is not base64"
[ ${#pubkey} -eq 152 ] && [[ "$pubkey_text" == "untrusted comment: "*$'\n'RW* ]] ||
  die "KORVEX_UPDATE_PUBKEY is not the base64 of a minisign public-key file"
if [ -z "${KORVEX_MINISIGN_SECRET_KEY:-}" ]; then
  echo "package: KORVEX_MINISIGN_SECRET_KEY is not set: the packages will not be signed and no manifest is written" >&2
fi

# --- tools ----------------------------------------------------------------------
# Packaging tools are installed here, not by the test command, which does not need them.
bash scripts/install-deps.sh dpkg-dev fakeroot lintian rpm desktop-file-utils appstream binutils

# --- the release program -------------------------------------------------------------
# Debian's hardening flags for the compiler and linker; no sanitizer, no automation.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# CMake reads no CPPFLAGS; the preprocessor flags (fortify) go with the compiler's.
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKORVEX_SANITIZE=OFF -DKORVEX_AUTOMATION=OFF -DKORVEX_BUILD_TESTS=OFF \
  "-DKORVEX_UPDATE_PUBKEY=$pubkey" >/dev/null
ninja -C "$build_dir" -j2 korvexline-desktop korvex-bundle-stamp korvex-appimage-runtime
# The AppImage's program: the same objects (the compiler cache serves them), with
# libsodium linked statically, as the hosts it runs on name that library differently.
appimage_build_dir=build/release-appimage
cmake -S . -B "$appimage_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKORVEX_SANITIZE=OFF -DKORVEX_AUTOMATION=OFF -DKORVEX_BUILD_TESTS=OFF -DKORVEX_STATIC_SODIUM=ON \
  "-DKORVEX_UPDATE_PUBKEY=$pubkey" >/dev/null
ninja -C "$appimage_build_dir" -j2 korvexline-desktop
if readelf -d "$appimage_build_dir/korvexline-desktop" | grep -q 'libsodium'; then
  die "the AppImage's program still needs a shared libsodium"
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
website=$(sed -n 's/^KORVEX_WEBSITE:STRING=//p' "$build_dir/CMakeCache.txt")
release_date=$(git log -1 --format=%cs 2>/dev/null || date -u +%Y-%m-%d)
stamper="$build_dir/tools/bundle-stamp/korvex-bundle-stamp"
[ -n "$version" ] || die "no version in $build_dir/CMakeCache.txt"

# --- the common tree: desktop entry, metainfo, icons ---------------------------------------
work="$build_dir/packaging"
rm -rf "$work" "$out_dir"
mkdir -p "$work" "$out_dir"
umask 022
stage="$work/stage"
# GTK names the window's class after the program's file name with its first
# letter in upper case; the entry must carry the same class to be grouped with it.
wm_class=Korvexline-desktop
install -d "$stage/usr/share/applications" "$stage/usr/share/metainfo"
sed "s/@WM_CLASS@/$wm_class/" "packaging/linux/$app_id.desktop" >"$stage/usr/share/applications/$app_id.desktop"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$release_date/" -e "s|@WEBSITE@|$website|g" \
  "packaging/linux/$app_id.metainfo.xml.in" >"$stage/usr/share/metainfo/$app_id.metainfo.xml"
for icon in 32x32:32x32 64x64:64x64 128x128:128x128 128x128@2x:128x128@2 256x256:256x256 icon:512x512; do
  install -D -m644 "icons/${icon%%:*}.png" "$stage/usr/share/icons/hicolor/${icon#*:}/apps/$app_id.png"
done
install -D -m644 icons/icon.svg "$stage/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
install -d "$stage/usr/share/man/man1"
gzip -9nc packaging/linux/korvexline-desktop.1 >"$stage/usr/share/man/man1/korvexline-desktop.1.gz"

desktop-file-validate "$stage/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/$app_id.metainfo.xml"

# stage_program DIR TYPE: a stripped copy of the program in DIR/usr/bin, stamped TYPE.
stage_program() {
  install -D -m755 "$build_dir/korvexline-desktop" "$1/usr/bin/korvexline-desktop"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$1/usr/bin/korvexline-desktop"
  "$stamper" "$1/usr/bin/korvexline-desktop" "$2"
  [ "$("$stamper" --show "$1/usr/bin/korvexline-desktop")" = "$2" ] || die "the $2 stamp did not take"
}

# --- .deb --------------------------------------------------------------------
deb="$work/deb"
mkdir -p "$deb/debian"
cp -a "$stage" "$deb/debian/tmp"
stage_program "$deb/debian/tmp" deb
sed "s|@WEBSITE@|$website|g" packaging/deb/control.in >"$deb/debian/control"
cat >"$deb/debian/changelog" <<CHANGELOG
korvexline-desktop ($version) stable; urgency=medium

  * Release $version.

 -- KorvexLine <support@korvexline.example>  $(date -u -R -d "$release_date 12:00")
CHANGELOG
doc="$deb/debian/tmp/usr/share/doc/korvexline-desktop"
# The page embeds fonts under the SIL Open Font License, whose text the
# copyright file carries in full as its last paragraph.
install -d "$doc"
{
  cat packaging/deb/copyright
  printf '\nLicense: OFL-1.1\n'
  sed -e 's/^[[:space:]]*$/./' -e 's/^/ /' packaging/fonts/OFL-1.1.txt
} >"$doc/copyright"
chmod 644 "$doc/copyright"
gzip -9nc "$deb/debian/changelog" >"$doc/changelog.gz"
(
  cd "$deb"
  mkdir -p debian/tmp/DEBIAN
  dpkg-shlibdeps -Tdebian/substvars debian/tmp/usr/bin/korvexline-desktop
  dpkg-gencontrol -pkorvexline-desktop -Pdebian/tmp -Tdebian/substvars
  (cd debian/tmp && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >debian/tmp/DEBIAN/md5sums
)
deb_file="$out_dir/korvexline-desktop_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$deb/debian/tmp" "$deb_file" >/dev/null
lintian --fail-on error "$deb_file"

# --- .rpm ---------------------------------------------------------------------
rpm_stage="$root/$work/rpm/root"
mkdir -p "$work/rpm"
cp -a "$stage" "$rpm_stage"
stage_program "$rpm_stage" rpm
install -D -m644 packaging/fonts/OFL-1.1.txt "$rpm_stage/usr/share/licenses/korvexline-desktop/OFL-1.1.txt"
sed -e "s/@VERSION@/$version/" -e "s|@WEBSITE@|$website|g" -e "s|@STAGE@|$rpm_stage|" \
  packaging/rpm/korvexline-desktop.rpmbuild.in >"$work/rpm/korvexline-desktop.rpmbuild"
rpmbuild --quiet -bb "$work/rpm/korvexline-desktop.rpmbuild" \
  --define "_topdir $root/$work/rpm/top" --define "_rpmdir $root/$out_dir" \
  --define "_build_name_fmt %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm"
rpm_file="$out_dir/korvexline-desktop-$version-1.x86_64.rpm"
[ -f "$rpm_file" ] || die "rpmbuild wrote no $rpm_file"

# --- AppImage -------------------------------------------------------------------
# The runtime and the program link some libraries statically; their licences go
# into the AppDir. libfuse and the C library are LGPL-2.1: the runtime's complete
# source goes with them, so it can be relinked against modified versions.
licences="$work/appimage-extra/usr/share/licenses/korvexline-desktop"
install -d "$licences"
install -m644 packaging/fonts/OFL-1.1.txt "$licences/OFL-1.1.txt"
for lib in libfuse3-dev libsquashfuse-dev libzstd-dev zlib1g-dev liblzma-dev liblz4-dev libsodium-dev libc6-dev libstdc++-12-dev; do
  copyright=$(readlink -f "/usr/share/doc/$lib/copyright") || die "no copyright file for $lib"
  [ -f "$copyright" ] || die "no copyright file for $lib"
  install -m644 "$copyright" "$licences/$lib.copyright"
done
install -m644 packaging/appimage/LICENSES.md "$licences/README.md"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$(git log -1 --format=%ct 2>/dev/null || echo 0)" \
  -czf "$licences/appimage-runtime-source.tar.gz" tools/appimage-runtime src/core/base/result.hpp
appimage_program="$work/appimage-program/korvexline-desktop"
install -D -m755 "$appimage_build_dir/korvexline-desktop" "$appimage_program"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$appimage_program"
appimage_file="$out_dir/KorvexLine-$version-x86_64.AppImage"
KORVEX_APPIMAGE_RUNTIME="$build_dir/tools/appimage-runtime/korvex-appimage-runtime" KORVEX_BUNDLE_STAMP="$stamper" \
  KORVEX_WEBSITE="$website" KORVEX_APPIMAGE_EXTRA="$work/appimage-extra" KORVEX_APPIMAGE_ZSTD_LEVEL=19 \
  bash tools/appimage-runtime/make-appimage.sh "$appimage_program" "$appimage_file" "$version" >/dev/null
[ "$("$appimage_file" --appimage-offset)" -gt 0 ] || die "the AppImage does not find its own image"

# --- signatures and manifest --------------------------------------------------------
packages=("$deb_file" "$rpm_file" "$appimage_file")
if [ -n "${KORVEX_MINISIGN_SECRET_KEY:-}" ]; then
  KORVEX_UPDATE_PUBKEY=$pubkey bash scripts/sign-release.sh "$version" "${packages[@]}"
fi
ls -l "$out_dir"
