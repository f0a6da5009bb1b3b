#!/bin/sh
# Writes the type-2 AppImage marker "AI\x02" at offset 8 of the given ELF file.
set -eu
printf 'AI\002' | dd of="$1" bs=1 seek=8 conv=notrunc status=none
