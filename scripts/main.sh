#!/usr/bin/env bash
# The main job: installs what is missing, builds, then boots the driver as a
# firmware engineer ships it: OVMF built from Debian's edk2 source with
# SplashPkg (SplashDxe dispatched by the DXE core, launched by BDS through
# SplashPlatformDxe) at 1920 x 1080, with screenshots of the logo, the prompt
# and the screen after BDS's ready-to-boot; then renders the splash on the
# simulator for four common screens, each in the text mode OVMF uses there, so
# that the two 1920 x 1080 pictures agree. The build's output goes to a log,
# out of the way of the results: out/ holds only pictures, build/ everything
# the build made.
set -euo pipefail
cd "$(dirname "$0")/.."

log=build/logs/main-build.log
mkdir -p build/logs
echo "== build (log: $log)"
if ! { scripts/deps.sh && scripts/build.sh; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "build failed; the whole log: $log" >&2
  exit 1
fi

echo "== OVMF built from source with SplashPkg (QEMU), 1920 x 1080"
python3 firmware-tests/run.py --no-build --main out/ovmf

echo "== the splash on the simulated firmware"
tools/preview/main-job.sh out/preview
