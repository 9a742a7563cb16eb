#!/usr/bin/env bash
# Checks that an image is what the firmware's dispatcher loads: PE32+ for
# x86-64, subsystem EFI boot-service driver, a base relocation table (the
# firmware loads it anywhere), linked at ImageBase 0 as EDK II's own images
# (the DXE core would first try to allocate the linker's preferred address),
# NX_COMPAT and no section both writable and executable (memory protection
# maps each section with its own attributes), no imports, a debug directory
# naming the image; and that it keeps its size limits: under 64 KiB of file
# and at most 104 KiB in memory (SizeOfImage). MAX_FILE_BYTES and
# MAX_IMAGE_BYTES override the limits.
set -euo pipefail
image="${1:-build/efi/SplashDxe.efi}"
headers="$(objdump -p "$image")"
fail() { echo "check-efi: $image: $*" >&2; exit 1; }
grep -q "file format pei-x86-64" <<<"$headers" || fail "not a PE32+ x86-64 image"
grep -Eq "^Magic[[:space:]]+020b" <<<"$headers" || fail "not PE32+"
grep -Eq "^Subsystem[[:space:]]+0*b[[:space:]]" <<<"$headers" || fail "subsystem is not EFI boot service driver (11)"
# Data directory entries by number: 1 imports, 5 base relocations.
directory_size() { awk -v n="$1" '$1 == "Entry" && $2 == n {print $4}' <<<"$headers"; }
reloc_size="$(directory_size 5)"
import_size="$(directory_size 1)"
[ -n "$reloc_size" ] && [ "$((16#$reloc_size))" -gt 0 ] || fail "no base relocation table"
[ -n "$import_size" ] && [ "$((16#$import_size))" -eq 0 ] || fail "has an import directory"
image_base="$(awk '$1 == "ImageBase" {print $2}' <<<"$headers")"
[ -n "$image_base" ] && [ "$((16#$image_base))" -eq 0 ] || fail "ImageBase 0x${image_base:-?}, expected 0"
dll_characteristics="$(awk '$1 == "DllCharacteristics" {print $2}' <<<"$headers")"
# 0x0100: IMAGE_DLLCHARACTERISTICS_NX_COMPAT.
[ -n "$dll_characteristics" ] && [ "$(( 16#$dll_characteristics & 0x100 ))" -ne 0 ] \
  || fail "not NX_COMPAT (DllCharacteristics 0x${dll_characteristics:-?})"
# objdump marks a section that is not writable READONLY: code without it is W+X.
wx_sections="$(objdump -h "$image" | awk '/^ *[0-9]+ /{name = $2; next}
  name != "" {if ($0 ~ /CODE/ && $0 !~ /READONLY/) print name; name = ""}')"
[ -z "$wx_sections" ] || fail "writable and executable: $wx_sections"
# A CodeView entry naming the image: EDK II's DXE core logs its file name
# (with .efi for .pdb) when it loads the image.
pdb="$(sed -n 's/.*format RSDS.* pdb \(.*\))$/\1/p' <<<"$headers" | head -n 1)"
expected="$(basename "$image" .efi).pdb"
[ "$pdb" = "$expected" ] || fail "debug directory names '${pdb:-nothing}', expected $expected"
max_file="${MAX_FILE_BYTES:-65535}"
max_image="${MAX_IMAGE_BYTES:-106496}"
file_bytes="$(stat -c %s "$image")"
image_bytes="$((16#$(awk '$1 == "SizeOfImage" {print $2}' <<<"$headers")))"
[ "$file_bytes" -le "$max_file" ] || fail "$file_bytes bytes of file, more than $max_file"
[ "$image_bytes" -le "$max_image" ] || fail "SizeOfImage $image_bytes bytes, more than $max_image"
echo "check-efi: $image: PE32+, EFI boot service driver, $((16#$reloc_size)) bytes of base relocations, ImageBase 0, NX_COMPAT, no W+X section, no imports, debug name $pdb, $file_bytes bytes (limit $max_file), SizeOfImage $image_bytes (limit $max_image)"
