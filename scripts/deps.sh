#!/usr/bin/env bash
# Installs what the build, the tests and the firmware bench need on a fresh
# Debian machine (through sudo when not run as root). Quiet when all is there.
# The Linux check of the firmware bench fetches linux-image-amd64 and
# busybox-static with apt-get download and unpacks them under build/linux
# (firmware-tests/bench/linux.py); they are never installed.
set -euo pipefail

PACKAGES=(
  cmake make ninja-build clang lld llvm libclang-rt-14-dev binutils
  libgtest-dev googletest libbenchmark-dev
  libgif-dev libpng-dev libjpeg-dev libstb-dev zlib1g-dev libfreetype-dev fonts-dejavu-core
  qemu-system-x86 ovmf python3 e2fsprogs
  # a throwaway signing key for the authenticated-variable scenario
  openssl
  # EDK II's BaseTools and the OVMF build (firmware-tests/edk2/build.py);
  # dpkg-dev unpacks the source that apt-get source fetches.
  build-essential dpkg-dev nasm acpica-tools uuid-dev python3-distutils
  # The Linux installer (device paths and load options as efibootmgr makes
  # them), module signing, and the add-on routes' ESP disk image.
  libefivar-dev libefiboot-dev sbsigntool openssl mtools dosfstools gdisk
  # EDK II's ECC on SplashPkg (build.py package-check) parses C with antlr4.
  python3-antlr4
  # What splashlogo's messages send users to (rsvg-convert), the man pages'
  # generator, and real pictures no one here made, for the picture tests:
  # Debian's wallpapers, logos and photographs, and a logo with a dark wordmark.
  librsvg2-bin help2man desktop-base debian-astro-logo
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
