"""The screenshot handshake: the harness (or the bench module inside BDS)
prints `SHOT n NAME` and polls a CMOS byte; the runner takes QEMU's
screendump, keeps it as NAME.png and writes n into that byte."""

from __future__ import annotations

import re
from pathlib import Path

from .images import png_write, ppm_read

# CMOS byte through which a screenshot is acknowledged (see ShotHandshake.cpp).
SHOT_ACK_REGISTER = 0x7F
_ANNOUNCED = re.compile(r"^SHOT (\d+) (.+)$")


def requested(line: str) -> tuple[int, str] | None:
    """(token, name) when the line asks for a screenshot."""
    match = _ANNOUNCED.match(line)
    if match and match.group(2) not in ("taken", "timeout"):
        return int(match.group(1)), match.group(2)
    return None


def take(qmp, folder: Path, token: int, name: str) -> Path:
    """Takes the screen as folder/NAME.png and lets the guest go on."""
    ppm = folder / f"{name}.ppm"
    qmp.command("screendump", filename=str(ppm))
    png = folder / f"{name}.png"
    width, height, rgb = ppm_read(ppm)
    png_write(png, width, height, rgb)
    ppm.unlink()
    qmp.hmp(f"o /b 0x70 0x{SHOT_ACK_REGISTER:x}")
    qmp.hmp(f"o /b 0x71 0x{token:x}")
    return png
