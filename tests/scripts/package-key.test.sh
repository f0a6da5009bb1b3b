#!/usr/bin/env bash
# scripts/package.sh refuses, before building anything, a release whose update
# key is missing, is the source tree's placeholder, or is not a minisign public
# key. Prints "ok - ..." / "not ok - ..." lines.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
placeholder=$(sed -n 's/^set(KORVEX_UPDATE_PUBKEY "\([^"]*\)".*/\1/p' "$root/CMakeLists.txt")
not_a_key=$(printf 'untrusted comment: not a key\nhello\n' | base64 -w0)

while IFS='|' read -r name key expected; do
  out=$(env -u KORVEX_MINISIGN_SECRET_KEY -u KORVEX_UPDATE_PUBKEY ${key:+KORVEX_UPDATE_PUBKEY="$key"} \
        timeout 60 bash "$root/scripts/package.sh" 2>&1)
  status=$?
  if [ $status -ne 0 ] && [ $status -ne 124 ] && grep -q "$expected" <<<"$out" && ! grep -q 'Installing\|Building\|ninja' <<<"$out"; then
    echo "ok - a release with $name is refused"
  else
    echo "not ok - a release with $name is refused (status $status: $out)"
    failures=$((failures + 1))
  fi
done <<TABLE
no update key||KORVEX_UPDATE_PUBKEY is not set
the placeholder key|$placeholder|placeholder
a key that is not base64|%%%|not base64
a key that is not a minisign public key|$not_a_key|not the base64 of a minisign public-key file
TABLE

[ "$failures" -eq 0 ]
