#!/usr/bin/env bash
# Builds the driver (host and firmware) and renders the splash, prompt shown,
# as the simulated firmware draws it on four common screens. splash-preview
# sets the console to the text mode OVMF uses on each screen (80 x 50 at
# 1920 x 1080 and 2560 x 1440, 100 x 31 at 1024 x 768), which decides the
# prompt's row, so these pictures agree with OVMF's screenshots.
#   tools/preview/main-job.sh [OUTPUT-FOLDER]   (default: out/preview)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$root/out/preview}"
cd "$root"

log="$root/build/logs/preview-build.log"
mkdir -p "$(dirname "$log")"
# Only what the renders need, so that a test in progress elsewhere does not
# block them; the build's output to a log, out of the way of the results.
if ! { cmake --preset host && cmake --build --preset host -j8 --target splash-preview &&
       cmake --preset efi && cmake --build --preset efi -j8; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "build failed; the whole log: $log" >&2
  exit 1
fi

mkdir -p "$out"
# 1024 x 768 is below 1080 lines high: the prompt goes to the text console.
for size in 1024x768 1920x1080 2560x1440 3840x2160; do
  png="$out/splash-$size.png"
  echo "== $size"
  build/bin/splash-preview --resolution "$size" --prompt-config --prompt -o "$png" | grep -E "^(machine|  prompt|  logo)"
done
echo
echo "rendered:"
for size in 1024x768 1920x1080 2560x1440 3840x2160; do
  echo "  $out/splash-$size.png"
done
