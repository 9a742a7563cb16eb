"""Hostile "SplashLogoPackage" contents for the thin-platform scenarios.

Each entry is a content that EDK II's HII database or its setup application
cannot survive when a naive platform hands it over unchecked: a walk that
never ends, a half-registered list, a setup entry of the attacker's, or a
read outside the package. The driver must refuse every one before it reaches
the platform; the bench then checks on OVMF that the boot completes, the
built-in logo is shown, the HII database gained nothing but the built-in
image package and the setup front page is unchanged.

Contents are read from the test corpus (tests/corpus/package/) where it holds
the same case, and built here otherwise.
"""

from __future__ import annotations

import dataclasses
import struct
from pathlib import Path
from typing import Callable

CORPUS = Path(__file__).resolve().parent.parent / "tests" / "corpus" / "package"

# HII package types.
FORMS, STRINGS, FONTS, IMAGES = 0x02, 0x04, 0x05, 0x06
# The formset class that OVMF's front page lists (EDK II's front-page GUID).
FRONT_PAGE_CLASS = struct.pack("<IHH8B", 0xE58809F8, 0xFBC1, 0x48E2,
                               0x88, 0x3A, 0xA3, 0x0F, 0xDC, 0x4B, 0x44, 0x1E)
SPOOF_FORMSET = struct.pack("<IHH8B", 0x5EAF00D5, 0x1234, 0x4321,
                            1, 2, 3, 4, 5, 6, 7, 8)


def package(kind: int, body: bytes, length: int | None = None) -> bytes:
    """An HII package: header (24-bit length, type) and body."""
    size = 4 + len(body) if length is None else length
    return struct.pack("<I", (size & 0xFFFFFF) | (kind << 24)) + body


def ucs2(text: str) -> bytes:
    return text.encode("utf-16-le") + b"\0\0"


def string_package(blocks: bytes, language: bytes = b"en-US") -> bytes:
    """String package for one language; string 1 names the language."""
    header_size = 4 + 4 + 4 + 32 + 2 + len(language) + 1
    body = struct.pack("<II", header_size, header_size) + bytes(32)
    body += struct.pack("<H", 1) + language + b"\0" + blocks
    return package(STRINGS, body)


def ucs2_strings(*texts: str) -> bytes:
    """SIBT_STRING_UCS2 blocks, then SIBT_END."""
    return b"".join(b"\x14" + ucs2(t) for t in texts) + b"\0"


def spoof_forms(first_opcode: bytes | None = None) -> bytes:
    """A forms package whose formset carries the front-page class: OVMF's
    front page lists it with string 2 as its title."""
    formset = (b"\x0e" + bytes([0x80 | 39]) + SPOOF_FORMSET + struct.pack("<HHB", 2, 3, 1)
               + FRONT_PAGE_CLASS)
    form = b"\x01" + bytes([0x80 | 6]) + struct.pack("<HH", 1, 2)
    end = b"\x29\x02"
    ops = formset + form + end + end
    if first_opcode is not None:
        ops = first_opcode + ops
    return package(FORMS, ops)


def spoof_strings() -> bytes:
    return string_package(ucs2_strings("English", "Recovery Console", "Press Enter"))


def font_package(glyph_blocks: bytes, family: str = "Morvex Sans") -> bytes:
    """Font package with an 8 x 19 cell; the glyph blocks follow the header."""
    name = ucs2(family)
    header_size = 4 + 4 + 4 + 10 + 4 + len(name)
    cell = struct.pack("<HHhhh", 8, 19, 0, 0, 8)
    body = struct.pack("<II", header_size, header_size) + cell + struct.pack("<I", 0) + name
    return package(FONTS, body + glyph_blocks)


def one_glyph() -> bytes:
    """GIBT_GLYPH for character 1: its cell, 19 bitmap rows; then GIBT_END."""
    return b"\x10" + struct.pack("<HHhhh", 8, 19, 0, 0, 8) + bytes(range(19)) + b"\0"


def image_package(blocks: bytes, info: int = 12, palette: int = 0,
                  tail: bytes = b"", length: int | None = None) -> bytes:
    """Image package: header (image and palette offsets), blocks, palette."""
    body = struct.pack("<II", info, palette) + blocks + tail
    return package(IMAGES, body, length)


def gif_block(gif: bytes) -> bytes:
    return b"\x18" + struct.pack("<I", len(gif)) + gif


