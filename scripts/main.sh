#!/usr/bin/env bash
# The main job: installs what is missing, builds, boots SplashDxe.efi on OVMF
# at 1920 x 1080 (screenshots of the logo, the prompt, and the screen after
# ready-to-boot) and renders the splash on the simulator for four common
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/build.sh

echo "== SplashDxe.efi on OVMF (QEMU), 1920 x 1080"
python3 firmware-tests/run.py --no-build --main out/ovmf

echo "== the splash on the simulated firmware"
tools/preview/main-job.sh out/preview
