#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12.
# Idempotent: packages already present are left alone. Extra Debian packages
# may be named as arguments (the packaging script adds its tools this way).
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git curl
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libsoup-3.0-dev glib-networking
  libsodium-dev libarchive-dev libbrotli-dev nlohmann-json3-dev libtomlplusplus-dev
  # the AppImage runtime (linked statically) and the images it runs
  libsquashfuse-dev libfuse3-dev libzstd-dev zlib1g-dev liblzma-dev liblz4-dev squashfs-tools fuse3
  googletest libgtest-dev
  # running headless, end-to-end tests and screenshots
  xvfb xauth x11-utils xdotool wmctrl openbox weston imagemagick fonts-dejavu-core
  webkit2gtk-driver dbus dbus-bin gnome-keyring libsecret-tools minisign openssl
  python3-gi gir1.2-atspi-2.0
  # the AppImage check: another reader of the format, the validators of what it holds
  libappimage-dev desktop-file-utils appstream
  # the web process's sandbox (WebKitGTK's package depends on both; named
  # here because the program and its tests rely on them)
  bubblewrap xdg-dbus-proxy
  "$@"
)

# Node.js 20.19 or later builds the page. A machine without node or npm gets
# Debian's (Node 18 on Debian 12, with npm), which ensure-node.sh below then uses
# to fetch a newer Node; one that has both keeps them.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

$SUDO env "PATH=$PATH" bash "$(dirname "$0")/ensure-node.sh"
