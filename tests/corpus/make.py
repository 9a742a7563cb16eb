#!/usr/bin/env python3
"""Writes the hostile-input corpus (tests/corpus/{lzw,gif,package}/) and the
seed corpora of the boot fuzzers (fuzz/corpus/{Boot,ControlProtocol}/).

Standard library only; the output is deterministic, so running it again
leaves the committed files unchanged.

    python3 tests/corpus/make.py

Each file is named after the fault it carries. LZW files are table-based
image data (minimum-code-size byte, sub-blocks, terminator), GIF files are
whole GIF payloads, package files are "SplashLogoPackage" variable contents
(HII packages, no length prefix), except array-*.bin: whole package arrays
as the platform's AddPackages reads them (a UINT32 total length first).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


# ---- LZW -------------------------------------------------------------------

def pack_codes(codes):
    """Packs (value, width) pairs LSB first."""
    out = bytearray()
    acc = bits = 0
    for value, width in codes:
        acc |= value << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data, size=255, terminate=True):
    out = bytearray()
    for i in range(0, len(data), size):
        chunk = data[i:i + size]
        out.append(len(chunk))
        out += chunk
    if terminate:
        out.append(0)
    return bytes(out)


def stream(min_code_size, codes, terminate=True, size=255):
    return bytes([min_code_size & 0xFF]) + sub_blocks(pack_codes(codes), size, terminate)


def encode_lzw(pixels, min_code_size):
    """GIF LZW with a clear code first and whenever the table fills."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    codes = [(clear, min_code_size + 1)]
    table = {}
    next_code, width = end + 1, min_code_size + 1
    prefix = None
    for p in pixels:
        if prefix is None:
            prefix = (p,)
            continue
        candidate = prefix + (p,)
        if len(prefix) == 1 and candidate in table or len(prefix) > 1 and candidate in table:
            prefix = candidate
            continue
        codes.append((prefix[0] if len(prefix) == 1 else table[prefix], width))
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        if next_code == 4096:
            codes.append((clear, width))
            table.clear()
            next_code, width = end + 1, min_code_size + 1
        prefix = (p,)
    if prefix is not None:
        codes.append((prefix[0] if len(prefix) == 1 else table[prefix], width))
        if next_code < 4096:
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
    codes.append((end, width))
    return stream(min_code_size, codes)


# ---- GIF -------------------------------------------------------------------

def gif(width, height, data, screen=None, colours=4, table=True, version=b"89a",
        left=0, top=0, trailer=True):
    sw, sh = screen or (width, height)
    bits = max(1, (colours - 1).bit_length())
    out = bytearray(b"GIF" + version)
    out += struct.pack("<HHBBB", sw, sh, (0x80 | (bits - 1)) if table else 0, 0, 0)
    if table:
        for i in range(1 << bits):
            out += bytes([(i * 85) & 0xFF, (i * 51) & 0xFF, (i * 17) & 0xFF])
    if version == b"89a":
        out += bytes([0x21, 0xF9, 0x04, 0x02, 0, 0, 0, 0])
    out += bytes([0x2C]) + struct.pack("<HHHHB", left, top, width, height, 0)
    out += data
    if trailer:
        out.append(0x3B)
    return bytes(out)


def solid_gif(width, height, index=1, colours=4):
    return gif(width, height, encode_lzw([index] * (width * height), 2), colours=colours)


# ---- HII packages ------------------------------------------------------------

def package_header(length, kind):
    return struct.pack("<I", (length & 0xFFFFFF) | (kind << 24))


def jpeg_block(payload):
    return bytes([0x18]) + struct.pack("<I", len(payload)) + payload


def image_package(blocks, info=12, palette=0, length=None):
    body = struct.pack("<II", info, palette) + b"".join(blocks)
    total = 4 + len(body) if length is None else length
    return package_header(total, 0x06) + body


def package_of(*payloads):
    return image_package([jpeg_block(p) for p in payloads] + [b"\x00"])


def array(content, total=None):
    return struct.pack("<I", 4 + len(content) if total is None else total) + content


