#!/usr/bin/env bash
# The whole test run: installs what is missing, builds both sides, checks the
# firmware images, runs the host tests under ASan/UBSan, packs and checks the
# tools' .deb, the bounded fuzz runs, builds OVMF with SplashPkg (from edk2
# source on three platforms, and Debian's image via FMMT), checks the package
# with EDK II's ECC and runs the scenarios on every firmware route.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/build.sh

echo "== layers"
python3 scripts/check-layers.py

echo "== firmware images"
scripts/check-efi.sh build/efi/SplashDxe.efi
scripts/check-efi.sh build/efi/SplashPlatformDxe.efi
scripts/check-signing.sh

echo "== host tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
ctest --preset host -j "${JOBS:-$(nproc)}"

echo "== the tools as a Debian package (release build, CPack, unpacked and run)"
scripts/check-deb.sh

echo "== bounded fuzz runs"
if [ -x fuzz/run-bounded.sh ]; then
  fuzz/run-bounded.sh
fi

echo "== OVMF with SplashPkg: built from edk2 source (also with Secure Boot + SMM, and with strict memory protection), and Debian's image via FMMT"
start=$(date +%s)
python3 firmware-tests/edk2/build.py source
python3 firmware-tests/edk2/build.py source-nx
python3 firmware-tests/edk2/build.py source-smm
python3 firmware-tests/edk2/build.py fast
echo "OVMF images ready in $(( $(date +%s) - start )) s"

echo "== SplashPkg: ECC, and the depex files against GenDepex's"
python3 firmware-tests/edk2/build.py package-check

echo "== firmware bench (OVMF under QEMU: harness route, integrated images)"
if [ -f firmware-tests/run.py ]; then
  python3 firmware-tests/run.py
fi
