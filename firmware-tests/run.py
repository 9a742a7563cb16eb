#!/usr/bin/env python3
"""Firmware test bench: SplashDxe.efi booted on OVMF in QEMU.

Each scenario gets its own ESP folder (the harness as \\EFI\\BOOT\\BOOTX64.EFI,
the driver, the scenario file and the variable contents), its own copy of the
OVMF variable store and its own QEMU. The harness reports on the debug console
(I/O port 0xE9); at each screenshot point the runner takes a `screendump`
through QMP and acknowledges it through a CMOS byte. The reports are checked
against each scenario's expected lines, and the screenshots are compared with
the simulator's rendering of the same scenario (build/bin/splash-preview).

    python3 firmware-tests/run.py                 all scenarios
    python3 firmware-tests/run.py --smoke         a quick subset
    python3 firmware-tests/run.py --only NAME     some scenarios (repeatable)
    python3 firmware-tests/run.py --main OUTDIR   the 1920 x 1080 screenshots
    python3 firmware-tests/run.py --logo FILE     one boot with a user's payload
    python3 firmware-tests/run.py --vars FILE     one boot with a user's variable store
    python3 firmware-tests/run.py --measure timing [--boots N]   the timing bench
"""

from __future__ import annotations

import argparse
import concurrent.futures
import dataclasses
import importlib.util
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parent))
import linux  # noqa: E402  (the Debian kernel and initramfs, firmware-tests/linux.py)
import hostile  # noqa: E402  (the hostile contents' table beside this script)
import timing  # noqa: E402  (the timing bench's figures)

REPO = Path(__file__).resolve().parent.parent
OVMF_DIR = Path("/usr/share/OVMF")
OVMF_CODE = OVMF_DIR / "OVMF_CODE_4M.fd"
OVMF_VARS = OVMF_DIR / "OVMF_VARS_4M.fd"
QEMU = "qemu-system-x86_64"
PREVIEW = REPO / "build" / "bin" / "splash-preview"
SPLASHLOGO = REPO / "build" / "bin" / "splashlogo"
DEFAULT_OUT = REPO / "build" / "firmware-tests"
SIMULATOR_WANTED = True

# The harness's exit code through isa-debug-exit: (value << 1) | 1.
EXIT_DONE = (0x10 << 1) | 1
# CMOS byte through which a screenshot is acknowledged (see ShotHandshake.cpp).
SHOT_ACK_REGISTER = 0x7F
SCENARIO_TIMEOUT = 180.0

# OVMF's current text mode when the boot option starts, as seen on this OVMF;
# used only when the harness did not report it.
OVMF_TEXT_MODES = {(1024, 768): (100, 31), (1920, 1080): (80, 50), (2560, 1440): (80, 50)}

PROMPT = "To interrupt normal startup, press Enter"


@dataclasses.dataclass(frozen=True)
class Firmware:
    """The firmware a scenario boots. Route "harness": Debian's OVMF, the
    driver loaded by the harness; "source": OVMF built from Debian's edk2
    source with SplashPkg (DEBUG, the DXE core logs); "source-smm" and
    "source-nx": the same with Secure Boot and SMM, or with strict memory
    protection; "fast": Debian's OVMF_CODE_4M.fd with LogoDxe replaced by
    SplashPkg's modules (RELEASE). machine: QEMU's machine options for it."""
    route: str
    code: Path
    vars: Path
    machine: tuple[str, ...] = ("-machine", "q35")

    @property
    def from_source(self) -> bool:
        return self.route.startswith("source")


HARNESS_FIRMWARE = Firmware("harness", OVMF_CODE, OVMF_VARS)
ROUTES = ("harness", "source", "source-smm", "source-nx", "fast")
# An SMM build wants SMM in the machine, its flash writable from SMM only, and
# no S3 (its PEI stops at "S3Resume2Pei doesn't support X64 PEI + SMM yet").
SMM_MACHINE = ("-machine", "q35,smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on",
               "-global", "ICH9-LPC.disable_s3=1")
ROUTE_MACHINES = {"source-smm": SMM_MACHINE}
# QEMU's debug console port that OVMF's DEBUG build logs to.
FIRMWARE_LOG_PORT = 0x402


# ---------------------------------------------------------------- images ----

def ppm_read(path: Path) -> tuple[int, int, bytes]:
    """Reads a binary (P6) PPM with 8-bit channels: width, height, RGB bytes."""
    data = path.read_bytes()
    fields: list[bytes] = []
    pos = 2
    if not data.startswith(b"P6"):
        raise ValueError(f"{path}: not a binary PPM")
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    width, height, maxval = (int(f) for f in fields)
    if maxval != 255:
        raise ValueError(f"{path}: {maxval} levels per channel, expected 255")
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError(f"{path}: pixel data cut off")
    return width, height, pixels


