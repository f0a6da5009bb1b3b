#!/usr/bin/env bash
# Signs release packages and writes the update manifest beside them.
#
#   scripts/sign-release.sh VERSION PACKAGE...
#
# Environment:
#   KORVEX_MINISIGN_SECRET_KEY  path of the minisign secret key (kept outside the
#                               repository; minisign asks for its password, if any)
#   KORVEX_UPDATE_PUBKEY        base64 of the matching public-key file: the key the
#                               packaged program was built with
#   KORVEX_RELEASE_BASE_URL     https address the packages are published under
#                               (default: the directory of the update manifest)
#   KORVEX_RELEASE_NOTES        release notes for the manifest (optional)
#   KORVEX_RELEASE_PUB_DATE     publication time, RFC 3339 (default: now, UTC)
#
# Writes PACKAGE.sig for every package and latest.json in the first package's
# directory. Every signature is checked against KORVEX_UPDATE_PUBKEY before the
# manifest is written: a key pair that does not match the programs is refused.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
die() { echo "sign-release: $*" >&2; exit 1; }

[ $# -ge 2 ] || die "usage: sign-release.sh VERSION PACKAGE..."
version=$1
shift
secret_key=${KORVEX_MINISIGN_SECRET_KEY:-}
pubkey=${KORVEX_UPDATE_PUBKEY:-}
base_url=${KORVEX_RELEASE_BASE_URL:-https://korvexline.example/downloads/}
notes=${KORVEX_RELEASE_NOTES:-}
pub_date=${KORVEX_RELEASE_PUB_DATE:-$(date -u +%Y-%m-%dT%H:%M:%SZ)}

[ -n "$secret_key" ] || die "KORVEX_MINISIGN_SECRET_KEY is not set"
[ -f "$secret_key" ] || die "no secret key file at KORVEX_MINISIGN_SECRET_KEY"
[ -n "$pubkey" ] || die "KORVEX_UPDATE_PUBKEY is not set"
# A secret key inside the checkout is one commit away from being published.
case "$(realpath "$secret_key")/" in
  "$root"/*) die "the secret key lies inside the repository; keep it elsewhere" ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s' "$pubkey" | base64 -d >"$work/update.pub" 2>/dev/null || die "KORVEX_UPDATE_PUBKEY is not base64"

for package in "$@"; do
  [ -f "$package" ] || die "no package at $package"
  rm -f "$package.sig" "$package.minisig"
done
out_dir=$(dirname "$1")
rm -f "$out_dir/latest.json"

# One minisign run for all packages, so a password is asked for once.
minisign -S -s "$secret_key" -t "korvexline-desktop $version" -m "$@" >/dev/null ||
  die "signing failed"
for package in "$@"; do
  mv "$package.minisig" "$package.sig"
  if ! minisign -V -q -p "$work/update.pub" -x "$package.sig" -m "$package"; then
    rm -f "${@/%/.sig}"
    die "$(basename "$package"): the signature does not verify against KORVEX_UPDATE_PUBKEY; the secret key and the programs' public key do not belong together"
  fi
done

node "$root/tools/release/write-manifest.mjs" "$out_dir/latest.json" "$version" "$notes" "$pub_date" "$base_url" "$@"
echo "signed $# package(s); manifest: $out_dir/latest.json"