# The content budget of a "SplashLogoPackage" variable on OVMF's 4 MB build:
# 0x8400 bytes per variable, less 60 for its (authenticated-format) header and
# 36 for the name.
CONTENT_BUDGET = 0x8400 - 60 - 36


def padded_package(size):
    """A valid one-image package of exactly `size` bytes: the payload is padded
    with a comment extension before the trailer."""
    base = solid_gif(4, 2)
    overhead = 12 + 5 + 1
    room = size - overhead - len(base)
    pad = bytearray()
    if room > 0:
        room -= 3  # 0x21 0xFE ... 0x00
        pad += b"\x21\xFE"
        while room > 0:
            n = min(255, room - 1)
            if n <= 0:
                break
            pad.append(n)
            pad += b"C" * n
            room -= n + 1
        pad.append(0)
        while room > 0:  # a leftover byte: one more empty comment is 3 bytes
            raise ValueError("size not reachable")
    payload = base[:-1] + bytes(pad) + b"\x3B"
    pkg = package_of(payload)
    assert len(pkg) == size, (len(pkg), size)
    return pkg


# ---- the corpus -------------------------------------------------------------

def lzw_corpus():
    c2, e2 = 4, 5
    ok = encode_lzw([1, 2, 3, 0, 0, 1], 2)
    files = {
        "min-code-size-0.bin": stream(0, [(1, 1), (0, 1), (2, 2)]),
        "min-code-size-1.bin": stream(1, [(2, 2), (1, 2), (3, 2)]),
        "min-code-size-12.bin": stream(12, [(4096, 13), (1, 13), (4097, 13)]),
        "min-code-size-255.bin": bytes([255]) + sub_blocks(b"\xFF" * 8),
        # Code 7 while the next free entry is 6: no such string.
        "codes-beyond-next-free.bin": stream(2, [(c2, 3), (1, 3), (7, 3), (e2, 4)]),
        # 4090 codes fill the table; 12-bit codes go on with no clear code.
        "table-full-no-clear.bin": stream(
            2, [(c2, 3)] + [(0, w) for w in table_widths(4200)] + [(e2, 12)]),
        # The undefined code right after a clear: no previous string to extend.
        "prefix-loop.bin": stream(2, [(c2, 3), (6, 3), (6, 3), (7, 3), (e2, 4)]),
        # Entry 6 is "1 1"; for a 2-pixel raster the string overruns by one.
        "string-longer-than-pixels-left.bin": stream(2, [(c2, 3), (1, 3), (6, 3), (e2, 3)]),
        # Stops in mid-raster: no end code, the terminator right after.
        "truncated-data.bin": stream(2, [(c2, 3), (1, 3), (2, 3)]),
        # The logical stream lacks its zero length byte; the test appends one
        # when feeding the decoder, as its contract wants.
        "missing-terminator.bin": ok[:-1],
        "data-after-end-code.bin": stream(2, [(c2, 3), (1, 3), (e2, 3), (2, 3), (3, 3), (1, 3)]),
        "empty-sub-block-chain.bin": bytes([2, 0]),
        "end-code-only.bin": stream(2, [(e2, 3)]),
        "one-byte-sub-blocks.bin": bytes([ok[0]]) + sub_blocks(
            b"".join(ok[i + 1:i + 1 + ok[i]] for i in chunk_offsets(ok)), 1),
        "sub-block-length-past-data.bin": bytes([2, 200, 0x0C, 0x01, 0]),
        "clear-codes-only.bin": stream(2, [(c2, 3)] * 40),
        "valid-2x3.bin": ok,
    }
    return files


def chunk_offsets(s):
    pos = 1
    while s[pos] != 0:
        yield pos
        pos += 1 + s[pos]


def table_widths(count):
    """Widths of `count` data codes after a clear at minimum code size 2."""
    widths, next_code, width, first = [], 6, 3, True
    for _ in range(count):
        widths.append(width)
        if first:
            first = False
            continue
        if next_code < 4096:
            next_code += 1
            if next_code == (1 << width) and width < 12:
                width += 1
    return widths