def png_write(path: Path, width: int, height: int, rgb: bytes) -> None:
    """Writes 8-bit RGB pixels as a PNG (filter type 0 on every row)."""
    stride = width * 3
    raw = b"".join(b"\0" + rgb[row * stride:(row + 1) * stride] for row in range(height))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                     + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def png_read(path: Path) -> tuple[int, int, bytes]:
    """Reads an 8-bit RGB or RGBA PNG without interlacing: width, height, RGB."""
    data = path.read_bytes()
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        raise ValueError(f"{path}: not a PNG")
    pos = 8
    idat = []
    width = height = channels = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise ValueError(f"{path}: only 8-bit RGB/RGBA without interlacing is read")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    out = bytearray(height * stride)
    previous = bytearray(stride)
    for row in range(height):
        base = row * (stride + 1)
        kind = raw[base]
        line = bytearray(raw[base + 1:base + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        elif kind != 0:
            raise ValueError(f"{path}: unknown filter {kind}")
        out[row * stride:(row + 1) * stride] = line
        previous = line
    if channels == 4:
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = out[0::4], out[1::4], out[2::4]
        return width, height, bytes(rgb)
    return width, height, bytes(out)


@dataclasses.dataclass
class Region:
    name: str
    x: int
    y: int
    width: int
    height: int


def compare_images(width: int, height: int, ovmf: bytes, sim: bytes,
                   regions: list[Region]) -> tuple[int, list[str]]:
    """Counts differing pixels inside the regions; returns (count, notes)."""
    notes = []
    total = 0
    for region in regions:
        x0, y0 = max(0, region.x), max(0, region.y)
        x1, y1 = min(width, region.x + region.width), min(height, region.y + region.height)
        count = 0
        box = None
        for y in range(y0, y1):
            start, end = (y * width + x0) * 3, (y * width + x1) * 3
            if ovmf[start:end] == sim[start:end]:
                continue
            for x in range(x0, x1):
                p = (y * width + x) * 3
                if ovmf[p:p + 3] != sim[p:p + 3]:
                    count += 1
                    box = (x, y, x, y) if box is None else (
                        min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
        if count:
            notes.append(f"{region.name} ({region.x},{region.y} {region.width}x{region.height}):"
                         f" {count} pixels differ in ({box[0]},{box[1]})..({box[2]},{box[3]})")
        total += count
    return total, notes


def difference_image(width: int, height: int, ovmf: bytes, sim: bytes,
                     regions: list[Region]) -> bytes:
    """Red where the compared pixels differ, the OVMF screen dimmed elsewhere."""
    out = bytearray(b // 4 for b in ovmf)
    for region in regions:
        for y in range(max(0, region.y), min(height, region.y + region.height)):
            for x in range(max(0, region.x), min(width, region.x + region.width)):
                p = (y * width + x) * 3
                if ovmf[p:p + 3] != sim[p:p + 3]:
                    out[p:p + 3] = b"\xff\x00\x00"
    return bytes(out)


def compare_and_mark(width: int, height: int, ovmf: bytes, other: bytes,
                     regions: list[Region], diff: Path) -> tuple[int, list[str]]:
    """compare_images, writing the difference picture to diff where they differ."""
    count, details = compare_images(width, height, ovmf, other, regions)
    if count:
        png_write(diff, width, height, difference_image(width, height, ovmf, other, regions))
    return count, details


# ------------------------------------------------------------ packages ----


def lzw_encode(indexes: bytes, min_code_size: int) -> bytes:
    """GIF LZW: a clear code first, a clear code whenever the table is full."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    width = min_code_size + 1
    bits = bitcount = 0
    out = bytearray()

    def emit(code: int) -> None:
        nonlocal bits, bitcount
        bits |= code << bitcount
        bitcount += width
        while bitcount >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            bitcount -= 8

    table = {bytes([i]): i for i in range(clear)}
    next_code = end + 1
    emit(clear)
    current = b""
    for value in indexes:
        candidate = current + bytes([value])
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table = {bytes([i]): i for i in range(clear)}
            next_code = end + 1
            width = min_code_size + 1
        current = bytes([value])
    if current:
        emit(table[current])
        # The decoder adds an entry for this last code too, and may widen its
        # codes before it reads the end code.
        if next_code >= (1 << width) and width < 12:
            width += 1
    emit(end)
    if bitcount:
        out.append(bits & 0xFF)
    blocks = bytearray([min_code_size])
    for pos in range(0, len(out), 255):
        piece = out[pos:pos + 255]
        blocks += bytes([len(piece)]) + piece
    return bytes(blocks + b"\0")


def gif89a(width: int, height: int, palette: list[tuple[int, int, int]], indexes: bytes,
           comment: bytes = b"") -> bytes:
    """A GIF89a file of one frame with a global colour table of 2..256 entries."""
    bits = max(1, (len(palette) - 1).bit_length())
    table = b"".join(bytes(c) for c in palette) + b"\0" * (3 * ((1 << bits) - len(palette)))
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80 | (bits - 1), 0, 0) + table
    if comment:
        out += b"\x21\xfe" + bytes([len(comment)]) + comment + b"\0"
    out += b"\x21\xf9\x04\x02\x00\x00\x00\x00"
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    out += lzw_encode(indexes, max(2, bits))
    return out + b"\x3b"


def image_package(payloads: list[bytes]) -> bytes:
    """HII image package: header, one JPEG-type block per payload, END block."""
    blocks = b"".join(b"\x18" + struct.pack("<I", len(p)) + p for p in payloads) + b"\0"
    length = 12 + len(blocks)
    return struct.pack("<III", length | (0x06 << 24), 12, 0) + blocks


def custom_logo_gif(comment: bytes = b"") -> bytes:
    """A 300 x 100 test card of our own: colour bands and a diagonal."""
    palette = [(0, 0, 0), (255, 255, 255), (220, 40, 40), (40, 200, 60),
               (40, 80, 230), (250, 210, 30), (30, 200, 210), (200, 60, 200)]
    width, height = 300, 100
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            if abs(x - 3 * y) < 4:
                pixels.append(1)
            elif y < 8 or y >= height - 8:
                pixels.append(0)
            else:
                pixels.append(2 + (x // 50) % 6)
    return gif89a(width, height, palette, bytes(pixels), comment)


def stock_marker() -> bytes | None:
    """mStockLogoMarker as the driver defines it in core/LogoPackage.cpp."""
    source = REPO / "core" / "LogoPackage.cpp"
    try:
        text = source.read_text()
    except OSError:
        return None
    match = re.search(r"mStockLogoMarker\s*\[[^\]]*\]\s*=\s*(\{.*?\}|\"(?:[^\"\\]|\\.)*\")",
                      text, re.S)
    if not match:
        return None
    body = match.group(1)
    if body.startswith('"'):
        return body[1:-1].encode("ascii").decode("unicode_escape").encode("latin-1")[:23]
    values = []
    for token in re.findall(r"'(\\.|[^'])'|(0[xX][0-9a-fA-F]+|\d+)", body):
        char, number = token
        if char:
            values.append(ord(char.encode().decode("unicode_escape")))
        else:
            values.append(int(number, 0))
    marker = bytes(values)
    return marker if len(marker) == 23 else None


def config_bytes(size: int = 242, prompt: int = 1, fallback: int = 0) -> bytes:
    data = bytearray(size)
    if size > 39:
        data[39] = prompt
    if size > 41:
        data[41] = fallback
    return bytes(data)


def tbq_bytes(byte1: int, byte4: int) -> bytes:
    data = bytearray(25)
    data[1], data[4] = byte1, byte4
    return bytes(data)


# ----------------------------------------------------------- scenarios ----

@dataclasses.dataclass
class Scenario:
    name: str
    resolution: tuple[int, int]
    steps: list[str]
    variables: dict[str, bytes | None] = dataclasses.field(default_factory=dict)
    boot_mode: int | None = None
    revision: int | None = None
    cmos6a: int | None = None
    expect: list[str] = dataclasses.field(default_factory=list)  # regexes, in order
    forbid: list[str] = dataclasses.field(default_factory=list)  # regexes on no line
    compare: str | None = "full"  # "full", "logo" or None: what is compared with the simulator
    simulate: bool = True         # whether splash-preview can play these steps
    needs_marker: bool = False
    # Boots Linux as the last step and checks the BGRT it read: "drawn" (the
    # logo this driver drew, where it drew it) or "withdrawn" (status 0).
    bgrt: str | None = None
    # A variable store that outlives the boot (the next boot reads what this
    # one left); None: a fresh copy of OVMF's.
    store: Path | None = None
    # Kernel, initramfs and options for the "linux" step, when not the BGRT ones.
    linux_files: dict[str, Path] | None = None
    # A scenario of several boots, run by this function instead of one boot.
    runner: "Callable[[Scenario, Path, Path, Path, str], Outcome] | None" = None
    smoke: bool = False
    about: str = ""
    # Integrated scenarios: the driver is a module of the firmware image. The
    # variables are written into the store by a boot of their own first; the
    # bench module gets its words through fw_cfg; firmware_expect is checked
    # against the DXE core's log where the image has one (built from source).
    integrated: bool = False
    bench: str = ""
    firmware_expect: list[str] = dataclasses.field(default_factory=list)
    sim_steps: list[str] | None = None  # the stages as the simulator plays them
    platform: str = "checked"     # "thin": AddPackages forwards the array unchecked
    hiidb: bool = False           # HII database reported before the driver and at hiidb:after
    timeout: float = SCENARIO_TIMEOUT
    frontpage_reference: str | None = None  # scenario whose front page this one must match


def drew(image_id: int, size: str, x: int, y: int) -> str:
    return (rf"^DISPLAY DrawImageId id={image_id} {size} flags=0x9 x={x} y={y} = EFI_SUCCESS"
            rf" drawn={size}$")


def console_prompt(column: int, row: int, attribute: int) -> str:
    return rf'^CON OutputString col={column} row={row} attr=0x{attribute:x} "{PROMPT}" = EFI_SUCCESS$'


def scenarios(marker: bytes | None) -> list[Scenario]:
    custom = image_package([custom_logo_gif()])
    with_marker = image_package([custom_logo_gif(comment=marker)]) if marker else None
    # A block whose payload size runs past the end of its package.
    overrun = bytearray(custom)
    struct.pack_into("<I", overrun, 13, len(custom_logo_gif()) + 4096)
    # A well-formed package whose GIF is cut off in the middle of its image data.
    whole = custom_logo_gif()
    corrupt_package = image_package([whole[:len(whole) // 2]])

    shots = ["showsplash", "shot:logo", "prompt", "shot:prompt", "readytoboot", "shot:cleared"]
    return [
        Scenario(
            "text-1024", (1024, 768),
            ["showsplash", "console", "shot:logo", "prompt", "console", "shot:prompt",
             "readytoboot", "console", "shot:cleared", "protocols"],
            {"TBQ": None, "SplashLogoPackage": None, "MorvexConfig": config_bytes(fallback=1)},
            expect=[r"^CONSOLE start mode=2 100x31", drew(1, "546x182", 239, 202),
                    r"^CALL ShowSplash = EFI_SUCCESS$",
                    r"^SIGNAL prompt$", r"^CON SetAttribute 0xf = EFI_SUCCESS$",
                    r"^CON SetCursorPosition 44 29 = EFI_SUCCESS$", console_prompt(44, 29, 0xF),
                    r"^SIGNAL prompt done", r"^CONSOLE now mode=2 100x31 .* cursor=84,29",
                    r"^SIGNAL readytoboot$", r"^CON SetAttribute 0x0 = EFI_SUCCESS$",
                    r"^CON SetCursorPosition 44 29 = EFI_SUCCESS$", console_prompt(44, 29, 0x0),
                    r"^CON EnableCursor 0 = ", r"^SIGNAL readytoboot done",
                    r"^PROTO launch=present control=present$"],
            forbid=[r"^CON SetMode"],
            compare="logo", smoke=True,
            about="text console at 1024 x 768: position fixed by the logo display, "
                  "prompt printed at column 44, row 29 and erased at ready-to-boot"),
        Scenario(
            "fallback-1024", (1024, 768),
            ["prompt", "console", "readytoboot", "console", "showsplash", "prepareconsole",
             "console"],
            {"MorvexConfig": config_bytes(fallback=1)},
            expect=[r"^SIGNAL prompt$", r"^CON QueryMode 0 = EFI_SUCCESS 80x25$",
                    r"^CON SetMode 0 = EFI_SUCCESS$", r"^CON EnableCursor 0 = ",
                    r"^CON SetCursorPosition 2 20 = EFI_SUCCESS$", console_prompt(2, 20, 0xF),
                    r"^SIGNAL prompt done", r"^CONSOLE now mode=0 80x25 .* cursor=42,20",
                    r"^SIGNAL readytoboot$", r"^SIGNAL readytoboot done",
                    r"^CONSOLE now mode=0 80x25 .* cursor=42,20",
                    r"^CALL ShowSplash = EFI_SUCCESS$", r"^STEP prepareconsole$",
                    r"^CON SetAttribute 0xf = EFI_SUCCESS$", r"^CON SetMode 0 = EFI_SUCCESS$",
                    r"^CALL PrepareConsole = EFI_SUCCESS$"],
            forbid=[r"^CON OutputString .* attr=0x0 "],
            compare=None, simulate=False,
            about="prompt signalled before ShowSplash: text fallback to 80 x 25, prompt at "
                  "16,380 (column 2, row 20), nothing armed; PrepareConsole back to 80 x 25"),
        Scenario(
            "font0-1920", (1920, 1080),
            shots + ["getlogoimage", "cmos"],
            {"TBQ": tbq_bytes(1, 0), "MorvexConfig": config_bytes()},
            expect=[r"^CONSOLE start mode=1 80x50", drew(3, "768x256", 576, 284),
                    r"^CALL ShowSplash = EFI_SUCCESS$", r"^SHOT 1 taken$",
                    r"^SIGNAL prompt done", r"^SHOT 2 taken$",
                    r"^CON EnableCursor 0 = ", r"^SIGNAL readytoboot done",
                    r"^SHOT 3 taken$",
                    r"^CALL GetLogoImage = EFI_SUCCESS image=768x256 .*pointer=first$",
                    r"^CMOS 0x6A = 0x0$"],
            forbid=[r"^CON OutputString", r"^CON SetMode"], smoke=True,
            about="1920 x 1080, font 0: image 3, prompt drawn and erased at ready-to-boot"),
        Scenario(
            "font1-2560", (2560, 1440),
            shots + ["getlogoimage"],
            {"MorvexConfig": config_bytes()},
            expect=[drew(4, "1024x341", 768, 380), r"^CALL ShowSplash = EFI_SUCCESS$",
                    r"^SIGNAL prompt done", r"^SIGNAL readytoboot done",
                    r"^CALL GetLogoImage = EFI_SUCCESS image=1024x341"],
            forbid=[r"^CON OutputString", r"^CON SetMode"],
            about="2560 x 1440, font 1: image 4, prompt drawn and erased"),
        Scenario(
            "custom-logo", (1920, 1080),
            ["showsplash", "shot:logo", "cmos", "prompt", "shot:prompt", "getlogoimage"],
            {"SplashLogoPackage": custom, "MorvexConfig": config_bytes()},
            cmos6a=0xA4,
            expect=[r"^CMOS 0x6A before = 0xa4$",
                    rf"^DISPLAY AddPackages total={len(custom) + 4} = EFI_SUCCESS handle=set$",
                    r"^DRIVER entry = EFI_SUCCESS$", drew(1, "300x100", 810, 362),
                    r"^CMOS 0x6A = 0xa5$", r"^CALL GetLogoImage = EFI_SUCCESS image=300x100"],
            forbid=[r"total=33142"],
            about="custom package in SplashLogoPackage: image 1 shown, CMOS bit 0 set, "
                  "bits 1-7 kept"),
        Scenario(
            "stock-marker", (1920, 1080),
            ["showsplash", "shot:logo", "cmos"],
            {"SplashLogoPackage": with_marker},
            cmos6a=0x5B,
            expect=[r"^CMOS 0x6A before = 0x5b$",
                    r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS handle=set$",
                    drew(3, "768x256", 576, 284), r"^CMOS 0x6A = 0x5a$"],
            forbid=[rf"total={len(with_marker or b'') + 4} "],
            needs_marker=True,
            about="stored package carrying the stock marker: built-in package, CMOS bit 0 "
                  "cleared, bits 1-7 kept"),
        Scenario(
            "flash-update", (1920, 1080),
            ["showsplash", "protocols", "console", "prompt", "shot:flash", "getlogoimage"],
            {"MorvexConfig": config_bytes()},
            boot_mode=0x12,
            expect=[r"^BOOTMODE patched 0x12$", r"^DRIVER entry = EFI_SUCCESS$",
                    r"^BOOTMODE restored 0x0$", r"^CON SetMode 0 = EFI_SUCCESS$",
                    r"^CON EnableCursor 0 = ", r"^CALL ShowSplash = EFI_SUCCESS$",
                    r"^PROTO launch=present control=absent$",
                    r"^CONSOLE now mode=0 80x25", r"^SIGNAL prompt done",
                    r"^PROTO control absent"],
            forbid=[r"^DISPLAY DrawImageId", r"^CON OutputString"], smoke=True,
            about="flash-update boot (0x12): 80 x 25 text mode, no logo, no control "
                  "protocol, no prompt"),
        Scenario(
            "control-protocol", (1920, 1080),
            ["showsplash", "prompt", "message:Entering setup, please wait", "shot:message",
             "clearprompt", "shot:clearprompt", "getlogoimage", "getlogoimage",
             "getlogoimage-null", "prepareconsole", "console", "shot:console"],
            {"TBQ": tbq_bytes(1, 0), "MorvexConfig": config_bytes()},
            expect=[r"^CALL ShowSplash = EFI_SUCCESS$", r"^SIGNAL prompt done",
                    r'^CALL ShowMessage "Entering setup, please wait" = EFI_SUCCESS$',
                    r"^CALL ClearPrompt = EFI_SUCCESS$",
                    r"^CALL GetLogoImage = EFI_SUCCESS image=768x256 .*pointer=first$",
                    r"^CALL GetLogoImage = EFI_SUCCESS image=768x256 .*pointer=same$",
                    r"^CALL GetLogoImage\(NULL\) = EFI_UNSUPPORTED$",
                    r"^CON SetAttribute 0xf = EFI_SUCCESS$", r"^CON SetMode 1 = EFI_SUCCESS$",
                    r"^CON EnableCursor 0 = ",
                    r"^CALL PrepareConsole = EFI_SUCCESS$", r"^CONSOLE now mode=1 80x50"],
            forbid=[r"^CON OutputString"],
            about="control protocol: ShowMessage on the message line, ClearPrompt, "
                  "GetLogoImage handed out (same pointer twice), PrepareConsole"),
        Scenario(
            "logo-blocked", (1920, 1080),
            ["showsplash", "getlogoimage", "shot:logo", "showsplash", "protocols"],
            {"TBQ": tbq_bytes(1, 2)},
            expect=[drew(3, "768x256", 576, 284),
                    r"^CALL GetLogoImage = EFI_UNSUPPORTED image=NULL$",
                    r"^STEP showsplash$", r"^CALL ShowSplash = EFI_UNSUPPORTED$",
                    r"^PROTO launch=present control=present$"],
            about="TBQ byte 4 = 2 blocks GetLogoImage: EFI_UNSUPPORTED, image NULL; a "
                  "second ShowSplash is refused with EFI_UNSUPPORTED"),
        Scenario(
            "s4-resume", (1920, 1080),
            ["showsplash", "prompt", "shot:prompt", "readytoboot"],
            {"MorvexConfig": config_bytes()},
            boot_mode=0x05,
            expect=[r"^BOOTMODE patched 0x5$", drew(3, "768x256", 576, 284),
                    r"^CALL ShowSplash = EFI_SUCCESS$", r"^SIGNAL prompt done",
                    r"^SIGNAL readytoboot done"],
            forbid=[r"^CON EnableCursor", r"^CON OutputString"],
            about="S4 resume (0x05): logo shown, prompt suppressed, nothing armed"),
        Scenario(
            "old-revision", (1920, 1080),
            ["showsplash", "prompt", "readytoboot", "shot:prompt"],
            {"MorvexConfig": config_bytes()},
            revision=0x0001000A,
            expect=[r"^REVISION patched 0x1000a$", r"^CALL ShowSplash = EFI_SUCCESS$",
                    r"^SIGNAL prompt done", r"^SIGNAL readytoboot done",
                    r"^REVISION restored 0x20046$"],
            forbid=[r"^CON EnableCursor"],
            about="system table of revision 1.10: the prompt is drawn and never erased"),
        Scenario(
            "hostile-package", (1920, 1080),
            ["showsplash", "shot:logo", "cmos", "getlogoimage"],
            {"SplashLogoPackage": bytes(overrun)},
            cmos6a=0x00,
            expect=[r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS handle=set$",
                    r"^DRIVER entry = EFI_SUCCESS$", drew(3, "768x256", 576, 284),
                    r"^CMOS 0x6A = 0x1$", r"^CALL GetLogoImage = EFI_SUCCESS image=768x256"],
            forbid=[rf"^DISPLAY AddPackages total={len(overrun) + 4} "],
            about="custom package whose block runs past its end: refused by the driver's "
                  "check before the platform sees it, built-in logo shown, CMOS bit 0 set"),
        Scenario(
            "hostile-gif", (1920, 1080),
            ["showsplash", "shot:logo", "getlogoimage", "prompt", "readytoboot"],
            {"SplashLogoPackage": corrupt_package, "MorvexConfig": config_bytes()},
            expect=[r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS handle=set$",
                    r"^DRIVER entry = EFI_SUCCESS$", drew(3, "768x256", 576, 284),
                    r"^CALL ShowSplash = EFI_SUCCESS$",
                    r"^CALL GetLogoImage = EFI_SUCCESS image=768x256", r"^SIGNAL readytoboot done"],
            forbid=[rf"^DISPLAY AddPackages total={len(corrupt_package) + 4} "],
            about="custom package whose GIF is cut off: refused by the driver's check, "
                  "built-in logo shown, boot goes on"),
        Scenario(
            "long-config", (1920, 1080),
            ["showsplash", "prompt", "shot:prompt", "readytoboot"],
            {"MorvexConfig": config_bytes(size=300)},
            expect=[r"^VAR MorvexConfig set size=300 = EFI_SUCCESS",
                    r"^CALL ShowSplash = EFI_SUCCESS$", r"^SIGNAL prompt done",
                    r"^SIGNAL readytoboot$", r"^CON EnableCursor 0 = ",
                    r"^SIGNAL readytoboot done"],
            about="MorvexConfig of 300 bytes (longer than the usual 242): its switches "
                  "still count, the prompt is drawn and erased, as in the simulator"),
    ] + os_handoff_scenarios(custom) + efivarfs_scenarios() + thin_platform_scenarios()


# The built-in package array's total length (33138 bytes of packages).
BUILT_IN_TOTAL = 33142
# A thin-platform boot that reaches the front page takes about 5 s under TCG
# on an idle machine; a content that hangs the firmware is caught long before
# the default timeout, with room left for a loaded machine.
THIN_TIMEOUT = 60.0


def thin_platform_scenarios() -> list[Scenario]:
    """A clean boot and one boot per hostile content, all with a thin platform:
    the driver must refuse the content, so the built-in logo shows, the HII
    database gains the built-in image package alone and the front page opens
    as on the clean boot."""
    steps = ["showsplash", "shot:logo", "cmos", "protocols", "hiidb:after", "frontpage"]
    expect = [rf"^DISPLAY AddPackages total={BUILT_IN_TOTAL} = EFI_SUCCESS handle=set$",
              r"^DRIVER entry = EFI_SUCCESS$", drew(1, "546x182", 239, 202),
              r"^CALL ShowSplash = EFI_SUCCESS$", r"^CMOS 0x6A = 0x1$",
              r"^PROTO launch=present control=present$", r"^HIIDB after done$",
              r"^FRONTPAGE waits for a key$", rf"^SHOT \d+ {FRONT_PAGE_SHOT}$",
              r"^SHOT \d+ taken$"]
    # Nothing but the built-in array may reach the platform.
    forbid = [rf"^DISPLAY AddPackages (thin )?total=(?!{BUILT_IN_TOTAL}\b)"]
    table = [Scenario(
        "thin-clean", (1024, 768), steps, {"SplashLogoPackage": None},
        expect=[e for e in expect if not e.startswith("^CMOS")], forbid=forbid, platform="thin", hiidb=True, timeout=THIN_TIMEOUT,
        about="thin platform, no custom logo: the reference front page and HII database")]
    # A sound custom logo still goes through: the driver refuses no more than it must.
    custom = image_package([custom_logo_gif()])
    table.append(Scenario(
        "thin-custom-logo", (1024, 768), steps, {"SplashLogoPackage": custom}, cmos6a=0x00,
        expect=[rf"^DISPLAY AddPackages total={len(custom) + 4} = EFI_SUCCESS handle=set$",
                r"^DRIVER entry = EFI_SUCCESS$",
                r"^DISPLAY DrawImageId id=1 300x100 flags=0x9 .* = EFI_SUCCESS drawn=300x100$",
                r"^CALL ShowSplash = EFI_SUCCESS$", r"^CMOS 0x6A = 0x1$"] + expect[-5:],
        forbid=[rf"^DISPLAY AddPackages (thin )?total=(?!{len(custom) + 4}\b)"],
        platform="thin", hiidb=True, timeout=THIN_TIMEOUT, frontpage_reference="thin-clean",
        about="thin platform, a sound custom logo: registered and shown, setup unchanged"))
    for case in hostile.HOSTILE:
        table.append(Scenario(
            f"thin-{case.name}", (1024, 768), steps, {"SplashLogoPackage": case.content()},
            cmos6a=0x00, expect=expect, forbid=forbid, platform="thin", hiidb=True,
            timeout=THIN_TIMEOUT, frontpage_reference="thin-clean",
            about=f"thin platform: {case.about}; refused, built-in logo, setup unchanged"))
    return table


# Module file GUIDs of SplashPkg's INFs and the bench's, as the DXE core names them.
SPLASH_FILE_GUIDS = {"SplashDxe": "4F33EAF3-0762-4E9E-A91D-D2D9C357E260",
                     "SplashPlatformDxe": "23C97B6F-934A-480F-B649-2097A69A467B",
                     "SplashBenchDxe": "8ED49FD5-6C04-47E2-A408-4C76ED70F62A"}
FIRMWARE_LOG_FORBID = ([rf"Driver {guid} was discovered but not loaded"
                        for guid in SPLASH_FILE_GUIDS.values()]
                       + [r"ASSERT ", r"LogoDxe"])


def loaded(module: str) -> str:
    return rf"^Loading driver at 0x[0-9a-f]+ EntryPoint=0x[0-9a-f]+ {module}\.efi"


def installed(guid: str) -> str:
    return rf"^InstallProtocolInterface: {guid} "


def integrated_scenarios(marker: bytes | None) -> list[Scenario]:
    """Scenarios on the images with SplashPkg built in (every route but harness).
    BDS launches the splash through the platform module once the consoles are
    connected and signals ready-to-boot before the boot option, the harness."""
    custom = image_package([custom_logo_gif()])
    prompt_on = {"MorvexConfig": config_bytes()}
    platform_up = [r"^PLATFORM install ImageDisplay = EFI_SUCCESS$",
                   r"^PLATFORM install PlatformLogo = EFI_SUCCESS$"]
    connected = r"^PLATFORM consoles connected: launching the splash$"
    launched = [r"^PLATFORM ShowSplash = EFI_SUCCESS$",
                r"^PLATFORM prompt signalled = EFI_SUCCESS$"]
    dispatched = [loaded("SplashPlatformDxe"), installed("96CE4C12-55E4-4A1C-BBF3-73A5055FB364"),
                  loaded("SplashBenchDxe"), loaded("SplashDxe"),
                  installed("BDDD18D7-E4E5-40C2-BDF4-E625F33FE1ED")]
    # The screenshots are taken inside BDS by the bench module: after
    # ShowSplash, at ready-to-boot before the driver's wipe, and right after it.
    shots = "shot-logo shot-prompt shot-cleared"
    all_stages = ["showsplash", "shot:logo", "prompt", "shot:prompt", "readytoboot",
                  "shot:cleared"]
    taken = [r"^SHOT 65 logo$", r"^SHOT 65 taken$"]
    wiped = [r"^SHOT 66 prompt$", r"^SHOT 66 taken$", r"^SHOT 67 cleared$", r"^SHOT 67 taken$"]
    return [
        Scenario(
            "fw-boot-1920", (1920, 1080),
            ["protocols", "getlogoimage", "cmos", "bgrt"], prompt_on,
            integrated=True, bench=shots, sim_steps=all_stages,
            expect=platform_up + [
                r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS handle=set$",
                r"^BENCH ShowSplash wrapped for the logo shot$", connected,
                r"^PLATFORM console mode=1 80x50", drew(3, "768x256", 576, 284)] + taken
                + launched + wiped + [
                r"^HARNESS start", r"^DRIVER in firmware: 1 launch handle",
                r"^PROTO launch=present control=present$",
                r"^CALL GetLogoImage = EFI_SUCCESS image=768x256 .*pointer=first$",
                r"^CMOS 0x6A = 0x0$",
                # BDS's ready-to-boot made the BGRT from what the driver handed over.
                r"^BGRT index=\d+ oem=.{6} version=1 status=1 type=0 x=576 y=284 "
                r"image=768x256 bpp=24", r"^BGRT count=1$"],
            firmware_expect=dispatched + [installed("59E1C72D-AD24-4065-BA05-CD1E24F12CCA")],
            smoke=True,
            about="BDS launches the splash after connecting the consoles: logo, prompt, "
                  "and BDS's own ready-to-boot wipes the prompt before the boot option"),
        Scenario(
            "fw-text-1024", (1024, 768),
            ["console"], {"MorvexConfig": config_bytes(fallback=1)},
            integrated=True, bench=shots, sim_steps=all_stages, compare="logo",
            # The prompt's 40 characters printed from column 44 of row 29 leave
            # the cursor at 84,29; the wipe prints 40 blanks over them.
            expect=platform_up + [connected, r"^PLATFORM console mode=2 100x31",
                                  drew(1, "546x182", 239, 202)] + taken + launched
                   + [r"^BENCH console mode=2 cursor=84,29 ", r"^SHOT 66 taken$",
                      r"^BENCH console mode=2 cursor=84,29 ", r"^SHOT 67 taken$",
                      r"^CONSOLE now mode=2 100x31"],
            firmware_expect=dispatched,
            about="1024 x 768 in firmware: the prompt on BDS's text console (checked in the "
                  "logo's rectangle), wiped at BDS's ready-to-boot"),
        Scenario(
            "fw-custom-logo", (1920, 1080),
            ["cmos", "getlogoimage"], {"SplashLogoPackage": custom, **prompt_on},
            integrated=True, bench=shots, sim_steps=all_stages,
            expect=platform_up + [
                rf"^DISPLAY AddPackages total={len(custom) + 4} = EFI_SUCCESS handle=set$",
                connected, drew(1, "300x100", 810, 362)] + taken + launched + wiped + [
                r"^CMOS 0x6A = 0x1$", r"^CALL GetLogoImage = EFI_SUCCESS image=300x100"],
            forbid=[r"total=33142"],
            firmware_expect=dispatched,
            about="custom logo already in the variable store (written by an earlier boot): "
                  "shown by the dispatched driver, CMOS bit 0 set"),
        Scenario(
            "fw-tbq-policy", (1920, 1080),
            ["getlogoimage", "showsplash", "protocols"], {"TBQ": tbq_bytes(1, 2), **prompt_on},
            integrated=True, bench="shot-logo", sim_steps=["showsplash", "shot:logo"],
            expect=platform_up + [connected, drew(3, "768x256", 576, 284)] + taken + launched
                   + [r"^CALL GetLogoImage = EFI_UNSUPPORTED image=NULL$",
                      r"^CALL ShowSplash = EFI_UNSUPPORTED$",
                      r"^PROTO launch=present control=present$"],
            firmware_expect=dispatched,
            about="TBQ in the store blocks GetLogoImage (EFI_UNSUPPORTED); the logo is still "
                  "shown and a second ShowSplash is refused"),
        Scenario(
            "fw-flash-update", (1920, 1080),
            ["protocols", "console", "getlogoimage"], prompt_on,
            boot_mode=0x12, integrated=True, bench="bootmode=0x12 shot-logo shot-cleared",
            sim_steps=["showsplash", "shot:logo", "prompt", "readytoboot", "shot:cleared"],
            expect=[r"^BENCH bootmode firmware=0x0 patched 0x12$",
                    r"^BENCH bootmode restored 0x0$", connected] + taken + launched
                   + [r"^SHOT 67 taken$", r"^PROTO launch=present control=absent$",
                      r"^CONSOLE now mode=0 80x25", r"^PROTO control absent"],
            forbid=[r"^DISPLAY DrawImageId"],
            firmware_expect=dispatched,
            smoke=True,
            about="flash-update boot (0x12, as PEI would report it): 80 x 25 text mode, no "
                  "logo, no control protocol, no prompt; BDS gets its own boot mode back"),
        # Linux as BDS's boot option would start it, after BDS's ready-to-boot.
        Scenario(
            "fw-linux-bgrt", (1920, 1080),
            ["bgrt", "linux"], prompt_on,
            integrated=True, bench="shot-logo", sim_steps=["showsplash", "shot:logo"],
            expect=platform_up + [connected, drew(3, "768x256", 576, 284)] + taken + launched
                   + [r"^BGRT index=\d+ oem=.{6} version=1 status=1 type=0 x=576 y=284 "
                      r"image=768x256 bpp=24", r"^BGRT count=1$",
                      r"^LINUX LoadImage = EFI_SUCCESS$"],
            firmware_expect=dispatched, bgrt="drawn",
            about="Linux after BDS: its BGRT holds the built-in logo the dispatched driver "
                  "drew, where it drew it, pixel for pixel"),
        Scenario(
            "fw-linux-bgrt-custom", (1920, 1080),
            ["bgrt", "linux"], {"SplashLogoPackage": custom},
            integrated=True, bench="shot-logo", sim_steps=["showsplash", "shot:logo"],
            expect=platform_up + [connected, drew(1, "300x100", 810, 362)] + taken
                   + [r"^BGRT index=\d+ oem=.{6} version=1 status=1 type=0 x=810 y=362 "
                      r"image=300x100 bpp=24", r"^BGRT count=1$",
                      r"^LINUX LoadImage = EFI_SUCCESS$"],
            firmware_expect=dispatched, bgrt="drawn",
            about="the same for a custom logo already in the variable store"),
    ]


# ------------------------------------------------------------- running ----

class Qmp:
    """A minimal QMP client on a unix socket."""

    def __init__(self, path: Path, deadline: float):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(str(path))
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.settimeout(30)
        self.buffer = b""
        self._read()  # greeting
        self.command("qmp_capabilities")

    def _read(self) -> dict:
        while b"\n" not in self.buffer:
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("QMP closed")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def command(self, name: str, **arguments) -> dict:
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.sock.sendall(json.dumps(message).encode() + b"\n")
        while True:
            reply = self._read()
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise RuntimeError(f"QMP {name}: {reply['error']}")

    def hmp(self, command_line: str) -> str:
        return self.command("human-monitor-command", **{"command-line": command_line})

    def close(self) -> None:
        self.sock.close()


def qemu_command(accel: str, resolution: tuple[int, int], vars_file: Path, esp: Path,
                 report: Path, qmp: Path | None, code: Path = OVMF_CODE,
                 extra: list[str] | None = None,
                 machine: tuple[str, ...] = HARNESS_FIRMWARE.machine) -> list[str]:
    width, height = resolution
    command = [
        QEMU, "-accel", accel, *machine, "-m", "256",
        "-display", "none", "-vga", "none",
        "-device", f"VGA,edid=on,xres={width},yres={height},vgamem_mb=64",
        "-drive", f"if=pflash,format=raw,readonly=on,file={code}",
        "-drive", f"if=pflash,format=raw,file={vars_file}",
        "-drive", f"format=raw,file=fat:rw:{esp}",
        "-net", "none", "-no-reboot",
        "-device", "isa-debug-exit,iobase=0xf4,iosize=4",
        # OVMF's own terminal and its exception dumps go to the serial port:
        # kept as a log, never read as the report.
        "-serial", f"file:{report.parent / 'serial.log'}",
        "-chardev", f"file,id=report,path={report}",
        "-device", "isa-debugcon,iobase=0xe9,chardev=report",
    ]
    if qmp is not None:
        command += ["-qmp", f"unix:{qmp},server=on,wait=off"]
    return command + (extra or [])


def prepare_esp(folder: Path, harness: Path, driver: Path, scenario: Scenario) -> Path:
    esp = folder / "esp"
    if esp.exists():
        shutil.rmtree(esp)
    (esp / "EFI" / "BOOT").mkdir(parents=True)
    (esp / "SPLASHFT").mkdir()
    shutil.copyfile(harness, esp / "EFI" / "BOOT" / "BOOTX64.EFI")
    shutil.copyfile(driver, esp / "SPLASHFT" / "SPLASHDXE.EFI")
    lines = [f"name={scenario.name}"]
    if scenario.integrated:
        lines.append("driver=firmware")
    if scenario.boot_mode is not None and not scenario.integrated:
        lines.append(f"bootmode=0x{scenario.boot_mode:x}")
    if scenario.cmos6a is not None:
        lines.append(f"cmos6a=0x{scenario.cmos6a:x}")
    if scenario.revision is not None:
        lines.append(f"revision=0x{scenario.revision:x}")
    if scenario.platform != "checked":
        lines.append(f"platform={scenario.platform}")
    if scenario.hiidb:
        lines.append("hiidb=1")
    for name, content in scenario.variables.items():
        if content is None:
            lines.append(f"var.{name}=absent")
        else:
            file_name = f"{name.upper()[:8]}.BIN"
            (esp / "SPLASHFT" / file_name).write_bytes(content)
            lines.append(f"var.{name}=file:\\SPLASHFT\\{file_name}")
    lines += [f"step={step}" for step in scenario.steps]
    if scenario.bgrt is not None or scenario.linux_files:
        copy_linux(esp / "SPLASHFT", scenario.linux_files)
    (esp / "SPLASHFT" / "SCENARIO.TXT").write_text("\n".join(lines) + "\n")
    return esp


@dataclasses.dataclass
class BootResult:
    lines: list[str]
    shots: list[tuple[str, Path]]  # (name, PNG of the OVMF screen)
    exit_code: int | None
    problems: list[str]
    seconds: float


def boot(scenario: Scenario, folder: Path, harness: Path, driver: Path, accel: str,
         timeout: float = SCENARIO_TIMEOUT, firmware: Firmware | None = None,
         vars_file: Path | None = None, extra: list[str] | None = None) -> BootResult:
    """Boots one scenario in QEMU and serves its screenshot points. Without
    vars_file the boot gets a fresh copy of the firmware's variable store."""
    started = time.monotonic()
    firmware = firmware or HARNESS_FIRMWARE
    folder.mkdir(parents=True, exist_ok=True)
    esp = prepare_esp(folder, harness, driver, scenario)
    if vars_file is None:
        vars_file = scenario.store or folder / "OVMF_VARS.fd"
        if scenario.store is None or not scenario.store.exists():
            shutil.copyfile(firmware.vars, vars_file)
    report = folder / "report.txt"
    report.write_bytes(b"")
    sockets = Path(tempfile.mkdtemp(prefix="sft-"))  # unix socket paths must stay short
    qmp_path = sockets / "qmp"
    problems: list[str] = []
    shots: list[tuple[str, Path]] = []
    lines: list[str] = []
    with open(folder / "qemu.log", "wb") as log:
        process = subprocess.Popen(
            qemu_command(accel, scenario.resolution, vars_file, esp, report, qmp_path,
                         firmware.code, extra, firmware.machine),
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    qmp = None
    try:
        deadline = started + timeout
        qmp = Qmp(qmp_path, deadline)
        consumed = 0
        pending = b""
        while True:
            finished = process.poll() is not None
            data = report.read_bytes()[consumed:]
            consumed += len(data)
            pending += data
            *complete, pending = pending.split(b"\n")
            for raw in complete:
                line = raw.decode("ascii", "replace")
                lines.append(line)
                match = re.match(r"^SHOT (\d+) (.+)$", line)
                if match and match.group(2) not in ("taken", "timeout"):
                    token, name = int(match.group(1)), match.group(2)
                    ppm = folder / f"{name}.ppm"
                    qmp.command("screendump", filename=str(ppm))
                    png = folder / f"{name}.png"
                    width, height, rgb = ppm_read(ppm)
                    png_write(png, width, height, rgb)
                    ppm.unlink()
                    shots.append((name, png))
                    qmp.hmp(f"o /b 0x70 0x{SHOT_ACK_REGISTER:x}")
                    qmp.hmp(f"o /b 0x71 0x{token:x}")
            if finished:
                break
            serial = folder / "serial.log"
            if serial.exists() and b"!!!! X64 Exception" in serial.read_bytes():
                problems.append(f"CPU exception in the firmware, see {serial}")
                break
            if time.monotonic() > deadline:
                problems.append(f"timed out after {timeout:.0f} s")
                break
            time.sleep(0.05)
    except (OSError, RuntimeError, ValueError, ConnectionError) as error:
        problems.append(f"runner: {error}")
    finally:
        if qmp is not None:
            qmp.close()
        if process.poll() is None:
            process.kill()
        process.wait()
        shutil.rmtree(sockets, ignore_errors=True)
    if pending:
        lines.append(pending.decode("ascii", "replace"))
    return BootResult(lines, shots, process.returncode, problems, time.monotonic() - started)


def check_report(scenario: Scenario, result: BootResult) -> list[str]:
    problems = []
    lines = result.lines
    if scenario.bgrt is not None or scenario.linux_files:
        # Linux powers the machine off: QEMU ends with 0 and the harness never returns.
        if result.exit_code != 0:
            problems.append(f"QEMU exit code {result.exit_code}, expected 0 (Linux's power-off)")
        if not any(line.startswith("LINUX start ") for line in lines):
            problems.append("the harness did not start Linux")
    else:
        if result.exit_code != EXIT_DONE:
            problems.append(f"QEMU exit code {result.exit_code}, expected {EXIT_DONE}")
        if "HARNESS end" not in lines:
            problems.append("no 'HARNESS end' line")
    for line in lines:
        if re.match(r"^(SCENARIO error|STEP unknown|SHOT \d+ timeout|PLATFORM setup failed)", line):
            problems.append(f"harness: {line}")
    position = 0
    for pattern in scenario.expect:
        regex = re.compile(pattern)
        for index in range(position, len(lines)):
            if regex.search(lines[index]):
                position = index + 1
                break
        else:
            problems.append(f"expected line not found (in order): {pattern}")
    for pattern in scenario.forbid:
        regex = re.compile(pattern)
        for line in lines:
            if regex.search(line):
                problems.append(f"unexpected line: {line}")
                break
    return problems


def reported(lines: list[str], pattern: str) -> re.Match | None:
    for line in lines:
        match = re.search(pattern, line)
        if match:
            return match
    return None


def logo_region(lines: list[str]) -> Region | None:
    match = None
    for line in lines:
        found = re.search(r"^DISPLAY DrawImageId id=\d+ \d+x\d+ flags=0x\w+ x=(\d+) y=(\d+)"
                          r" = EFI_SUCCESS drawn=(\d+)x(\d+)", line)
        if found:
            match = found
    if match is None:
        return None
    x, y, width, height = (int(v) for v in match.groups())
    return Region("logo", x, y, width, height)


def simulate(scenario: Scenario, folder: Path, lines: list[str]) -> tuple[list[str], dict[str, Path]]:
    """Renders the scenario with splash-preview: its command and the shots it wrote."""
    width, height = scenario.resolution
    # In firmware the mode that counts is the one at ShowSplash, before BDS
    # started the harness.
    mode = (reported(lines, r"^PLATFORM console mode=\d+ (\d+)x(\d+)")
            or reported(lines, r"^CONSOLE start mode=\d+ (\d+)x(\d+)"))
    columns, rows = ((int(mode.group(1)), int(mode.group(2))) if mode
                     else OVMF_TEXT_MODES.get(scenario.resolution, (80, 25)))
    revision = reported(lines, r"^HARNESS start revision=(0x[0-9a-f]+)")
    command = [str(PREVIEW), "--resolution", f"{width}x{height}",
               "--text-mode", f"{columns}x{rows}",
               "--boot-mode", f"0x{scenario.boot_mode or 0:x}",
               "--revision", (f"0x{scenario.revision:x}" if scenario.revision is not None
                              else revision.group(1) if revision else "0x00020046")]
    inputs = folder / "sim-inputs"
    inputs.mkdir(exist_ok=True)
    for name, option in (("SplashLogoPackage", "--logo"), ("TBQ", "--tbq"),
                         ("MorvexConfig", "--config")):
        content = scenario.variables.get(name)
        if content is not None:
            path = inputs / f"{name}.bin"
            path.write_bytes(content)
            command += [option, str(path)]
    shots = {}
    steps = list(scenario.sim_steps if scenario.sim_steps is not None else scenario.steps)
    if steps and steps[0] == "showsplash":
        steps = steps[1:]  # the preview calls ShowSplash itself after start-up
    stage_options = {"prompt": ["--prompt"], "readytoboot": ["--ready-to-boot"],
                     "clearprompt": ["--clear-prompt"], "prepareconsole": ["--prepare-console"],
                     "getlogoimage": ["--get-logo-image"]}
    for step in steps:
        if step in stage_options:
            command += stage_options[step]
        elif step.startswith("message:"):
            command += ["--message", step[len("message:"):]]
        elif step.startswith("shot:"):
            name = step[len("shot:"):]
            shots[name] = folder / f"{name}-sim.png"
            command += ["--shot", str(shots[name])]
    return command, shots


def compare_shots(scenario: Scenario, folder: Path, result: BootResult) -> tuple[list[str], list[str]]:
    """Returns (problems, notes) of the comparison with the simulator."""
    if scenario.compare is None or not result.shots:
        return [], []
    if not scenario.simulate:
        return [], ["simulator comparison: not applicable to these steps"]
    if not SIMULATOR_WANTED:
        return [], ["simulator comparison skipped (--no-sim)"]
    if not PREVIEW.exists():
        return [], [f"simulator comparison skipped: {PREVIEW} is not built"]
    command, sim_shots = simulate(scenario, folder, result.lines)
    run = subprocess.run(command, capture_output=True, text=True)
    (folder / "sim.log").write_text(" ".join(command) + "\n\n" + run.stdout + run.stderr)
    if run.returncode != 0:
        return [f"splash-preview failed ({run.returncode}): {run.stderr.strip()[:300]}"], []
    problems, notes = [], []
    for name, ovmf_png in result.shots:
        if name == FRONT_PAGE_SHOT:
            continue  # the firmware's setup: compared with a clean boot's instead
        sim_png = sim_shots.get(name)
        if sim_png is None or not sim_png.exists():
            problems.append(f"shot {name}: the simulator wrote no picture")
            continue
        width, height, ovmf = png_read(ovmf_png)
        sim_width, sim_height, sim = png_read(sim_png)
        if (width, height) != (sim_width, sim_height):
            problems.append(f"shot {name}: OVMF {width}x{height}, simulator {sim_width}x{sim_height}")
            continue
        if scenario.compare == "full":
            regions = [Region("screen", 0, 0, width, height)]
        else:
            logo = logo_region(result.lines)
            regions = [logo] if logo else []
        if not regions:
            notes.append(f"shot {name}: nothing to compare")
            continue
        diff = folder / f"{name}-diff.png"
        count, details = compare_and_mark(width, height, ovmf, sim, regions, diff)
        if count == 0:
            notes.append(f"shot {name}: matches the simulator ({scenario.compare})")
            continue
        problems.append(f"shot {name}: {count} pixels differ from the simulator; "
                        f"OVMF {ovmf_png}, simulator {sim_png}, difference {diff}")
        problems += [f"  {detail}" for detail in details]
    return problems, notes


# The harness's name for the front page's screenshot (see FrontPage.cpp).
FRONT_PAGE_SHOT = "frontpage"
# Reference scenarios' front-page screenshots, filled in as they finish.
FRONT_PAGES: dict[str, concurrent.futures.Future] = {}


def hii_lists(lines: list[str], when: str) -> dict[str, tuple[str, str, str]] | None:
    """The package lists reported at `when`: handle -> (GUID, length, package types)."""
    if f"HIIDB {when} done" not in lines:
        return None
    lists = {}
    for line in lines:
        match = re.match(rf"^HIIDB {when} list handle=(0x[0-9a-f]+) guid=([0-9a-f-]+) "
                         r"length=(\d+) packages=\d+ types=([0-9a-f,]*)$", line)
        if match:
            lists[match.group(1)] = match.group(2, 3, 4)
    return lists


def check_hii_database(lines: list[str]) -> tuple[list[str], list[str]]:
    """Every list of before is unchanged after, and the one new list is the one
    AddPackages registered: one image package (and the END package) alone, of
    the array's length plus the list header and the END package."""
    before, after = hii_lists(lines, "before"), hii_lists(lines, "after")
    if before is None or after is None:
        return ["HII database: report before or after missing"], []
    problems = []
    for handle, (guid, length, types) in before.items():
        if after.get(handle) != (guid, length, types):
            problems.append(f"HII database: list {handle} {guid} ({length} bytes) [{types}] "
                            f"changed to {after.get(handle)}")
    added = {h: v for h, v in after.items() if h not in before}
    found = ", ".join(f"{g} {n} bytes [{t}]" for g, n, t in added.values()) or "none"
    registered = reported(lines, r"^DISPLAY AddPackages total=(\d+) = EFI_SUCCESS handle=set$")
    if registered is None:
        problems.append(f"HII database: no package list registered; new lists: {found}")
    else:
        expected = str(int(registered.group(1)) + 20)
        if len(added) != 1 or next(iter(added.values()))[1:] != (expected, "06,df"):
            problems.append(f"HII database: expected one new list of {expected} bytes, one "
                            f"image package; new lists: {found}")
    counts = (f"{len(before)} lists before, {len(after)} after; new: "
              + ", ".join(f"{g} [{t}]" for g, _, t in added.values()))
    return problems, [f"HII database: {counts}"]


def compare_front_page(scenario: Scenario, front_page: Path | None) -> tuple[list[str], list[str]]:
    """The front page's screenshot against the reference scenario's, pixel for pixel."""
    reference = FRONT_PAGES.get(scenario.frontpage_reference)
    if front_page is None:
        return ["front page: no screenshot"], []
    if reference is None:
        return [f"front page: reference {scenario.frontpage_reference} not run"], []
    reference_png = reference.result()
    if reference_png is None:
        return [f"front page: reference {scenario.frontpage_reference} took no screenshot"], []
    width, height, ovmf = png_read(front_page)
    ref_width, ref_height, ref = png_read(reference_png)
    if (width, height) != (ref_width, ref_height):
        return [f"front page: {width}x{height}, reference {ref_width}x{ref_height}"], []
    diff = front_page.with_name(f"{FRONT_PAGE_SHOT}-diff.png")
    count, details = compare_and_mark(width, height, ovmf, ref,
                                      [Region("screen", 0, 0, width, height)], diff)
    if count == 0:
        return [], [f"front page: matches {scenario.frontpage_reference}'s"]
    return ([f"front page: {count} pixels differ from {reference_png}; difference {diff}"]
            + [f"  {detail}" for detail in details]), []


@dataclasses.dataclass
class Outcome:
    name: str
    status: str  # "passed", "failed" or "skipped"
    problems: list[str]
    notes: list[str]
    seconds: float
    folder: Path


def check_screens(scenario: Scenario, folder: Path, result: BootResult) -> tuple[list[str], list[str]]:
    """The screenshots against the simulator and, where asked, Linux's BGRT
    against the screen; skipped when the boot itself went wrong."""
    problems: list[str] = []
    notes = [f"shots: {', '.join(str(p) for _, p in result.shots)}"] if result.shots else []
    if not result.problems:
        compare_problems, compare_notes = compare_shots(scenario, folder, result)
        problems += compare_problems
        notes += compare_notes
    if scenario.bgrt is not None and not result.problems:
        bgrt_problems, bgrt_notes = check_bgrt(scenario, folder, result)
        problems += bgrt_problems
        notes += bgrt_notes
    return problems, notes


def run_scenario(scenario: Scenario, out: Path, harness: Path, driver: Path,
                 accel: str, firmware: Firmware | None = None) -> Outcome:
    if scenario.integrated:
        return run_integrated(scenario, out, harness, driver, accel, firmware)
    folder = out / scenario.name
    if scenario.runner is not None:
        return scenario.runner(scenario, out, harness, driver, accel)
    if scenario.needs_marker and scenario.variables.get("SplashLogoPackage") is None:
        return Outcome(scenario.name, "skipped",
                       [], ["mStockLogoMarker not found in core/LogoPackage.cpp"], 0.0, folder)
    front_page = None
    try:
        result = boot(scenario, folder, harness, driver, accel, scenario.timeout)
        front_page = dict(result.shots).get(FRONT_PAGE_SHOT)
    finally:
        # Scenarios waiting for this one's front page must never wait for ever.
        if scenario.name in FRONT_PAGES:
            FRONT_PAGES[scenario.name].set_result(front_page)
    (folder / "report.txt").write_text("\n".join(result.lines) + "\n")
    problems = result.problems + check_report(scenario, result)
    shot_problems, notes = check_screens(scenario, folder, result)
    problems += shot_problems
    if scenario.hiidb:
        hii_problems, hii_notes = check_hii_database(result.lines)
        problems += hii_problems
        notes += hii_notes
    if scenario.frontpage_reference is not None:
        page_problems, page_notes = compare_front_page(scenario, front_page)
        problems += page_problems
        notes += page_notes
    status = "failed" if problems else "passed"
    return Outcome(scenario.name, status, problems, notes, result.seconds, folder)


# What the DXE core's log shows of a strict platform in every scenario: the
# variable store behind SMM, with Secure Boot's variables read; NX on all
# memory but code.
ROUTE_FIRMWARE_EXPECT = {
    "source-smm": [r"^SMM IPL opened SMRAM window",
                   r"^Loading SMM driver at 0x[0-9a-f]+ EntryPoint=0x[0-9a-f]+ VariableSmm\.efi",
                   r"^Variable SecureBootEnable is ",
                   loaded("VariableSmmRuntimeDxe")],
    "source-nx": [r"^InitializeDxeNxMemoryProtectionPolicy: applying strict permissions to "
                  r"active memory regions"],
}
# EDK II's default image protection covers images from a firmware volume, so
# every DXE core built from source sets per-section attributes on these.
PROTECTED_MODULES = ("SplashPlatformDxe", "SplashDxe")
EFI_MEMORY_XP = 0x4000
EFI_MEMORY_RO = 0x20000


def check_image_protection(lines: list[str], modules: tuple[str, ...]) -> list[str]:
    """Each module's image is covered by the attribute ranges the DXE core
    logs right after loading it, code read-only, the rest not executable,
    and no range both writable and executable."""
    problems = []
    for module in modules:
        start = next((i for i, line in enumerate(lines) if re.search(loaded(module), line, re.I)),
                     None)
        if start is None:
            problems.append(f"image protection: {module} was not loaded")
            continue
        match = re.search(r"Loading driver at 0x([0-9a-f]+) ", lines[start], re.I)
        base = int(match.group(1), 16)
        size = None
        ranges = []
        for line in lines[start + 1:start + 40]:
            header = re.match(r"^\s+- 0x([0-9a-f]+) - 0x([0-9a-f]+)$", line, re.I)
            if header and int(header.group(1), 16) == base:
                size = int(header.group(2), 16)
                continue
            attributes = re.match(r"^SetUefiImageMemoryAttributes - 0x([0-9a-f]+) - "
                                  r"0x([0-9a-f]+) \(0x([0-9a-f]+)\)$", line, re.I)
            if attributes:
                ranges.append(tuple(int(v, 16) for v in attributes.groups()))
            elif size is not None and ranges:
                break
        if size is None or not ranges:
            problems.append(f"image protection: no attributes set on {module}'s image")
            continue
        covered = base
        for address, length, flags in sorted(ranges):
            if address != covered:
                problems.append(f"image protection: {module}: 0x{covered:x} to 0x{address:x} "
                                "left without attributes")
            if not flags & (EFI_MEMORY_XP | EFI_MEMORY_RO):
                problems.append(f"image protection: {module}: 0x{address:x} + 0x{length:x} is "
                                f"writable and executable (0x{flags:x})")
            covered = address + length
        if covered != base + size:
            problems.append(f"image protection: {module}: attributes end at 0x{covered:x}, the "
                            f"image at 0x{base + size:x}")
        if not any(flags & EFI_MEMORY_RO and not flags & EFI_MEMORY_XP for _, _, flags in ranges):
            problems.append(f"image protection: {module}: no read-only code range")
    return problems


def check_firmware_log(scenario: Scenario, log: Path, route: str = "source") -> list[str]:
    """The DXE core's log, in order; only a DEBUG image writes one."""
    try:
        lines = log.read_text(errors="replace").splitlines()
    except OSError:
        return [f"no firmware log at {log}"]
    problems = []
    for patterns in (scenario.firmware_expect, ROUTE_FIRMWARE_EXPECT.get(route, [])):
        problems += expect_in_order(lines, patterns, log)
    problems += check_image_protection(lines, PROTECTED_MODULES)
    for pattern in FIRMWARE_LOG_FORBID:
        regex = re.compile(pattern, re.I)
        for line in lines:
            if regex.search(line):
                problems.append(f"firmware log: unexpected line: {line.strip()}")
                break
    return problems


def expect_in_order(lines: list[str], patterns: list[str], log: Path) -> list[str]:
    problems = []
    position = 0
    for pattern in patterns:
        regex = re.compile(pattern, re.I)
        for index in range(position, len(lines)):
            if regex.search(lines[index]):
                position = index + 1
                break
        else:
            problems.append(f"firmware log: expected line not found (in order): {pattern}"
                            f" (see {log})")
    return problems


def run_integrated(scenario: Scenario, out: Path, harness: Path, driver: Path, accel: str,
                   firmware: Firmware) -> Outcome:
    """One scenario on an image with the driver built in: the store boot that
    writes the scenario's variables (if any), then the boot under test, with
    the harness as BDS's boot option."""
    label = f"{firmware.route}/{scenario.name}"
    folder = out / firmware.route / scenario.name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    vars_file = folder / "OVMF_VARS.fd"
    shutil.copyfile(firmware.vars, vars_file)
    problems: list[str] = []
    seconds = 0.0
    if scenario.variables:
        store = dataclasses.replace(
            scenario, name=f"{scenario.name}-store", steps=[], bench="",
            expect=[rf"^VAR {name} (set size=\d+ = EFI_SUCCESS|delete = )"
                    for name in scenario.variables],
            forbid=[], bgrt=None, linux_files=None)
        prepared = boot(store, folder / "store", harness, driver, accel, firmware=firmware,
                        vars_file=vars_file)
        (folder / "store" / "report.txt").write_text("\n".join(prepared.lines) + "\n")
        problems += [f"store boot: {p}" for p in prepared.problems + check_report(store, prepared)]
        seconds += prepared.seconds
        if problems:
            return Outcome(label, "failed", problems, [], seconds, folder)
    under_test = dataclasses.replace(scenario, variables={})
    extra = ["-chardev", f"file,id=firmwarelog,path={folder / 'firmware.log'}",
             "-device", f"isa-debugcon,iobase=0x{FIRMWARE_LOG_PORT:x},chardev=firmwarelog"]
    if scenario.bench:
        extra += ["-fw_cfg", f"name=opt/splashdxe/bench,string={scenario.bench}"]
    result = boot(under_test, folder, harness, driver, accel, firmware=firmware,
                  vars_file=vars_file, extra=extra)
    (folder / "report.txt").write_text("\n".join(result.lines) + "\n")
    seconds += result.seconds
    problems += result.problems + check_report(scenario, result)
    if firmware.from_source:
        problems += check_firmware_log(scenario, folder / "firmware.log", firmware.route)
    shot_problems, notes = check_screens(scenario, folder, result)
    problems += shot_problems
    return Outcome(label, "failed" if problems else "passed", problems, notes, seconds, folder)


def probe_accel(harness: Path, work: Path) -> str:
    """KVM when it really runs OVMF here, else TCG: /dev/kvm may exist and still fail."""
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return "tcg"
    folder = work / "kvm-probe"
    shutil.rmtree(folder, ignore_errors=True)
    esp = folder / "esp"
    (esp / "EFI" / "BOOT").mkdir(parents=True)
    shutil.copyfile(harness, esp / "EFI" / "BOOT" / "BOOTX64.EFI")
    vars_file = folder / "OVMF_VARS.fd"
    shutil.copyfile(OVMF_VARS, vars_file)
    report = folder / "report.txt"
    # Without a scenario file the harness reports that and exits at once. A
    # KVM that cannot run OVMF stops the machine with an internal error and
    # leaves QEMU waiting, so its log is watched rather than its exit.
    command = qemu_command("kvm", (1024, 768), vars_file, esp, report, None)
    log = folder / "qemu.log"
    with open(log, "wb") as output:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 30
    while process.poll() is None and time.monotonic() < deadline:
        if b"internal error" in log.read_bytes():
            break
        time.sleep(0.1)
    if process.poll() is None:
        process.kill()
    process.wait()
    ok = process.returncode == (0x11 << 1) | 1 and b"HARNESS start" in report.read_bytes()
    return "kvm" if ok else "tcg"


def find_driver() -> Path | None:
    for name in ("SplashDxe.efi", "SplashDxe"):
        path = REPO / "build" / "efi" / name
        if path.is_file():
            return path
    return None


def build(with_host: bool) -> None:
    def step(*command: str) -> None:
        print("+", " ".join(command), flush=True)
        subprocess.run(command, cwd=REPO, check=True, stdout=subprocess.DEVNULL)

    step("cmake", "--preset", "efi")
    step("cmake", "--build", "--preset", "efi", "-j8")
    if with_host:
        try:
            step("cmake", "--preset", "host")
            step("cmake", "--build", "--preset", "host", "-j8", "--target", "splash-preview",
                 "--target", "splashlogo")
        except subprocess.CalledProcessError:
            print("warning: splash-preview did not build; comparisons will be skipped",
                  flush=True)


def integrated_firmware(route: str) -> Firmware:
    """Builds (or finds in the cache) the image of a route with the bench module."""
    spec = importlib.util.spec_from_file_location("edk2_build", REPO / "firmware-tests" / "edk2"
                                                  / "build.py")
    builder = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(builder)
    folder = (builder.build_fast(bench=True) if route == "fast"
              else builder.build_source(bench=True, route=route))
    return Firmware(route, folder / "OVMF_CODE.fd", folder / "OVMF_VARS.fd",
                    ROUTE_MACHINES.get(route, HARNESS_FIRMWARE.machine))


# ------------------------------------------------ the hand-over to the OS ----
# The logo the driver drew, as Linux finds it: the harness plays the boot
# manager up to ready-to-boot, then starts Debian's kernel from the ESP (an
# EFI stub, as a boot option is started); an initramfs prints
# /sys/firmware/acpi/bgrt on the serial port and powers off.

LINUX_ESP_FILES: dict[str, Path] = {}  # ESP file name -> source, filled by prepare_linux


def prepare_linux(out: Path) -> None:
    kit = linux.prepare()
    initrd = linux.initramfs(kit, linux.bgrt_script(), out / "linux" / "initrd.img")
    options = out / "linux" / "linux.txt"
    options.write_text(linux.command_line(initrd="\\SPLASHFT\\INITRD.IMG") + "\n")
    LINUX_ESP_FILES.update({"LINUX.EFI": kit.kernel, "INITRD.IMG": initrd, "LINUX.TXT": options})
    print(f"linux: kernel {kit.version}, initramfs {initrd}", flush=True)


def copy_linux(folder: Path, files: dict[str, Path] | None = None) -> None:
    files = files or LINUX_ESP_FILES
    if not files:
        raise linux.LinuxError("the Linux kernel was not prepared")
    for name, source in files.items():
        shutil.copyfile(source, folder / name)


def os_handoff_scenarios(custom: bytes) -> list[Scenario]:
    firmware_bgrt = (r"^BGRT index=\d+ oem=.{{6}} version=1 status=1 type=0 x={} y={} image={}"
                     r" bpp=24")
    return [
        Scenario(
            "linux-bgrt-1920", (1920, 1080),
            ["showsplash", "shot:logo", "prompt", "readytoboot", "bgrt", "linux"],
            {"MorvexConfig": config_bytes()},
            expect=[drew(3, "768x256", 576, 284), r"^SIGNAL readytoboot done",
                    firmware_bgrt.format(576, 284, "768x256"), r"^BGRT count=1$",
                    r"^LINUX LoadImage = EFI_SUCCESS$"],
            compare="logo", bgrt="drawn",
            about="Linux after the boot (EDK II's boot-logo record): its BGRT holds the "
                  "built-in image 3 at 576,284, pixel for pixel as on the screen"),
        Scenario(
            "linux-bgrt-1024", (1024, 768),
            ["showsplash", "shot:logo", "readytoboot", "bgrt", "linux"],
            {},
            expect=[drew(1, "546x182", 239, 202), firmware_bgrt.format(239, 202, "546x182"),
                    r"^BGRT count=1$"],
            compare="logo", bgrt="drawn",
            about="the same at 1024 x 768: image 1 (rows padded in the BMP) at 239,202"),
        Scenario(
            "linux-bgrt-custom", (1920, 1080),
            ["showsplash", "shot:logo", "readytoboot", "bgrt", "linux"],
            {"SplashLogoPackage": custom},
            expect=[drew(1, "300x100", 810, 362), firmware_bgrt.format(810, 362, "300x100"),
                    r"^BGRT count=1$"],
            compare="logo", bgrt="drawn",
            about="a custom logo from SplashLogoPackage reaches Linux's BGRT like the "
                  "built-in one"),
        Scenario(
            "linux-bgrt-acpi", (2560, 1440),
            ["hidebootlogo2", "showsplash", "shot:logo", "readytoboot", "bgrt", "linux"],
            {},
            expect=[r"^BOOTLOGO2 uninstall = EFI_SUCCESS$", drew(4, "1024x341", 768, 380),
                    r"^BGRT index=\d+ oem=SPLASH version=1 status=1 type=0 x=768 y=380 "
                    r"image=1024x341 bpp=24", r"^BGRT count=1$"],
            compare="logo", bgrt="drawn",
            about="without EDK II's boot-logo record the driver installs its own BGRT at "
                  "ready-to-boot in place of the stock one (2560 x 1440, image 4)"),
        Scenario(
            "linux-bgrt-withdrawn", (1920, 1080),
            ["showsplash", "prepareconsole", "readytoboot", "bgrt", "linux"],
            {},
            expect=[drew(3, "768x256", 576, 284), r"^CALL PrepareConsole = EFI_SUCCESS$",
                    r"^BGRT index=\d+ oem=.{6} version=1 status=0 ", r"^BGRT count=1$"],
            compare=None, bgrt="withdrawn",
            about="PrepareConsole takes the screen to text mode: the firmware is told the "
                  "logo is gone, and Linux finds the BGRT's status 0"),
        Scenario(
            "bgrt-acpi-withdrawn", (1920, 1080),
            ["hidebootlogo2", "showsplash", "readytoboot", "bgrt", "prepareconsole", "bgrt"],
            {},
            expect=[r"^BOOTLOGO2 uninstall = EFI_SUCCESS$", drew(3, "768x256", 576, 284),
                    r"^BGRT index=\d+ oem=SPLASH version=1 status=1 type=0 x=576 y=284 ",
                    r"^BGRT count=1$", r"^CALL PrepareConsole = EFI_SUCCESS$",
                    r"^BGRT count=0$"],
            compare=None,
            about="the driver's own BGRT (record hidden) replaces the stock one and is "
                  "removed again when PrepareConsole takes the screen to text mode"),
    ]


def check_bgrt(scenario: Scenario, folder: Path, result: BootResult) -> tuple[list[str], list[str]]:
    """Compares the BGRT that Linux read with the logo on the screen."""
    serial = folder / "serial.log"
    text = serial.read_text(errors="replace") if serial.exists() else ""
    section = linux.serial_sections(text).get("bgrt")
    if section is None:
        return [f"Linux printed no BGRT section (see {serial})"], []
    fields, image, problems = linux.parse_bgrt(section)
    if fields.get("bgrt") == "absent":
        return [f"Linux found no BGRT (see {serial})"], []
    if image is not None:
        (folder / "bgrt.bmp").write_bytes(image)
    if scenario.bgrt == "withdrawn":
        if fields.get("status") != "0":
            problems.append(f"BGRT status {fields.get('status')}, expected 0 (no logo shown)")
        return problems, [f"Linux's BGRT: status {fields.get('status')}"]

    for key, wanted in (("version", "1"), ("status", "1"), ("type", "0")):
        if fields.get(key) != wanted:
            problems.append(f"BGRT {key} {fields.get(key)}, expected {wanted}")
    logo = logo_region(result.lines)
    if logo is None:
        return problems + ["no DrawImageId line to compare the BGRT with"], []
    offsets = (fields.get("xoffset"), fields.get("yoffset"))
    if offsets != (str(logo.x), str(logo.y)):
        problems.append(f"BGRT offsets {offsets[0]},{offsets[1]}, the logo was drawn at "
                        f"{logo.x},{logo.y}")
    if image is None:
        return problems + ["Linux's BGRT image did not come through"], []
    try:
        width, height, rgb = linux.bmp_decode(image)
    except ValueError as error:
        return problems + [f"BGRT image: {error}"], []
    png_write(folder / "bgrt.png", width, height, rgb)
    if (width, height) != (logo.width, logo.height):
        return problems + [f"BGRT image {width}x{height}, the logo drawn is "
                           f"{logo.width}x{logo.height}"], []
    shot = dict(result.shots).get("logo")
    if shot is None:
        return problems + ["no screenshot named logo to compare the BGRT image with"], []
    screen_width, _, screen = png_read(shot)
    differing = 0
    for row in range(height):
        start = ((logo.y + row) * screen_width + logo.x) * 3
        line = rgb[row * width * 3:(row + 1) * width * 3]
        if screen[start:start + width * 3] != line:
            differing += sum(line[i:i + 3] != screen[start + i:start + i + 3]
                             for i in range(0, width * 3, 3))
    if differing:
        problems.append(f"BGRT image: {differing} of {width * height} pixels differ from the "
                        f"screen at {logo.x},{logo.y} ({folder / 'bgrt.png'} vs {shot})")
    return problems, [f"Linux's BGRT: {width}x{height} at {logo.x},{logo.y}, "
                      f"matches the screen pixel for pixel" if not differing else
                      "Linux's BGRT compared"]


# --------------------------------------- from a picture to the machine ----
# What the guide (docs/custom-logo.md) tells a user, on real software: the
# picture packed with `splashlogo pack --efivarfs`, Linux booted on the
# machine writes it through efivarfs, the machine boots again with the same
# variable store and shows it (as `splashlogo show` renders it); Linux
# removes the variable the same way and the next boot shows the built-in logo.

EFIVARFS_SCENARIO = "efivarfs-logo"
LOGO_VARIABLE = "SplashLogoPackage-e5bbf7be-2417-499b-97db-39f4896391bc"
GUIDE_PICTURE = REPO / "tools" / "splashlogo" / "samples" / "gradient-shapes.png"


# The commands the guide gives, as a user's Debian has them (GNU coreutils
# and e2fsprogs, which busybox lacks or words differently): this machine's
# own programs with the libraries they load.
USER_PROGRAMS = ("cp", "rm", "ls", "cmp", "chattr", "lsattr")


def host_programs(names: tuple[str, ...]) -> dict[str, bytes]:
    files: dict[str, bytes] = {}
    for name in names:
        program = shutil.which(name, path="/usr/bin:/bin")
        if program is None:
            raise linux.LinuxError(f"{name} not found on this machine (Debian: coreutils, e2fsprogs)")
        files[f"/usr/bin/{name}"] = Path(program).read_bytes()
        ldd = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
        for line in ldd.splitlines():
            match = re.search(r"(\S+) => (\S+) \(", line) or re.search(r"^\s*(/\S+) \(", line)
            if not match:
                continue
            target = match.group(2) if match.lastindex == 2 else match.group(1)
            where = (f"/lib/x86_64-linux-gnu/{Path(target).name}" if match.lastindex == 2
                     else match.group(1))
            files[where] = Path(target).resolve().read_bytes()
    return files


def efivarfs_init(body: str) -> str:
    """An init that runs the body (shell, V = the variable's efivarfs file) in
    the section "efivarfs", each command shown with what it printed."""
    return (linux.INIT_PRELUDE +
            "chmod 755 /usr/bin/* /lib/x86_64-linux-gnu/* /lib64/*\n"
            "export PATH=/usr/bin:/bin LD_LIBRARY_PATH=/lib/x86_64-linux-gnu\n"
            # busybox's shell prefers its own applets: the programs by their path.
            "run() { p=$1; shift; echo \"# $p $*\"; /usr/bin/$p \"$@\" </dev/null 2>&1;"
            " echo \"status=$?\"; }\n"
            "cd /root\n" + linux.section_begin("efivarfs") +
            f"V=/sys/firmware/efi/efivars/{LOGO_VARIABLE}\n" + body +
            linux.section_end("efivarfs") + linux.POWEROFF)


INSTALL_BODY = """\
run cp too-big.efivar $V
run ls -l $V
run chattr -i $V
run rm $V
run cp logo.efivar $V
run cmp logo.efivar $V
run lsattr $V
"""

REMOVE_BODY = """\
run lsattr $V
run rm $V
run chattr -i $V
run rm $V
[ -e $V ] && echo "variable: still there" || echo "variable: gone"
"""


def linux_files(folder: Path, init: str, files: dict[str, bytes] | None = None) -> dict[str, Path]:
    kit = linux.prepare()
    files = {**host_programs(USER_PROGRAMS), **(files or {})}
    initrd = linux.initramfs(kit, init, folder / "initrd.img", files)
    options = folder / "linux.txt"
    options.write_text(linux.command_line(initrd="\\SPLASHFT\\INITRD.IMG") + "\n")
    return {"LINUX.EFI": kit.kernel, "INITRD.IMG": initrd, "LINUX.TXT": options}


def efivarfs_transcript(folder: Path) -> list[str]:
    serial = folder / "serial.log"
    text = serial.read_text(errors="replace") if serial.exists() else ""
    return linux.serial_sections(text).get("efivarfs", [])


def run_efivarfs(scenario: Scenario, out: Path, harness: Path, driver: Path,
                 accel: str) -> Outcome:
    folder = out / scenario.name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    started = time.monotonic()
    problems: list[str] = []
    notes: list[str] = []

    def finish() -> Outcome:
        status = "failed" if problems else "passed"
        return Outcome(scenario.name, status, problems, notes, time.monotonic() - started, folder)

    # The user's side: pack, check, preview.
    payload = folder / "logo.efivar"
    preview = folder / "show-1920x1080.png"
    for command in ([str(SPLASHLOGO), "pack", str(GUIDE_PICTURE), "-o", str(payload), "--efivarfs"],
                    [str(SPLASHLOGO), "check", str(payload)],
                    [str(SPLASHLOGO), "show", str(payload), "-o", str(preview)]):
        run = subprocess.run(command, capture_output=True, text=True)
        with (folder / "splashlogo.log").open("a") as log:
            log.write("$ " + " ".join(command) + "\n" + run.stdout + run.stderr)
        if run.returncode != 0:
            problems.append(f"{' '.join(command[1:3])} failed ({run.returncode}): "
                            f"{run.stderr.strip()[:300]}")
            return finish()
    content = payload.read_bytes()[4:]
    # Larger than OVMF lets one variable be.
    too_big = payload.read_bytes()[:4] + bytes(0x8400)
    store = folder / "OVMF_VARS.fd"

    boots = [
        ("install", ["showsplash", "readytoboot", "linux"],
         efivarfs_init(INSTALL_BODY),
         {"/root/logo.efivar": payload.read_bytes(), "/root/too-big.efivar": too_big},
         [r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS"],
         [r"# cp logo\.efivar \S+\nstatus=0\n", r"# cmp logo\.efivar \S+\nstatus=0\n"]),
        ("custom", ["showsplash", "shot:logo", "cmos", "readytoboot", "linux"],
         efivarfs_init(REMOVE_BODY), None,
         [rf"^DISPLAY AddPackages total={len(content) + 4} = EFI_SUCCESS", r"^CMOS 0x6A = 0x1$"],
         [r"# chattr -i \S+\nstatus=0\n# rm \S+\nstatus=0\nvariable: gone"]),
        ("built-in", ["showsplash", "shot:logo", "cmos"], None, None,
         [r"^DISPLAY AddPackages total=33142 = EFI_SUCCESS", drew(3, "768x256", 576, 284),
          r"^CMOS 0x6A = 0x0$"], []),
    ]
    transcripts = []
    for name, steps, init, files, expect, said in boots:
        sub = folder / name
        sub.mkdir()
        boot_scenario = Scenario(
            f"{scenario.name}/{name}", (1920, 1080), steps, {}, cmos6a=0x00, expect=expect,
            store=store, linux_files=linux_files(sub, init, files) if init else None)
        result = boot(boot_scenario, sub, harness, driver, accel)
        (sub / "report.txt").write_text("\n".join(result.lines) + "\n")
        problems.extend(f"{name}: {p}" for p in result.problems + check_report(boot_scenario, result))
        if init:
            transcript = efivarfs_transcript(sub)
            transcripts += [f"# boot {name}"] + transcript
            text = "\n".join(transcript) + "\n"
            for pattern in said:
                if not re.search(pattern, text):
                    problems.append(f"{name}: Linux did not say {pattern!r} (see {sub / 'serial.log'})")
        shot = dict(result.shots).get("logo")
        if name == "custom" and shot is not None and not result.problems:
            width, height, ovmf = png_read(shot)
            _, _, shown = png_read(preview)
            diff = sub / "logo-diff.png"
            count, details = compare_and_mark(width, height, ovmf, shown,
                                              [Region("screen", 0, 0, width, height)], diff)
            if count:
                problems.append(f"custom: the screen differs from splashlogo show in {count} "
                                f"pixels ({shot} vs {preview}, {diff})")
            else:
                notes.append(f"custom: the screen equals splashlogo show's {preview.name}")
        if problems:
            break
    (folder / "linux-transcript.txt").write_text("\n".join(transcripts) + "\n")
    notes.append(f"what Linux said: {folder / 'linux-transcript.txt'}")
    return finish()


def efivarfs_scenarios() -> list[Scenario]:
    return [Scenario(
        EFIVARFS_SCENARIO, (1920, 1080), [], runner=run_efivarfs,
        about="the guide end to end: splashlogo pack --efivarfs, Linux writes the variable, "
              "the next boot shows it as splashlogo show does, Linux removes it, the built-in "
              "logo is back")]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", type=Path, default=DEFAULT_OUT,
                        help="folder for reports and screenshots (default build/firmware-tests)")
    parser.add_argument("--only", action="append", default=[], metavar="NAME",
                        help="run only this scenario (repeatable)")
    parser.add_argument("--smoke", action="store_true", help="run the quick subset only")
    parser.add_argument("--list", action="store_true", help="list the scenarios and exit")
    parser.add_argument("--jobs", type=int, default=max(1, min(8, len(os.sched_getaffinity(0)) - 1)),
                        help="scenarios booted at once (one QEMU each)")
    parser.add_argument("--accel", choices=("auto", "kvm", "tcg"), default="auto")
    parser.add_argument("--firmware", action="append", choices=ROUTES, default=[],
                        help="harness: Debian's OVMF, the driver loaded by the harness; source: "
                             "OVMF built from edk2 source with SplashPkg; source-smm: the same "
                             "with Secure Boot and SMM; source-nx: the same with strict memory "
                             "protection; fast: Debian's OVMF with SplashPkg's modules inserted "
                             "(repeatable; default: all)")
    parser.add_argument("--no-build", action="store_true",
                        help="no cmake build (the OVMF images are still made when missing)")
    parser.add_argument("--no-sim", action="store_true", help="skip the simulator comparison")
    parser.add_argument("--main", type=Path, metavar="OUTDIR",
                        help="boot the OVMF built from source with SplashPkg at 1920 x 1080 and "
                             "write the screenshots to OUTDIR")
    parser.add_argument("--logo", type=Path, metavar="FILE",
                        help="boot once with FILE (raw or efivarfs form, as splashlogo pack "
                             "writes it) as SplashLogoPackage and take screenshots")
    parser.add_argument("--vars", type=Path, metavar="FILE",
                        help="boot once with this OVMF variable store (a copy: FILE is left as "
                             "it is), e.g. one a Linux guest wrote the variable into")
    parser.add_argument("--resolution", default="1920x1080", metavar="WxH",
                        help="screen for --logo, --vars and --measure (default 1920x1080)")
    parser.add_argument("--measure", choices=("timing",),
                        help="a measurement instead of the scenarios: timing boots the "
                             "integrated image (--firmware, default source) --boots times and "
                             "prints its spans and ratios")
    parser.add_argument("--boots", type=int, default=5, metavar="N",
                        help="boots of the measurement (default 5)")
    args = parser.parse_args()

    global SIMULATOR_WANTED
    SIMULATOR_WANTED = not args.no_sim

    marker = stock_marker()
    table = scenarios(marker)
    integrated = integrated_scenarios(marker)
    if args.list:
        for scenario in table:
            print(f"{scenario.name:18} {scenario.about}")
        for scenario in integrated:
            print(f"{scenario.name:18} (integrated images) {scenario.about}")
        return 0
    routes = [r for r in ROUTES if r in args.firmware] if args.firmware else list(ROUTES)

    for tool in (QEMU,):
        if shutil.which(tool) is None:
            print(f"error: {tool} not found (Debian package qemu-system-x86)", file=sys.stderr)
            return 2
    for firmware in (OVMF_CODE, OVMF_VARS):
        if not firmware.is_file():
            print(f"error: {firmware} not found (Debian package ovmf)", file=sys.stderr)
            return 2

    if not args.no_build:
        try:
            build(with_host=not args.no_sim)
        except subprocess.CalledProcessError as error:
            print(f"error: build failed: {error}", file=sys.stderr)
            return 2
    harness = REPO / "build" / "efi" / "BOOTX64.efi"
    driver = find_driver()
    if not harness.is_file() or driver is None:
        print("error: build/efi/BOOTX64.efi or build/efi/SplashDxe.efi missing "
              "(cmake --preset efi && cmake --build --preset efi)", file=sys.stderr)
        return 2

    firmwares = {"harness": HARNESS_FIRMWARE}
    if args.measure is not None:
        images = [r for r in routes if r != "harness"] if args.firmware else ["source"]
        if not images:
            print("error: --measure boots an integrated image, not the harness route",
                  file=sys.stderr)
            return 2
    elif args.main is not None:
        images = ["source"]
    elif args.logo is not None or args.vars is not None:
        images = []  # a user's boot goes the harness route
    else:
        images = [r for r in routes if r != "harness"]
    for route in images:
        try:
            firmwares[route] = integrated_firmware(route)
        except (subprocess.CalledProcessError, SystemExit, OSError) as error:
            print(f"error: the {route} image did not build: {error}", file=sys.stderr)
            return 2

    out = args.out.resolve()
    out.mkdir(parents=True, exist_ok=True)
    accel = probe_accel(harness, out) if args.accel == "auto" else args.accel
    print(f"accelerator: {accel}; driver: {driver.relative_to(REPO)}; "
          f"stock marker: {'found' if marker else 'not found'}; "
          f"firmware: {', '.join(images if args.measure is not None else routes if args.main is None else ['source'])}", flush=True)

    if args.measure is not None:
        size = parse_resolution(args.resolution)
        if size is None or args.boots < 1:
            print("error: --measure wants --resolution WxH and --boots of at least 1",
                  file=sys.stderr)
            return 2
        return measure_timing(max(1, args.boots), size, out, harness, driver, accel,
                              [firmwares[r] for r in images])
    if args.main is not None:
        return main_job(args.main.resolve(), out, harness, driver, accel, firmwares["source"])
    if args.logo is not None or args.vars is not None:
        return user_boot(args.logo, args.vars, args.resolution, out, harness, driver, accel)

    runs: list[tuple[Scenario, Firmware]] = []
    known = {s.name for s in table} | {s.name for s in integrated}
    unknown = set(args.only) - known
    if unknown:
        print(f"error: unknown scenario(s): {', '.join(sorted(unknown))} (see --list)",
              file=sys.stderr)
        return 2

    def chosen(scenario: Scenario) -> bool:
        if args.only:
            return scenario.name in args.only
        return scenario.smoke or not args.smoke

    if "harness" in routes:
        selected = [s for s in table if chosen(s)]
        # A scenario compared with a reference's front page brings the reference,
        # first, so that its screenshot is ready when the others want it.
        wanted = {s.frontpage_reference for s in selected} - {None}
        selected = ([s for s in table if s.name in wanted]
                    + [s for s in selected if s.name not in wanted])
        for name in wanted:
            FRONT_PAGES[name] = concurrent.futures.Future()
        runs += [(s, HARNESS_FIRMWARE) for s in selected]
    for route in routes:
        if route != "harness":
            runs += [(s, firmwares[route]) for s in integrated if chosen(s)]

    if any(s.bgrt is not None or s.name == EFIVARFS_SCENARIO for s, _ in runs):
        try:
            prepare_linux(out)
        except (linux.LinuxError, OSError, subprocess.CalledProcessError) as error:
            print(f"error: the Linux kernel for the BGRT scenarios: {error}", file=sys.stderr)
            return 2

    started = time.monotonic()
    outcomes: list[Outcome] = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {pool.submit(run_scenario, s, out, harness, driver, accel, f): (s, f)
                   for s, f in runs}
        for future in concurrent.futures.as_completed(futures):
            try:
                outcome = future.result()
            except Exception as error:  # a runner fault fails its scenario, not the run
                scenario, firmware = futures[future]
                outcome = Outcome(f"{firmware.route}/{scenario.name}", "failed",
                                  [f"runner error: {error!r}"], [], 0.0, out / scenario.name)
            outcomes.append(outcome)
            print(f"[{outcome.status.upper():7}] {outcome.name} ({outcome.seconds:.1f} s)"
                  f" -> {outcome.folder}", flush=True)
            for problem in outcome.problems:
                print(f"    FAIL {problem}")
            for note in outcome.notes:
                print(f"    {note}")
    passed = sum(o.status == "passed" for o in outcomes)
    failed = sum(o.status == "failed" for o in outcomes)
    skipped = sum(o.status == "skipped" for o in outcomes)
    print(f"firmware bench: {len(outcomes)} scenarios in {time.monotonic() - started:.1f} s,"
          f" {skipped} skipped")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


def parse_resolution(text: str) -> tuple[int, int] | None:
    match = re.fullmatch(r"(\d+)[xX](\d+)", text)
    if not match or not all(0 < int(v) <= 8192 for v in match.groups()):
        return None
    return int(match.group(1)), int(match.group(2))


def measure_timing(boots: int, size: tuple[int, int], out: Path, harness: Path, driver: Path,
                   accel: str, firmwares: list[Firmware]) -> int:
    """The timing bench: boots of an integrated image with the bench module's
    timing points, one after the other (parallel QEMUs would share the host's
    cores); prints min / median / max per span and the ratios within a boot."""
    scenario = Scenario(
        "timing", size, ["protocols"], {"MorvexConfig": config_bytes()},
        integrated=True, bench="timing", compare=None,
        expect=[r"^BENCH ShowSplash wrapped for the timing$", r"^PLATFORM ShowSplash = ",
                r"^TIMING end$", r"^HARNESS end"],
        forbid=[r"^TIMING (no peer|marker|peer GetImageEx)"],
        about="the timing bench's boot")
    status = 0
    for firmware in firmwares:
        collected: list[timing.Boot] = []
        for index in range(boots):
            one = dataclasses.replace(scenario, name=f"timing-{size[0]}x{size[1]}-{index + 1}")
            outcome = run_integrated(one, out, harness, driver, accel, firmware)
            report = outcome.folder / "report.txt"
            lines = report.read_text().splitlines() if report.exists() else []
            try:
                if outcome.status != "passed":
                    raise timing.TimingError("; ".join(outcome.problems))
                collected.append(timing.parse(lines))
            except timing.TimingError as error:
                print(f"{firmware.route}: boot {index + 1} failed: {error} "
                      f"({outcome.folder})", file=sys.stderr)
                status = 1
        if not collected:
            continue
        rates = sorted(boot.tsc_hz for boot in collected)
        print(f"timing: {len(collected)} boots of {firmware.route} at {size[0]} x {size[1]} "
              f"({accel}), TSC {rates[len(rates) // 2] / 1e9:.3f} GHz by the PM timer, "
              f"logo {collected[0].logo}")
        for line in timing.table(collected):
            print(f"  {line}")
        summary = out / firmware.route / f"timing-{size[0]}x{size[1]}.json"
        summary.write_text(json.dumps([dataclasses.asdict(boot) for boot in collected], indent=1)
                           + "\n")
        print(f"  per boot: {summary}")
    return status


def user_boot(logo: Path | None, store: Path | None, resolution: str, out: Path, harness: Path,
              driver: Path, accel: str) -> int:
    """One boot with a user's payload or variable store: the logo, then the prompt."""
    size = parse_resolution(resolution)
    if size is None:
        print(f"error: --resolution wants WxH such as 1920x1080, not {resolution!r}",
              file=sys.stderr)
        return 2
    variables: dict[str, bytes | None] = {"MorvexConfig": config_bytes()}
    folder = out / "user-boot"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    if logo is not None:
        try:
            content = logo.read_bytes()
        except OSError as error:
            print(f"error: --logo {logo}: {error.strerror}", file=sys.stderr)
            return 2
        if content.startswith((b"\x89PNG", b"GIF8", b"\xff\xd8\xff", b"BM")):
            print(f"error: --logo {logo} is a picture, not a payload: pack it first "
                  f"(build/bin/splashlogo pack {logo} -o logo.bin)", file=sys.stderr)
            return 2
        # The efivarfs form: attributes first, the package header four bytes on.
        if len(content) > 8 and content[1:4] == b"\0\0\0" and content[7] == 0x06:
            content = content[4:]
        variables["SplashLogoPackage"] = content
    copy = None
    if store is not None:
        if not store.is_file():
            print(f"error: --vars {store}: no such file", file=sys.stderr)
            return 2
        copy = folder / "OVMF_VARS.fd"
        shutil.copyfile(store, copy)
    scenario = Scenario(
        "user-boot", size, ["showsplash", "shot:logo", "cmos", "prompt", "shot:prompt"],
        variables, expect=[r"^CALL ShowSplash = EFI_SUCCESS$"], store=copy,
        # The simulator knows only the variables given here, not a store's.
        compare="full" if store is None else None)
    outcome = run_scenario(scenario, out, harness, driver, accel)
    for problem in outcome.problems:
        print(f"FAIL {problem}")
    for note in outcome.notes:
        print(note)
    report = outcome.folder / "report.txt"
    for line in report.read_text().splitlines() if report.exists() else []:
        if re.match(r"^(DISPLAY (AddPackages|DrawImageId)|CMOS 0x6A =)", line):
            print(f"  {line}")
    print(f"report: {report}")
    print(f"user boot: {outcome.status}")
    return 0 if outcome.status == "passed" else 1


def main_job(target: Path, out: Path, harness: Path, driver: Path, accel: str,
             firmware: Firmware) -> int:
    """The headline boot: OVMF built from source with SplashPkg, 1920 x 1080; BDS
    launches the splash. Shots: logo, logo and prompt, after BDS's ready-to-boot."""
    scenario = Scenario(
        "main-1920", (1920, 1080), ["protocols"], {"MorvexConfig": config_bytes()},
        integrated=True, bench="shot-logo shot-prompt shot-cleared",
        sim_steps=["showsplash", "shot:logo", "prompt", "shot:prompt", "readytoboot",
                   "shot:cleared"],
        expect=[r"^PLATFORM ShowSplash = EFI_SUCCESS$", r"^SHOT 66 taken$", r"^SHOT 67 taken$"],
        firmware_expect=[loaded("SplashDxe"), installed("BDDD18D7-E4E5-40C2-BDF4-E625F33FE1ED")])
    outcome = run_scenario(scenario, out, harness, driver, accel, firmware)
    target.mkdir(parents=True, exist_ok=True)
    written = []
    for name in ("logo", "prompt", "cleared"):
        source = outcome.folder / f"{name}.png"
        if source.exists():
            destination = target / f"ovmf-1920x1080-{name}.png"
            shutil.copyfile(source, destination)
            written.append(destination)
    log = outcome.folder / "firmware.log"
    dispatch = [line.strip() for line in log.read_text(errors="replace").splitlines()
                if re.search(r"Splash\w*\.efi", line)] if log.exists() else []
    for line in dispatch:
        print(f"DXE core: {line}")
    for problem in outcome.problems:
        print(f"FAIL {problem}")
    for note in outcome.notes:
        print(note)
    print(f"report: {outcome.folder / 'report.txt'}")
    print(f"DXE core log: {log}")
    for path in written:
        print(path)
    return 0 if outcome.status == "passed" and len(written) == 3 else 1


if __name__ == "__main__":
    sys.exit(main())
