#!/usr/bin/env bash
# Checks that an image is what the firmware's dispatcher loads: PE32+ for
# x86-64, subsystem EFI boot-service driver, a base relocation table, no
# imports.
set -euo pipefail
image="${1:-build/efi/SplashDxe.efi}"
headers="$(objdump -p "$image")"
fail() { echo "check-efi: $image: $*" >&2; exit 1; }
grep -q "file format pei-x86-64" <<<"$headers" || fail "not a PE32+ x86-64 image"
grep -Eq "^Subsystem[[:space:]]+0*b[[:space:]]" <<<"$headers" || fail "subsystem is not EFI boot service driver (11)"
grep -Eq "Entry [0-9a-f]+ [0-9a-f]+ Base Relocation Directory" <<<"$headers" || fail "no base relocation directory entry"
if grep -Eq "Entry [0-9a-f]+ 0+[1-9a-f][0-9a-f]* [0-9a-f]+ Import Directory" <<<"$headers"; then
  fail "has an import directory"
fi
reloc_size="$(awk '/Base Relocation Directory/ {print $3}' <<<"$headers")"
[ "$((16#$reloc_size))" -gt 0 ] || fail "empty base relocation table"
echo "check-efi: $image: PE32+, EFI boot service driver, $((16#$reloc_size)) bytes of base relocations, no imports"