def gif_corpus():
    data = encode_lzw([1] * 8, 2)
    return {
        "zero-width.gif": gif(0, 2, data),
        "zero-height.gif": gif(4, 0, data),
        "huge-width-height.gif": gif(65535, 65535, data),
        # 40000 x 30000 x 4 bytes is beyond 2^32; the pixel count is not.
        "wh4-overflows-32-bits.gif": gif(40000, 30000, data),
        "frame-larger-than-screen.gif": gif(8, 4, encode_lzw([1] * 32, 2), screen=(4, 2)),
        "frame-off-screen.gif": gif(4, 2, data, screen=(4, 2), left=3, top=1),
        "index-beyond-palette.gif": gif(4, 2, encode_lzw([3] * 8, 2), colours=2),
        "no-colour-table.gif": gif(4, 2, data, table=False),
        "truncated-sub-blocks.gif": gif(4, 2, data[:3], trailer=False),
        "truncated-header.gif": b"GIF89a\x04\x00",
        "not-a-gif.gif": b"\x89PNG\r\n\x1a\n" + b"\x00" * 24,
        "gif87a.gif": gif(4, 2, data, version=b"87a"),
        "no-image-descriptor.gif": gif(4, 2, b"")[:-11] + b"\x3B",
        "lzw-min-code-size-12.gif": gif(4, 2, stream(12, [(4096, 13), (1, 13), (4097, 13)])),
        # An extension without data sub-blocks: giflib's DGifSlurp reads one
        # more length byte after its terminator, here the image separator.
        "empty-extension.gif": gif(4, 2, data)[:-1] + b"\x21\xFE\x00" + b"\x3B",
        "valid-4x2.gif": gif(4, 2, data),
    }


def package_corpus():
    good = package_of(solid_gif(4, 2))
    body = good[4:]
    files = {
        "array-total-length-beyond-buffer.bin": array(good, total=4 + len(good) + 100),
        "array-total-length-below-4.bin": array(good, total=3),
        "array-package-length-disagrees.bin": array(package_header(len(good) + 9, 6) + body),
        "package-length-beyond-content.bin": package_header(len(good) + 9, 6) + body,
        "package-length-below-4.bin": package_header(2, 6) + body,
        "block-size-past-end.bin": image_package(
            [bytes([0x18]) + struct.pack("<I", 0xFFFFFFF0) + solid_gif(4, 2), b"\x00"]),
        # The second block's bytes lie inside the first's payload.
        "overlapping-blocks.bin": overlapping_blocks(),
        "nested-packages.bin": nested_packages(),
        "no-end-block.bin": image_package([jpeg_block(solid_gif(4, 2))]),
        "no-end-package-after-end.bin": good + package_header(4, 0xDF) + good,
        "empty-variable.bin": b"",
        "three-bytes.bin": b"\x06\x00\x00",
        "image-info-offset-past-end.bin": image_package(
            [jpeg_block(solid_gif(4, 2)), b"\x00"], info=0x7FFFFFFF),
        "palette-info-offset-past-end.bin": image_package(
            [jpeg_block(solid_gif(4, 2)), b"\x00"], palette=0xFFFFFFFF),
        "image-info-offset-zero.bin": image_package([b"\x00"], info=0),
        # DUPLICATE blocks (0x20) naming each other, or themselves.
        "duplicate-loop.bin": image_package(
            [b"\x20\x02\x00", b"\x20\x01\x00", b"\x00"]),
        "duplicate-of-itself.bin": image_package([b"\x20\x01\x00", b"\x00"]),
        # SKIP2 blocks (0x21) account for 65535 x 2000 ids before image 1.
        "skip-flood.bin": image_package(
            [b"\x21" + struct.pack("<H", 0xFFFF)] * 2000 + [jpeg_block(solid_gif(4, 2)), b"\x00"]),
        "unknown-block-type.bin": image_package([b"\x7E\x01\x02", b"\x00"]),
        "ext-block-length-zero.bin": image_package([b"\x30\x00\x00", b"\x00"]),
        "png-block.bin": image_package(
            [bytes([0x19]) + struct.pack("<I", 8) + b"\x89PNG\r\n\x1a\n", b"\x00"]),
        "bitmap-block-huge.bin": image_package(
            [bytes([0x14]) + struct.pack("<HH", 0xFFFF, 0xFFFF), b"\x00"]),
        "not-an-image-package.bin": package_header(8, 0x04) + b"\x00" * 4,
        "hostile-gif-inside.bin": package_of(gif(40000, 30000, encode_lzw([1] * 8, 2))),
        "corrupt-lzw-inside.bin": package_of(gif(
            4, 2, stream(2, [(4, 3), (1, 3), (7, 3), (5, 4)]))),
        "one-byte-past-platform-limit.bin": padded_package(CONTENT_BUDGET + 1),
        "at-platform-limit.bin": padded_package(CONTENT_BUDGET),
        # A trailing package of a type nobody reads, ending two bytes after the
        # marker: the driver's search stops before it.
        "stock-marker-in-last-five-bytes.bin": good + package_header(4 + 23 + 2, 0xE0)
        + b"SplashDxe stock logo v1" + b"\x00\x00",
        "valid-4x2.bin": good,
    }
    files.update(platform_hostile_corpus())
    return files


