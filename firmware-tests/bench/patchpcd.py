"""SplashDxe's image with its patchable PCDs set as EDK II's build sets them
in a binary module: UINT8 values written at the file offsets that the package
build puts into SplashDxe.inf's [PatchPcd] section."""

from __future__ import annotations

import re
import subprocess
import sys
import threading
from pathlib import Path

from .places import EDK2_BUILDER, REPO

STAGED_INF = REPO / "build" / "edk2" / "packages" / "SplashPkg" / "SplashDxe" / "SplashDxe.inf"
# The PCDs' values in the image as built, checked before patching.
DEFAULTS = {"PcdSplashCustomLogoCmosRegister": 0x6A, "PcdSplashCustomLogoCmosBit": 0}

_lock = threading.Lock()
_offsets: dict[str, int] = {}


def offsets() -> dict[str, int]:
    """PCD name -> file offset, from a package staged once per run (no edk2 needed)."""
    with _lock:
        if not _offsets:
            subprocess.run([sys.executable, str(EDK2_BUILDER), "package"], check=True,
                           capture_output=True)
            for name, offset in re.findall(r"\.(Pcd\w+)\|[^|\r\n]+\|(0x[0-9A-Fa-f]+)",
                                           STAGED_INF.read_text()):
                _offsets[name] = int(offset, 16)
        return dict(_offsets)


def patched_image(driver: Path, pcds: dict[str, int]) -> bytes:
    image = bytearray(driver.read_bytes())
    where = offsets()
    for name, value in pcds.items():
        offset = where[name]
        if image[offset] != DEFAULTS[name]:
            raise RuntimeError(f"{driver}: {name} at 0x{offset:x} is not the built default "
                               "(build/efi and the staged package differ?)")
        image[offset] = value
    return bytes(image)
