"""Variable contents the scenarios store: our own GIF test card, image
packages around it, MorvexConfig and TBQ bytes, and the driver's stock
marker read from its source."""

from __future__ import annotations

import re
import shutil
import struct
import subprocess
import tempfile
from pathlib import Path

from .places import REPO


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


def composed_logo_gif() -> bytes:
    """A 260 x 90 frame at (30, 20) of a 320 x 130 logical screen whose
    background index is yellow, with magenta marked transparent: on the
    splash, black around the frame and in its transparent rings."""
    palette = [(255, 0, 255), (255, 255, 255), (220, 40, 40), (40, 200, 60),
               (40, 80, 230), (250, 210, 30), (30, 200, 210), (200, 60, 200)]
    screen_width, screen_height, left, top, width, height = 320, 130, 30, 20, 260, 90
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            ring = ((x - 130) ** 2 + (y - 45) ** 2) // 300
            pixels.append(0 if ring % 3 == 0 else 1 + (x // 40) % 7)
    table = b"".join(bytes(c) for c in palette)
    out = b"GIF89a" + struct.pack("<HHBBB", screen_width, screen_height, 0x82, 5, 0) + table
    out += b"\x21\xf9\x04\x01\x00\x00\x00\x00"  # transparent colour 0
    out += b"\x2c" + struct.pack("<HHHHB", left, top, width, height, 0)
    return out + lzw_encode(bytes(pixels), 3) + b"\x3b"


def der_element(data: bytes, at: int) -> tuple[int, int, int]:
    """(tag, start of contents, end) of the DER element at `at`."""
    tag, length, at = data[at], data[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        length, at = int.from_bytes(data[at:at + count], "big"), at + count
    return tag, at, at + length


def authenticated_write(name: str, guid: bytes, attributes: int, content: bytes,
                        keys: Path) -> bytes | None:
    """SetVariable data for a time-based authenticated variable: the
    authentication descriptor (timestamp, PKCS#7 signature of a throwaway
    self-signed key made with openssl) and the content; None without openssl."""
    openssl = shutil.which("openssl")
    if openssl is None:
        return None
    keys.mkdir(parents=True, exist_ok=True)
    key, cert = keys / "lock.key", keys / "lock.pem"
    quiet = {"check": True, "capture_output": True}
    if not (key.exists() and cert.exists()):
        subprocess.run([openssl, "req", "-new", "-x509", "-newkey", "rsa:2048", "-nodes",
                        "-subj", "/CN=SplashDxe bench lock/", "-days", "3650",
                        "-keyout", str(key), "-out", str(cert)], **quiet)
    timestamp = struct.pack("<HBBBBBBIhBB", 2027, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0)
    signed = (name.encode("utf-16-le") + guid + struct.pack("<I", attributes) + timestamp
              + content)
    with tempfile.TemporaryDirectory() as work:
        (Path(work) / "tbs").write_bytes(signed)
        subprocess.run([openssl, "smime", "-sign", "-binary", "-noattr", "-md", "sha256",
                        "-in", str(Path(work) / "tbs"), "-signer", str(cert), "-inkey", str(key),
                        "-outform", "DER", "-out", str(Path(work) / "p7")], **quiet)
        info = (Path(work) / "p7").read_bytes()
    # EDK II takes the SignedData itself, not the ContentInfo around it.
    _, body, _ = der_element(info, 0)
    _, _, oid_end = der_element(info, body)
    _, explicit, _ = der_element(info, oid_end)
    _, _, signed_end = der_element(info, explicit)
    signed_data = info[explicit:signed_end]
    pkcs7_guid = struct.pack("<IHH", 0x4AAFD29D, 0x68DF, 0x49EE) + bytes.fromhex("8aa9347d375665a7")
    certificate = struct.pack("<IHH", 24 + len(signed_data), 0x0200, 0x0EF1) + pkcs7_guid
    return timestamp + certificate + signed_data + content


LOGO_VARIABLE_GUID = struct.pack("<IHH", 0xE5BBF7BE, 0x2417, 0x499B) + bytes.fromhex("97db39f4896391bc")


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