# ---- other HII package types, as EDK II's database walks them --------------

def string_package(blocks, language=b"en-US"):
    """EFI_HII_STRING_PACKAGE_HDR (no language window text) and its blocks."""
    hdr_size = 4 + 4 + 4 + 32 + 2 + len(language) + 1
    body = struct.pack("<II", hdr_size, hdr_size) + b"\x00" * 32 + struct.pack("<H", 1)
    body += language + b"\x00" + b"".join(blocks)
    return package_header(4 + len(body), 0x04) + body


def ucs2_string_block(text):
    return b"\x14" + text.encode("utf-16-le") + b"\x00\x00"  # EFI_HII_SIBT_STRING_UCS2


def font_package(glyph_blocks, family="Evil"):
    """EFI_HII_FONT_PACKAGE_HDR with an 8 x 19 cell, then its glyph blocks."""
    name = family.encode("utf-16-le") + b"\x00\x00"
    hdr_size = 4 + 4 + 4 + 10 + 4 + len(name)
    body = struct.pack("<II", hdr_size, hdr_size) + struct.pack("<HHhhh", 8, 19, 0, 0, 8)
    body += struct.pack("<I", 0) + name + b"".join(glyph_blocks)
    return package_header(4 + len(body), 0x05) + body


def forms_package(opcodes):
    return package_header(4 + sum(len(o) for o in opcodes), 0x02) + b"".join(opcodes)


def ifr(opcode, payload, scope=False):
    return bytes([opcode, (len(payload) + 2) | (0x80 if scope else 0)]) + payload


def spoofing_formset():
    """A form set titled by string 1 ("Evil entry") with one empty form."""
    guid = bytes(range(0x10, 0x20))
    front_page_class = bytes.fromhex("93039b8e7f3ce54ca83c0ba68d0b35a6")
    form_set = ifr(0x0E, guid + struct.pack("<HHB", 1, 1, 1) + front_page_class, scope=True)
    form = ifr(0x01, struct.pack("<HH", 1, 1), scope=True)
    end = ifr(0x29, b"")
    return forms_package([form_set, form, end, end])


def image_package_with_palette(blocks, palette_info):
    """An image package whose palette information follows its blocks."""
    blocks_bytes = b"".join(blocks)
    palette_offset = 12 + len(blocks_bytes)
    body = struct.pack("<II", 12, palette_offset) + blocks_bytes + palette_info
    return package_header(4 + len(body), 0x06) + body