def tiny_gif() -> bytes:
    """A 1 x 1 GIF89a: a two-colour table, one image, one pixel."""
    return (b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
            + b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00\x3b")


def palette_info(*palettes: bytes, sizes: list[int] | None = None) -> bytes:
    """Palette information: count, then each palette's size and entries."""
    out = struct.pack("<H", len(palettes))
    for index, entries in enumerate(palettes):
        size = len(entries) + 2 if sizes is None else sizes[index]
        out += struct.pack("<H", size) + entries
    return out


def bitmap8(width: int, height: int, value: int, palette_index: int = 1) -> bytes:
    """IIBT_IMAGE_8BIT: palette index, width, height, one byte a pixel."""
    return (b"\x14" + bytes([palette_index]) + struct.pack("<HH", width, height)
            + bytes([value]) * (width * height))


def corpus_or(name: str, build: Callable[[], bytes]) -> Callable[[], bytes]:
    """The corpus file when it exists (one source for both benches), else ours."""
    def content() -> bytes:
        path = CORPUS / name
        return path.read_bytes() if path.is_file() else build()
    return content


@dataclasses.dataclass
class Hostile:
    name: str
    content: Callable[[], bytes]
    about: str


# One row per class of fault seen with a thin platform on OVMF.
HOSTILE = [
    Hostile("string-unknown-block",
            lambda: string_package(b"\x01\x00\x00\x00"),
            "string package whose first block has an unknown type: the string walk "
            "never moves"),
    Hostile("string-ext-zero",
            lambda: string_package(b"\x30\x01\x00" + ucs2_strings("x")),
            "string package with an extended block of length 0"),
    Hostile("font-unknown-glyph",
            lambda: font_package(b"\x05\x00\x00\x00\x00"),
            "font package whose glyph block has an unknown type"),
    Hostile("image-duplicate-self",
            lambda: image_package(b"\x20\x01\x00\x00"),
            "image 1 duplicates itself: GetImage follows it for ever"),
    Hostile("image-duplicate-mutual",
            lambda: image_package(b"\x20\x02\x00\x20\x01\x00\x00"),
            "images 1 and 2 duplicate each other"),
    Hostile("image-duplicate-unknown",
            lambda: image_package(b"\x20\x03\x00\x07\x00\x00\x00\x00"),
            "image 1 duplicates image 3, and the walk to it meets a block of unknown type"),
    Hostile("forms-spoof",
            lambda: spoof_forms() + spoof_strings(),
            "forms and strings: an entry of the attacker's on the setup front page"),
    Hostile("forms-zero-opcode",
            lambda: spoof_forms(first_opcode=b"\x01\x00") + spoof_strings(),
            "forms package whose first opcode has length 0: setup loops for ever"),
    Hostile("font-package",
            lambda: font_package(one_glyph()),
            "a well-formed font package: a font added to the firmware's font list"),
    Hostile("forms-then-two-images",
            lambda: (spoof_forms() + spoof_strings() + image_package(gif_block(tiny_gif()) + b"\0")
                     + image_package(gif_block(tiny_gif()) + b"\0")),
            "forms, strings and two image packages: the second image package fails "
            "the list after the forms were kept"),
    Hostile("palette-size-disagrees",
            lambda: image_package(gif_block(tiny_gif()) + b"\0", palette=12 + 5 + len(tiny_gif()) + 1,
                                  tail=palette_info(b"\0\0\0\xff\xff\xff", sizes=[0xFFF0])),
            "palette whose size field disagrees with the package"),
    Hostile("bitmap8-no-palette",
            lambda: image_package(bitmap8(4, 2, 1) + b"\0"),
            "8-bit image block in a package without a palette"),
    Hostile("palette-index-past",
            lambda: image_package(bitmap8(4, 2, 200) + b"\0", palette=12 + 6 + 8 + 1,
                                  tail=palette_info(b"\0\0\0\xff\xff\xff")),
            "8-bit image whose indices lie past its two-entry palette"),
    Hostile("image-info-at-end",
            lambda: image_package(gif_block(tiny_gif()) + b"\0" + bytes(20 * 1024),
                                  info=12 + 5 + len(tiny_gif()) + 1 + 20 * 1024),
            "image information at the end of a 20 KB package: the database copies 20 KB "
            "from past it"),
    Hostile("bitmap24-short",
            lambda: image_package(b"\x16" + struct.pack("<HH", 1024, 768) + bytes(1000)),
            "24-bit image block of 1024 x 768 carried in about 1 KB"),
    Hostile("package-length-zero",
            lambda: image_package(gif_block(tiny_gif()) + b"\0", length=0),
            "package whose Length is 0"),
    Hostile("package-length-huge",
            lambda: image_package(gif_block(tiny_gif()) + b"\0", length=0xFFFFF0),
            "package whose Length lies far beyond the content"),
]
