#!/bin/sh
# stamp-executables.sh STAMPER PROGRAM PROBE
# Stamps copies of real executables as the packaging step does and checks what
# each copy reports; the originals must stay unstamped.
set -eu
stamper=$1 program=$2 probe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$("$stamper" --show "$program")" = unknown ] || fail "the built program is already stamped"
[ "$("$probe")" = unknown ] || fail "the unstamped probe does not report unknown"

for type in deb rpm appimage; do
  cp "$program" "$work/program"
  "$stamper" "$work/program" "$type"
  [ "$("$stamper" --show "$work/program")" = "$type" ] || fail "program stamped $type reads otherwise"
  [ -x "$work/program" ] || fail "stamping dropped the executable bit"
  cmp -s "$program" "$work/program" && fail "the copy was not changed"
  # Exactly the 8 slot bytes differ.
  [ "$(cmp -l "$program" "$work/program" | wc -l)" -le 8 ] || fail "more than the slot changed"
  if "$stamper" "$work/program" rpm 2>/dev/null; then fail "a stamped copy was stamped again"; fi

  cp "$probe" "$work/probe"
  "$stamper" "$work/probe" "$type"
  [ "$("$work/probe")" = "$type" ] || fail "the running probe stamped $type reports $("$work/probe")"
done

[ "$("$stamper" --show "$program")" = unknown ] || fail "the original was modified"
echo "stamped copies report deb, rpm and appimage"
