#!/usr/bin/env bash
# The version has one source: scripts/raise-version.sh sets it everywhere the
# build looks, and the build's check refuses page package files that disagree.
# Works on a copy of the three files. Prints "ok - ..." / "not ok - ...".
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
report() {  # report <name> <condition result>
  if [ "$2" -eq 0 ]; then echo "ok - $1"; else echo "not ok - $1"; failures=$((failures + 1)); fi
}

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/scripts" "$copy/ui"
cp "$root/CMakeLists.txt" "$copy/"
cp "$root/scripts/raise-version.sh" "$copy/scripts/"
cp "$root/ui/package.json" "$root/ui/package-lock.json" "$copy/ui/"

project_version() { sed -n -E 's/^project\(korvexline-desktop VERSION ([0-9.]+) .*/\1/p' "$copy/CMakeLists.txt"; }
check() {  # check <expected version>: the build's check over the copy's page files
  cmake "-DEXPECTED=$1" "-DPAGE_DIR=$copy/ui" -P "$root/cmake/check_page_version.cmake" 2>"$copy/check.err"
}

current=$(project_version)
check "$current"
report "the repository's page files carry the project version ($current)" $?

bash "$copy/scripts/raise-version.sh" 7.8.9 >/dev/null
[ "$(project_version)" = 7.8.9 ] && check 7.8.9 && ! check "$current"
report "one raise changes CMakeLists.txt and both page package files" $?

before=$(cat "$copy/CMakeLists.txt" "$copy/ui/package.json")
status=0
for bad in 1.2 1.2.3-rc.1 01.2.3 "1.2.3 x" ""; do
  bash "$copy/scripts/raise-version.sh" "$bad" >/dev/null 2>&1 && status=1
done
[ "$before" = "$(cat "$copy/CMakeLists.txt" "$copy/ui/package.json")" ] || status=1
report "versions CMake cannot take are refused and change nothing" $status

sed -i 's/"version": "7.8.9"/"version": "7.8.10"/' "$copy/ui/package.json"
! check 7.8.9 && grep -q 'ui/package.json has version "7.8.10" but CMakeLists.txt says 7.8.9' "$copy/check.err"
report "a page version that differs fails the build with both versions named" $?

[ "$failures" -eq 0 ]
