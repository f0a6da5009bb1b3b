#!/usr/bin/env bash
# Usage: scripts/raise-version.sh <major.minor.patch>
# Sets the program's version. CMakeLists.txt's project version is the source
# (the compiled-in configuration, the sidebar and the package names follow
# it); the page's package files carry a copy that the build checks.
set -euo pipefail

die() { echo "raise-version: $*" >&2; exit 1; }
[ $# -eq 1 ] || die "usage: scripts/raise-version.sh <major.minor.patch>"
version=$1
# CMake's project version takes numbers only, so no pre-release suffix here.
[[ "$version" =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$ ]] ||
  die "\"$version\" is not a version of the form 1.2.3"

root=$(cd "$(dirname "$0")/.." && pwd)
grep -qE '^project\(korvexline-desktop VERSION [0-9.]+ ' "$root/CMakeLists.txt" ||
  die "CMakeLists.txt has no project version line to change"
sed -i -E "s/^(project\(korvexline-desktop VERSION )[0-9.]+ /\1$version /" "$root/CMakeLists.txt"
# npm rewrites both package.json and package-lock.json and installs nothing.
(cd "$root/ui" && npm version "$version" --no-git-tag-version --allow-same-version >/dev/null)
echo "version $version"
