#!/usr/bin/env bash
# The main job: installs what is missing, builds, then boots the driver as a
# firmware engineer ships it: OVMF built from Debian's edk2 source with
# SplashPkg (SplashDxe dispatched by the DXE core, launched by BDS through
# SplashPlatformDxe) at 1920 x 1080, with screenshots of the logo, the prompt
# and the screen after BDS's ready-to-boot; then renders the splash on the
# simulator for four common screens.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/build.sh

echo "== OVMF built from source with SplashPkg (QEMU), 1920 x 1080"
python3 firmware-tests/run.py --no-build --main out/ovmf

echo "== the splash on the simulated firmware"
tools/preview/main-job.sh out/preview