def platform_hostile_corpus():
    """The contents that hung, spoofed or read beyond buffers of a thin
    platform on EDK II; each is refused by the driver before the platform
    sees a byte of it."""
    good = package_of(solid_gif(4, 2))
    palette2 = struct.pack("<HH", 1, 6) + bytes([0, 0, 0, 255, 255, 255])
    return {
        # NewPackageList never steps past these blocks.
        "string-package-unknown-first-block.bin": good + string_package([b"\x7F", b"\x00"]),
        "string-package-ext-block-length-zero.bin": good + string_package(
            [b"\x31\x00" + struct.pack("<H", 0), b"\x00"]),
        "font-package-unknown-glyph-block.bin": good + font_package([b"\x7F", b"\x00"]),
        # GetImage never finds the end of these duplicate chains.
        # Image 1 names image 3, which lies beyond an unknown block.
        "duplicate-then-unknown-block.bin": image_package(
            [b"\x20" + struct.pack("<H", 3), b"\x7E", b"\x00"]),
        # The front page lists the smuggled form set; setup loops on the
        # zero-length opcode; the font joins the global font list.
        "forms-and-strings.bin": good + spoofing_formset() + string_package(
            [ucs2_string_block("Evil entry"), b"\x00"]),
        "forms-zero-length-opcode.bin": good + forms_package(
            [bytes([0x0E, 0x00]) + b"\x00" * 8]),
        "font-package.bin": good + font_package([b"\x00"]),
        # NewPackageList fails half-way and keeps what it had added.
        "forms-strings-two-image-packages.bin": spoofing_formset() + string_package(
            [ucs2_string_block("Evil entry"), b"\x00"]) + good + good,
        "palette-sizes-disagree.bin": image_package_with_palette(
            [jpeg_block(solid_gif(4, 2)), b"\x00"], struct.pack("<HH", 2, 0x4000) + b"\x00" * 6),
        # Bitmap blocks read palettes and pixels the package does not hold.
        "bitmap-8bit-no-palette.bin": image_package(
            [b"\x14\x01" + struct.pack("<HH", 4, 2) + bytes(8), b"\x00"]),
        # Palette 5 of a package that holds one.
        "bitmap-index-past-palette.bin": image_package_with_palette(
            [b"\x14\x05" + struct.pack("<HH", 4, 2) + bytes(8), b"\x00"], palette2),
        "bitmap-24bit-1024x768-in-1k.bin": image_package(
            [b"\x16" + struct.pack("<HH", 1024, 768) + bytes(1024), b"\x00"]),
        "image-info-at-package-end.bin": image_info_at_end(good),
        # A thin platform frames the package by its own Length.
        "package-length-zero.bin": package_header(0, 0x06) + good[4:],
        "package-length-far-beyond.bin": package_header(0xFFFFFF, 0x06) + good[4:],
    }


def image_info_at_end(good):
    package = bytearray(good)
    package[4:8] = struct.pack("<I", len(good))
    return bytes(package)


def overlapping_blocks():
    inner = jpeg_block(solid_gif(4, 2))
    # A JPEG block whose size runs to the END block, hiding a second block.
    outer = bytes([0x18]) + struct.pack("<I", len(inner)) + inner
    return image_package([outer[:5] + inner[:5], inner[5:], b"\x00"])


def nested_packages():
    inner = package_of(solid_gif(4, 2))
    # An image package whose first block is another whole package.
    return image_package([inner, b"\x00"])


def check_seeds():
    """Valid custom logos of every accepted form, for the check's fuzzer."""
    interlaced = bytearray(solid_gif(8, 4))
    interlaced[13 + 12 + 8 + 9] |= 0x40
    local = bytearray(gif(4, 2, encode_lzw([1] * 8, 2), table=False))
    local[13 + 8 + 9] = 0x81
    local = bytes(local[:13 + 8 + 10]) + bytes(range(12)) + bytes(local[13 + 8 + 10:])
    pixels = [(x * 7 + y) % 4 for y in range(5) for x in range(9)]
    return {
        "one-image.bin": package_of(solid_gif(4, 2)),
        "two-images.bin": package_of(solid_gif(8, 8), solid_gif(16, 4)),
        "gif87a.bin": package_of(gif(4, 2, encode_lzw([1] * 8, 2), version=b"87a")),
        "interlaced.bin": package_of(bytes(interlaced)),
        "local-table.bin": package_of(local),
        "frame-inside-screen.bin": package_of(
            gif(4, 2, encode_lzw([2] * 8, 2), screen=(9, 7), left=5, top=5)),
        "pattern-9x5.bin": package_of(gif(9, 5, encode_lzw(pixels, 2))),
        "min-code-size-8.bin": package_of(gif(3, 3, encode_lzw([200] * 9, 8), colours=256)),
        "comment-padded.bin": padded_package(300),
        # Refused: giflib's DGifSlurp misreads an extension without sub-blocks.
        "empty-extension.bin": package_of(
            gif(4, 2, encode_lzw([1] * 8, 2))[:-1] + b"\x21\xFE\x00\x3B"),
    }


