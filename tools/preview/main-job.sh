#!/usr/bin/env bash
# Builds the driver (host and firmware) and renders the splash, prompt shown,
# as the simulated firmware draws it on four common screens.
#   tools/preview/main-job.sh [OUTPUT-FOLDER]   (default: out/preview)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$root/out/preview}"
cd "$root"

cmake --preset host >/dev/null
# Only what the renders need, so that a test in progress elsewhere does not block them.
cmake --build --preset host -j8 --target splash-preview
cmake --preset efi >/dev/null
cmake --build --preset efi -j8

mkdir -p "$out"
# 1024 x 768 is below 1080 lines high: the prompt goes to the text console.
for size in 1024x768 1920x1080 2560x1440 3840x2160; do
  png="$out/splash-$size.png"
  echo "== $size"
  build/bin/splash-preview --resolution "$size" --prompt-config --prompt -o "$png"
done
echo
echo "rendered:"
for size in 1024x768 1920x1080 2560x1440 3840x2160; do
  echo "  $out/splash-$size.png"
done
