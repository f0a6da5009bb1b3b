#!/usr/bin/env bash
# scripts/sign-release.sh with throw-away minisign keys: every package gets a
# .sig that `minisign -V` accepts against the public key, latest.json carries
# those signatures under the right platform keys, and a secret key that does not
# match the programs' public key is refused. Prints "ok - ..." / "not ok - ..." lines.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
report() {
  if [ "$2" -eq 0 ]; then echo "ok - $1"; else echo "not ok - $1"; failures=$((failures + 1)); fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

minisign -G -W -p "$work/release.pub" -s "$work/release.key" >/dev/null
minisign -G -W -p "$work/other.pub" -s "$work/other.key" >/dev/null
pubkey=$(base64 -w0 "$work/release.pub")

mkdir "$work/packages"
deb="$work/packages/korvexline-desktop_9.8.7_amd64.deb"
rpm="$work/packages/korvexline-desktop-9.8.7-1.x86_64.rpm"
printf '!<arch>\ndebian-binary   stand-in' >"$deb"
printf '\xed\xab\xee\xdbstand-in rpm' >"$rpm"
# Signing reads no package's contents: a stand-in file serves as the AppImage.
appimage="$work/packages/KorvexLine-9.8.7-x86_64.AppImage"
printf '\x7fELF stand-in AppImage' >"$appimage"

sign() {  # sign <secret key> <public key base64>
  KORVEX_MINISIGN_SECRET_KEY=$1 KORVEX_UPDATE_PUBKEY=$2 \
    KORVEX_RELEASE_BASE_URL=https://downloads.korvexline.example/releases \
    KORVEX_RELEASE_NOTES="Fixes" KORVEX_RELEASE_PUB_DATE=2026-12-16T10:00:00Z \
    bash "$root/scripts/sign-release.sh" 9.8.7 "$deb" "$rpm" "$appimage" >"$work/out" 2>&1
}

sign "$work/release.key" "$pubkey"
report "signing with the matching key succeeds" $?
verified=0
for package in "$deb" "$rpm" "$appimage"; do
  minisign -V -q -p "$work/release.pub" -x "$package.sig" -m "$package" || verified=1
done
report "each .sig verifies with minisign -V against the public key" $verified
cp "$deb" "$work/copy.deb" && printf 'x' >>"$work/copy.deb"
minisign -V -q -p "$work/release.pub" -x "$deb.sig" -m "$work/copy.deb" 2>/dev/null
report "a changed package does not verify" "$([ $? -ne 0 ]; echo $?)"
minisign -V -q -p "$work/other.pub" -x "$deb.sig" -m "$deb" 2>/dev/null
report "the signature does not verify against another key" "$([ $? -ne 0 ]; echo $?)"

node - "$work/packages/latest.json" "$deb" "$rpm" "$appimage" <<'CHECK'
const fs = require('node:fs');
const [file, deb, rpm, appimage] = process.argv.slice(2);
const appimageEntry = () => ({ url: 'https://downloads.korvexline.example/releases/KorvexLine-9.8.7-x86_64.AppImage', signature: sig(appimage) });
const m = JSON.parse(fs.readFileSync(file, 'utf8'));
const sig = (p) => fs.readFileSync(`${p}.sig`).toString('base64');
const want = {
  version: '9.8.7',
  notes: 'Fixes',
  pub_date: '2026-12-16T10:00:00Z',
  platforms: {
    'linux-x86_64-deb': { url: 'https://downloads.korvexline.example/releases/korvexline-desktop_9.8.7_amd64.deb', signature: sig(deb) },
    'linux-x86_64-rpm': { url: 'https://downloads.korvexline.example/releases/korvexline-desktop-9.8.7-1.x86_64.rpm', signature: sig(rpm) },
    // The bare key serves unstamped programs, which install by replacing their own file.
    'linux-x86_64-appimage': appimageEntry(),
    'linux-x86_64': appimageEntry(),
  },
};
require('node:assert').deepStrictEqual(m, want);
// The signature member decodes to the whole minisign signature file.
const text = Buffer.from(m.platforms['linux-x86_64-deb'].signature, 'base64').toString('utf8');
if (!/^untrusted comment: .*\n[A-Za-z0-9+/=]+\ntrusted comment: korvexline-desktop 9.8.7\n[A-Za-z0-9+/=]+\n$/.test(text)) process.exit(1);
CHECK
report "latest.json names each package under its platform keys with its signature" $?

sign "$work/other.key" "$pubkey"
status=$?
report "a secret key that does not match the programs' public key is refused" \
  "$([ $status -ne 0 ] && [ ! -e "$work/packages/latest.json" ] && [ ! -e "$deb.sig" ] &&
     grep -q 'do not belong together' "$work/out"; echo $?)"

mkdir -p "$root/build"
inside=$(mktemp -d "$root/build/key.XXXXXX")
cp "$work/release.key" "$inside/release.key"
sign "$inside/release.key" "$pubkey"
status=$?
rm -rf "$inside"
report "a secret key inside the repository is refused" \
  "$([ $status -ne 0 ] && grep -q 'inside the repository' "$work/out"; echo $?)"

[ "$failures" -eq 0 ]