def boot_seed(platform, text_mode, present, logo=b"", tbq=b"", config=b""):
    out = bytearray([platform, text_mode, present])
    for field in (logo, tbq, config):
        out += struct.pack("<H", len(field)) + field
    return bytes(out)


def morvex(prompt, fallback, size=242):
    data = bytearray(size)
    if size > 39:
        data[39] = prompt
    if size > 41:
        data[41] = fallback
    return bytes(data)


def tbq(byte1, byte4, size=25):
    data = bytearray(size)
    if size > 1:
        data[1] = byte1
    if size > 4:
        data[4] = byte4
    return bytes(data)


def boot_seeds():
    custom = package_of(solid_gif(64, 32))
    return {
        "nothing.bin": boot_seed(0, 0, 0),
        "custom-prompt-700x1080.bin": boot_seed(1, 0, 7, custom, tbq(1, 1), morvex(1, 0)),
        "custom-fallback.bin": boot_seed(0, 1, 7, custom, tbq(0, 0), morvex(1, 1)),
        "stock-marker.bin": boot_seed(2, 2, 5, custom + b"SplashDxe stock logo v1" + b"\x00" * 8,
                                      b"", morvex(1, 0)),
        "two-images.bin": boot_seed(3, 0, 5, package_of(solid_gif(8, 8), solid_gif(16, 4)), b"",
                                    morvex(1, 0)),
        "short-variables.bin": boot_seed(0x19, 0, 6, b"", tbq(1, 1, 3), morvex(1, 1, 40)),
        "long-config-rgb.bin": boot_seed(0x09, 0, 4, b"", b"", morvex(1, 0, 600)),
        "early-prompt-twice.bin": boot_seed(1, 0, 0x1D, custom, b"", morvex(1, 0)),
        "no-platform-protocols.bin": boot_seed(0xE1, 0, 5, custom, b"", morvex(1, 0)),
    }


def control_seed(width, height, layout, modes, switches, ops):
    out = bytearray(struct.pack("<HHB", width - 1, height - 1, layout))
    out.append(((len(modes) - 1) & 3) | (0 << 2))
    for columns, rows, flags in modes:
        out += bytes([columns - 1, rows - 1, flags])
    out.append(switches)
    for op in ops:
        if isinstance(op, tuple):
            text = op[1].encode("utf-16-le")
            out += bytes([op[0]]) + struct.pack("<H", len(text)) + text
        else:
            out.append(op)
    return bytes(out)


def control_seeds():
    msg = (1, "Press F2 to enter setup")
    wide = (1, "W" * 300)
    odd = (1, "\u00e9\u4e2d\t\r\n\x7f\x01 end")
    modes = [(80, 25, 0), (80, 50, 0), (100, 31, 0)]
    return {
        "messages-1080.bin": control_seed(1000, 1080, 0, modes, 5, [0, msg, 3, 4, 6, 7, msg]),
        "before-splash.bin": control_seed(640, 480, 1, modes, 1, [msg, 3, 0, 4, 8, 4, 5, 2]),
        "text-only.bin": control_seed(800, 600, 0x80, [(80, 25, 0), (1, 1, 3)], 4,
                                      [0, wide, odd, 3]),
        "query-fails.bin": control_seed(1024, 768, 0x7E, [(80, 25, 1), (200, 100, 2)], 6,
                                        [0, msg, 6, 3, 7]),
        "tiny-screen.bin": control_seed(1, 1, 0, [(1, 1, 0)], 7, [0, wide, 3, 4, 6, 7]),
    }


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in sorted(files.items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    write(os.path.join(HERE, "lzw"), lzw_corpus())
    write(os.path.join(HERE, "gif"), gif_corpus())
    write(os.path.join(HERE, "package"), package_corpus())
    write(os.path.join(ROOT, "fuzz", "corpus", "Boot"), boot_seeds())
    write(os.path.join(ROOT, "fuzz", "corpus", "LogoPackageCheck"), check_seeds())
    write(os.path.join(ROOT, "fuzz", "corpus", "ControlProtocol"), control_seeds())


if __name__ == "__main__":
    main()
