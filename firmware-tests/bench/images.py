"""Pictures: PPM and PNG files, pixel-for-pixel comparison of two screens in
given regions, and the difference picture written where they differ."""

from __future__ import annotations

import dataclasses
import struct
import zlib
from pathlib import Path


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

