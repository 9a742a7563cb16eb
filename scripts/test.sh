#!/usr/bin/env bash
# The whole test run: installs what is missing, builds both sides, checks the
# firmware image, runs the host tests under ASan/UBSan, the bounded fuzz runs
# and the scenarios on OVMF.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/build.sh

echo "== firmware image"
scripts/check-efi.sh build/efi/SplashDxe.efi

echo "== host tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
ctest --preset host -j "$(nproc)"

echo "== bounded fuzz runs"
if [ -x fuzz/run-bounded.sh ]; then
  fuzz/run-bounded.sh
fi

echo "== firmware bench (OVMF under QEMU)"
if [ -f firmware-tests/run.py ]; then
  python3 firmware-tests/run.py
fi
