"""Hostile "SplashLogoPackage" contents for the thin-platform scenarios.

Each entry is a content that EDK II's HII database or its setup application
cannot survive when a naive platform hands it over unchecked: a walk that
never ends, a half-registered list, a setup entry of the attacker's, or a
read outside the package. The driver must refuse every one before it reaches
the platform; the bench then checks on OVMF that the boot completes, the
built-in logo is shown, the HII database gained nothing but the built-in
image package and the setup front page is unchanged.

Contents come from the test corpus (tests/corpus/package/, written by
tests/corpus/make.py) where it holds one that OVMF fails on, and are built
here otherwise.
"""

from __future__ import annotations

import dataclasses
import struct
import sys
from pathlib import Path
from typing import Callable

CORPUS_DIR = Path(__file__).resolve().parent.parent.parent / "tests" / "corpus"
CORPUS = CORPUS_DIR / "package"
sys.path.insert(0, str(CORPUS_DIR))
import make  # noqa: E402  (the corpus writer's package builders)

# The formset class that OVMF's front page lists (EDK II's front-page GUID).
FRONT_PAGE_CLASS = struct.pack("<IHH8B", 0xE58809F8, 0xFBC1, 0x48E2,
                               0x88, 0x3A, 0xA3, 0x0F, 0xDC, 0x4B, 0x44, 0x1E)
SPOOF_FORMSET = struct.pack("<IHH8B", 0x5EAF00D5, 0x1234, 0x4321,
                            1, 2, 3, 4, 5, 6, 7, 8)


def spoof_forms(first_opcode: bytes = b"") -> bytes:
    """A forms package whose form set carries the front-page class: OVMF's
    front page lists it with string 2 as its title."""
    form_set = make.ifr(0x0E, SPOOF_FORMSET + struct.pack("<HHB", 2, 3, 1) + FRONT_PAGE_CLASS,
                        scope=True)
    form = make.ifr(0x01, struct.pack("<HH", 1, 2), scope=True)
    end = make.ifr(0x29, b"")
    return make.forms_package([first_opcode, form_set, form, end, end])


def spoof_strings() -> bytes:
    """String 1 names the language; 2 and 3 are the entry's title and help."""
    return make.string_package([make.ucs2_string_block(text) for text in
                                ("English", "Recovery Console", "Press Enter")] + [b"\0"])


def corpus(name: str) -> Callable[[], bytes]:
    """A file of the test corpus: the host tests and this bench share it."""
    def content() -> bytes:
        path = CORPUS / name
        if not path.is_file():
            raise FileNotFoundError(f"{path} missing (python3 tests/corpus/make.py writes it)")
        return path.read_bytes()
    return content


@dataclasses.dataclass
class Hostile:
    name: str
    content: Callable[[], bytes]
    about: str


# One row per class of fault seen with a thin platform on OVMF. The corpus
# holds most; built here are the contents whose corpus form OVMF survives: a
# duplicate that names the unknown block itself gets that block back instead
# of a walk past it, a form set whose class is not the front page's is not
# listed there, and a zero-length form-set opcode reads as an empty form set.
HOSTILE = [
    Hostile("string-unknown-block", corpus("string-package-unknown-first-block.bin"),
            "string package whose first block has an unknown type: the string walk "
            "never moves"),
    Hostile("string-ext-zero", corpus("string-package-ext-block-length-zero.bin"),
            "string package with an extended block of length 0"),
    Hostile("font-unknown-glyph", corpus("font-package-unknown-glyph-block.bin"),
            "font package whose glyph block has an unknown type"),
    Hostile("image-duplicate-self", corpus("duplicate-of-itself.bin"),
            "image 1 duplicates itself: GetImage follows it for ever"),
    Hostile("image-duplicate-mutual", corpus("duplicate-loop.bin"),
            "images 1 and 2 duplicate each other"),
    Hostile("image-duplicate-unknown",
            lambda: make.image_package([b"\x20\x03\x00", b"\x7e", b"\x00"]),
            "image 1 duplicates image 3, and the walk to it meets a block of unknown type"),
    Hostile("forms-spoof", lambda: spoof_forms() + spoof_strings(),
            "forms and strings: an entry of the attacker's on the setup front page"),
    Hostile("forms-zero-opcode",
            lambda: spoof_forms(first_opcode=b"\x01\x00") + spoof_strings(),
            "forms package whose first opcode has length 0: setup loops for ever"),
    Hostile("font-package", corpus("font-package.bin"),
            "a well-formed font package: a font added to the firmware's font list"),
    Hostile("forms-then-two-images", corpus("forms-strings-two-image-packages.bin"),
            "forms, strings and two image packages: the second image package fails "
            "the list after the forms were kept"),
    Hostile("palette-size-disagrees", corpus("palette-sizes-disagree.bin"),
            "palette whose size field disagrees with the package"),
    Hostile("bitmap8-no-palette", corpus("bitmap-8bit-no-palette.bin"),
            "8-bit image block in a package without a palette"),
    Hostile("palette-index-past", corpus("bitmap-index-past-palette.bin"),
            "8-bit image whose indices lie past its two-entry palette"),
    Hostile("image-info-at-end", corpus("image-info-at-package-end.bin"),
            "image information at the package's end: the database copies from past it"),
    Hostile("bitmap24-short", corpus("bitmap-24bit-1024x768-in-1k.bin"),
            "24-bit image block of 1024 x 768 carried in about 1 KB"),
    Hostile("package-length-zero", corpus("package-length-zero.bin"),
            "package whose Length is 0"),
    Hostile("package-length-huge", corpus("package-length-far-beyond.bin"),
            "package whose Length lies far beyond the content"),
]
