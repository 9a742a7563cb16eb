"""Where the bench finds what it boots and where it writes: the tree, the
built tools, Debian's OVMF and QEMU."""

from __future__ import annotations

from pathlib import Path

REPO = Path(__file__).resolve().parent.parent.parent
OVMF_DIR = Path("/usr/share/OVMF")
OVMF_CODE = OVMF_DIR / "OVMF_CODE_4M.fd"
OVMF_VARS = OVMF_DIR / "OVMF_VARS_4M.fd"
QEMU = "qemu-system-x86_64"
PREVIEW = REPO / "build" / "bin" / "splash-preview"
SPLASHLOGO = REPO / "build" / "bin" / "splashlogo"
HARNESS = REPO / "build" / "efi" / "BOOTX64.efi"
DEFAULT_OUT = REPO / "build" / "firmware-tests"
EDK2_BUILDER = REPO / "firmware-tests" / "edk2" / "build.py"
