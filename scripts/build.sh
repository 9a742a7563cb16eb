#!/usr/bin/env bash
# Builds the firmware image (build/efi/SplashDxe.efi) and the host side
# (simulator, tools, tests, fuzzers) into build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
cmake --preset efi >/dev/null
cmake --build --preset efi -j "$JOBS"
cmake --preset host >/dev/null
cmake --build --preset host -j "$JOBS"
