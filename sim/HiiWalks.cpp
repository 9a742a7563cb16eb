/*
 * Replays on plain byte buffers how UEFI firmware takes in an HII package list, and notes where
 * that firmware would read out of bounds or loop forever. VetList runs it end to end: AddPackages
 * steps through the packages, the Insert functions check and copy each one into a ListContent,
 * AdjustStrings evens out the string ids, and the image blocks are then looked up and expanded.
 * One Walk is passed through all of it and keeps the first fault. Once a fault is set, reads yield
 * 0, so callers have to test Faulted() before they trust a value or a status.
 */
#include "sim/HiiWalks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace splash::sim::hii {

namespace {

std::string Where(uint64_t offset, uint64_t count, size_t size) {
  return std::to_string(count) + " bytes at offset " + std::to_string(offset) + " of a " +
         std::to_string(size) + "-byte buffer";
}

// Block codes of string, glyph and image blocks (UEFI's numbering).
constexpr uint8_t kSibtStringScsu = 0x10;
constexpr uint8_t kSibtStringScsuFont = 0x11;
constexpr uint8_t kSibtStringsScsu = 0x12;
constexpr uint8_t kSibtStringsScsuFont = 0x13;
constexpr uint8_t kSibtStringUcs2 = 0x14;
constexpr uint8_t kSibtStringUcs2Font = 0x15;
constexpr uint8_t kSibtStringsUcs2 = 0x16;
constexpr uint8_t kSibtStringsUcs2Font = 0x17;
constexpr uint8_t kSibtDuplicate = 0x20;
constexpr uint8_t kSibtSkip2 = 0x21;
constexpr uint8_t kSibtSkip1 = 0x22;
constexpr uint8_t kSibtExt1 = 0x30;
constexpr uint8_t kSibtExt2 = 0x31;
constexpr uint8_t kSibtExt4 = 0x32;
// A second-level type, not a block code of its own: FindStringBlock compares it with the byte that
// follows an EXT2 code.
constexpr uint8_t kSibtFont = 0x40;

constexpr uint8_t kGibtGlyph = 0x10;
constexpr uint8_t kGibtGlyphs = 0x11;
constexpr uint8_t kGibtGlyphDefault = 0x12;
constexpr uint8_t kGibtGlyphsDefault = 0x13;
constexpr uint8_t kGibtDuplicate = 0x20;
constexpr uint8_t kGibtSkip2 = 0x21;
constexpr uint8_t kGibtSkip1 = 0x22;
constexpr uint8_t kGibtDefaults = 0x23;
constexpr uint8_t kGibtExt1 = 0x30;
constexpr uint8_t kGibtExt2 = 0x31;
constexpr uint8_t kGibtExt4 = 0x32;

constexpr uint8_t kIfrFormSetOp = 0x0E;

// Fixed sizes of the records the firmware copies.
constexpr uint64_t kPackageHeader = 4;
// A 16-byte GUID and a 32-bit length; the first package header starts right behind them.
constexpr uint64_t kListHeader = 20;
// Because one character is already counted here, the language text itself starts at offset 46. In
// the font header below, the two-byte first character puts the family name at 26.
constexpr uint64_t kStringPackageHeader = 47;  // Language[1] included
constexpr uint64_t kFontPackageHeader = 28;    // FontFamily[1] included
constexpr uint64_t kFontInfo = 8;              // FontName[1] included
constexpr uint64_t kImagePackageHeader = 12;
// Five 16-bit fields, of which the walks use the first two, width and height, to size a bitmap.
constexpr uint64_t kGlyphInfo = 10;

// Each row is padded to a whole byte: a 9 by 2 bitmap takes (9 + 7) / 8 = 2 bytes a row, 4 in all.
// With four bits a pixel, a 5 by 3 bitmap takes 3 bytes a row, 9 in all.
uint64_t Bitmap1(uint64_t width, uint64_t height) { return (width + 7) / 8 * height; }
uint64_t Bitmap4(uint64_t width, uint64_t height) { return (width + 1) / 2 * height; }

// Does no bounds check of its own. Callers must have had Readable accept the same offset and count
// first, or the iterators would run past the end of the span.
std::vector<uint8_t> Copy(std::span<const uint8_t> bytes, uint64_t offset, uint64_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

}  // namespace

// ---- Walk ------------------------------------------------------------------------

bool Walk::Readable(std::span<const uint8_t> buffer, uint64_t offset, uint64_t count,
                    const char* what) {
  // A fault is final: every later request is refused without touching the message, so the report
  // names the first bad read and not one that followed from it.
  if (fault_) return false;
  // The offset is tested first so that the subtraction can't wrap, and offset + count is not
  // formed because it could overflow 64 bits. In a 10-byte buffer, offset 8 with count 3 fails
  // since only 2 bytes are left.
  if (offset <= buffer.size() && count <= buffer.size() - offset) return true;
  fault_ = PlatformFault{PlatformFault::Kind::OutOfBounds,
                         std::string("the platform would read out of bounds here: ") + what + " (" +
                             Where(offset, count, buffer.size()) + ")"};
  return false;
}

// A result of 0 can be a real zero byte or a refused read. The difference matters because 0 is
// also the code of the END block in the string and glyph walks.
uint8_t Walk::U8(std::span<const uint8_t> buffer, uint64_t offset, const char* what) {
  return Readable(buffer, offset, 1, what) ? buffer[offset] : 0;
}

// Low byte first whatever the host's byte order: the bytes 34 12 give 0x1234.
uint16_t Walk::U16(std::span<const uint8_t> buffer, uint64_t offset, const char* what) {
  if (!Readable(buffer, offset, 2, what)) return 0;
  return static_cast<uint16_t>(buffer[offset] | (buffer[offset + 1] << 8));
}

// The bytes are widened to 32 unsigned bits before shifting, so a top byte of 0x80 or more does
// not land in the sign bit of an int.
uint32_t Walk::U32(std::span<const uint8_t> buffer, uint64_t offset, const char* what) {
  if (!Readable(buffer, offset, 4, what)) return 0;
  return uint32_t{buffer[offset]} | (uint32_t{buffer[offset + 1]} << 8) |
         (uint32_t{buffer[offset + 2]} << 16) | (uint32_t{buffer[offset + 3]} << 24);
}

// Gives the size in bytes with the terminator included, so a successful result is at least width
// and 0 means a fault. The search moves in whole characters: with width 2, the bytes 41 00 00 00
// give 4, and the zero at byte 1 does not end the text. Text that has no terminator ends the loop
// by running into the buffer's end.
uint64_t Walk::TerminatedSize(std::span<const uint8_t> buffer, uint64_t offset, unsigned width,
                              const char* what) {
  for (uint64_t at = offset;; at += width) {
    if (!Readable(buffer, at, width, what)) return 0;
    if (buffer[at] == 0 && (width == 1 || buffer[at + 1] == 0)) return at + width - offset;
  }
}

// For reads that have no buffer to be measured against, such as one through a null pointer. Like
// Hang, it leaves an earlier fault in place.
void Walk::WildRead(const std::string& what) {
  if (fault_) return;
  fault_ = PlatformFault{PlatformFault::Kind::OutOfBounds,
                         "the platform would read out of bounds here: " + what};
}

void Walk::Hang(const std::string& what) {
  if (fault_) return;
  fault_ = PlatformFault{PlatformFault::Kind::Hang, "the platform would hang here: " + what};
}

// ---- Strings ----------------------------------------------------------------------

EFI_STATUS FindStringBlock(Walk& walk, std::span<const uint8_t> blocks, uint16_t maxStringId,
                           uint16_t id, StringFound& found) {
  // Id 0xFFFF is a request to walk all blocks and report the last id, so the limit does not apply
  // to it. InsertStrings depends on this, as it passes a limit of 0 before the real one is known.
  if (id != 0xFFFF && id != 0 && id > maxStringId) return EFI_NOT_FOUND;
  uint64_t at = 0;       // BlockSize: where the next block starts
  uint16_t current = 1;  // CurrentStringId, 16 bits as in the firmware
  // Holds the ids that DUPLICATE blocks have led to; meeting one twice proves a circle. If 2 names
  // 3 and 3 names 2, a lookup of 2 records 3, then 2, and stops when 3 comes up again.
  std::set<uint16_t> followed;
  const char* what = "string block";
  for (;;) {
    const uint8_t type = walk.U8(blocks, at, what);
    // Has to come before the END test, because a read past the blocks also returns 0 and would
    // pass for a proper end.
    if (walk.Faulted()) return kFaulted;
    if (type == 0) break;  // EFI_HII_SIBT_END
    const uint64_t start = at;
    uint64_t textOffset = 0;
    bool restarted = false;
    // Steps through a block that holds several strings, with both offsets counted from the block's
    // start. It returns true once the wanted id is reached; false means either that the block is
    // used up or that a read faulted, which the check after the switch sorts out. For the block 12
    // 02 00 'A' 00 'B' 'C' 00 at offset 0, met with current at 1, id 1 has its text at 3, id 2 at
    // 5, and the next block starts at 8.
    auto strings = [&](uint64_t countAt, uint64_t textAt, unsigned width) -> bool {
      const uint16_t count = walk.U16(blocks, start + countAt, what);
      uint64_t text = start + textAt;
      at += textAt;
      for (uint32_t index = 0; index < count; ++index) {
        const uint64_t size = walk.TerminatedSize(blocks, text, width, "string text");
        if (walk.Faulted()) return false;
        at += size;
        if (current == id) {
          // The text position is stored relative to the block, since GetString adds the two
          // together again.
          found = {type, start, text - start, 0};
          return true;
        }
        text += size;
        ++current;
      }
      return false;
    };
    switch (type) {
      case kSibtStringScsu:
      case kSibtStringScsuFont:
      case kSibtStringUcs2:
      case kSibtStringUcs2Font: {
        // The font variants carry one font id byte between the block code and the text, which
        // moves the text from offset 1 to 2.
        textOffset = (type == kSibtStringScsu || type == kSibtStringUcs2) ? 1 : 2;
        const unsigned width = type <= kSibtStringScsuFont ? 1 : 2;
        // On a missing terminator this adds a size of 0; the fault check after the switch then
        // ends the walk, so the wrong position is not used.
        at += textOffset + walk.TerminatedSize(blocks, start + textOffset, width, "string text");
        ++current;
        break;
      }
      case kSibtStringsScsu:
        if (strings(1, 3, 1)) return EFI_SUCCESS;
        break;
      case kSibtStringsScsuFont:
        if (strings(2, 4, 1)) return EFI_SUCCESS;
        break;
      case kSibtStringsUcs2:
        if (strings(1, 3, 2)) return EFI_SUCCESS;
        break;
      case kSibtStringsUcs2Font:
        if (strings(2, 4, 2)) return EFI_SUCCESS;
        break;
      case kSibtDuplicate:
        // A DUPLICATE redirects the search only when it stands at the wanted id. Otherwise it is
        // one more id in a 3-byte block.
        if (current == id) {
          // Looked up again from the first block under the id it names.
          id = walk.U16(blocks, start + 1, what);
          if (!followed.insert(id).second) {
            walk.Hang("string DUPLICATE blocks name each other (string id " + std::to_string(id) +
                      ")");
            return kFaulted;
          }
          current = 1;
          at = 0;
          // Keeps the two tests after the switch from acting on the reset position: current is
          // back at 1, and for a DUPLICATE in the very first block at equals start although the
          // walk has not stalled.
          restarted = true;
        } else {
          at += 3;
          ++current;
        }
        break;
      case kSibtSkip1:
        // A skip uses up ids without text. The sum is cut to 16 bits, so it can wrap round.
        current = static_cast<uint16_t>(current + walk.U8(blocks, start + 1, what));
        at += 2;
        break;
      case kSibtSkip2:
        current = static_cast<uint16_t>(current + walk.U16(blocks, start + 1, what));
        at += 3;
        break;
      case kSibtExt1:
        // The length stored in an EXT block covers the whole block, its header included, so
        // nothing is added to it. A stored length of 0 leaves the position unchanged and ends in
        // the hang test below.
        at += walk.U8(blocks, start + 2, what);
        break;
      case kSibtExt2: {
        const uint8_t type2 = walk.U8(blocks, start + 1, what);
        const uint16_t length = walk.U16(blocks, start + 2, what);
        // Needed only in the registration walk. The calls are made for the bounds check alone; the
        // font's fields are not kept.
        if (type2 == kSibtFont && id == 0xFFFF) {
          // The font a string package names: id, size, style, then its name.
          walk.Readable(blocks, start + 4, 7, "string font block");
          walk.TerminatedSize(blocks, start + 11, 2, "string font name");
        }
        at += length;
        break;
      }
      case kSibtExt4:
        at += walk.U32(blocks, start + 2, what);
        break;
      default:
        break;  // unknown blocks are not skipped
    }
    if (walk.Faulted()) return kFaulted;
    // After each block, current - 1 is the last id handed out. An equal id belongs to this block,
    // and a smaller one was jumped over. With current at 2, a SKIP2 of 5 moves it to 7: id 6 is
    // equal but has no text, id 4 is smaller, and both are not found. The subtraction is done in
    // int, so a current that has wrapped to 0 gives -1.
    if (id != 0xFFFF && id > 0 && !restarted) {
      found = {type, start, textOffset, 0};
      if (id == current - 1) {
        return (type == kSibtSkip1 || type == kSibtSkip2) ? EFI_NOT_FOUND : EFI_SUCCESS;
      }
      if (id < current - 1) return EFI_NOT_FOUND;
    }
    // All state that could change the outcome of the next round is the same when the position has
    // not moved, so the loop could not leave this block.
    if (at == start && !restarted) {
      walk.Hang("a string block of type " + std::to_string(type) + " at offset " +
                std::to_string(start) + " is never stepped past");
      return kFaulted;
    }
  }
  // Reached at the END block. Since current is the next free id, two plain string blocks give a
  // last id of 2, and a package with nothing but END gives 0.
  if (id == 0xFFFF) {
    found.lastId = static_cast<uint16_t>(current - 1);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// Looks the block up with FindStringBlock, then measures and decodes its text. The output string
// is left alone on failure and replaced on success.
EFI_STATUS GetString(Walk& walk, const StringPackage& package, uint16_t id, std::u16string& text) {
  StringFound found;
  const EFI_STATUS status = FindStringBlock(walk, package.blocks, package.maxStringId, id, found);
  if (status != EFI_SUCCESS) return status;
  const std::span<const uint8_t> blocks = package.blocks;
  const uint64_t at = found.block + found.text;
  const unsigned width =
      (found.type >= kSibtStringScsu && found.type <= kSibtStringsScsuFont) ? 1 : 2;
  const uint64_t size = walk.TerminatedSize(blocks, at, width, "string text");
  if (walk.Faulted()) return kFaulted;
  text.clear();
  // The size includes the terminator, and this bound leaves it out: two UCS-2 characters measure 6
  // bytes, so the loop runs for i = 0 and 2 and stops at 4. Direct indexing is fine here because
  // TerminatedSize has already read the same range through the walk.
  for (uint64_t i = 0; i + width < size; i += width) {
    const uint16_t unit = width == 1
                              ? blocks[at + i]
                              : static_cast<uint16_t>(blocks[at + i] | (blocks[at + i + 1] << 8));
    text.push_back(static_cast<char16_t>(unit));
  }
  return EFI_SUCCESS;
}

// ---- Fonts ------------------------------------------------------------------------

namespace {

// FindGlyphBlock's registration walk (every glyph, CharValue 0xFFFF).
EFI_STATUS WalkGlyphs(Walk& walk, const FontPackage& font) {
  // Looks for character 0xFFFF, which makes the walk pass over the glyph blocks up to END unless
  // that character is defined. Both reaching END and finding a bitmap for the character that lies
  // within the buffer count as success, so InsertFont can use it as a check of the whole package.
  const std::span<const uint8_t> glyphs = font.glyphs;
  const char* what = "glyph block";
  // Default cells by the first character they apply to; the header's first.
  std::vector<std::pair<uint16_t, std::pair<uint16_t, uint16_t>>> cells;
  const std::span<const uint8_t> header = font.header;
  // A header that is too short faults here, but the function goes on to the loop, where the first
  // read is refused and the fault is returned.
  cells.push_back(
      {0, {walk.U16(header, 12, "font header cell"), walk.U16(header, 14, "font header cell")}});
  // The whole cell record is checked although only four of its bytes are used, because the
  // firmware copies all ten.
  walk.Readable(header, 12, kGlyphInfo, "font header cell");
  // The last entry in list order that starts at or before the character wins, and the header's
  // entry at 0 matches any character. With 8 by 19 in the header and 16 by 19 set by a DEFAULTS
  // block at character 65, character 64 gets the first and 65 the second.
  auto cellFor = [&](uint16_t character) {
    std::pair<uint16_t, uint16_t> cell = cells.front().second;
    for (const auto& [first, size] : cells) {
      if (first <= character) cell = size;
    }
    return cell;
  };
  uint16_t wanted = 0xFFFF;
  uint16_t current = 1;
  uint64_t at = 0;
  std::set<uint16_t> followed;
  for (;;) {
    const uint8_t type = walk.U8(glyphs, at, what);
    if (walk.Faulted()) return kFaulted;
    if (type == 0) break;  // EFI_HII_GIBT_END
    const uint64_t start = at;
    switch (type) {
      case kGibtDefaults:
        walk.Readable(glyphs, start + 1, kGlyphInfo, what);
        // The new cell holds from the current character onward; the block defines no glyph itself,
        // so current stays.
        cells.push_back(
            {current, {walk.U16(glyphs, start + 1, what), walk.U16(glyphs, start + 3, what)}});
        at += 1 + kGlyphInfo;
        break;
      case kGibtDuplicate:
        if (current == wanted) {
          wanted = walk.U16(glyphs, start + 1, what);
          if (!followed.insert(wanted).second) {
            walk.Hang("glyph DUPLICATE blocks name each other");
            return kFaulted;
          }
          current = 1;
          at = 0;
          // Skips the two tests below the switch, which would compare against the reset position.
          // If the read of the new character faulted, the next read at the loop's top is refused
          // and the walk ends there.
          continue;
        }
        ++current;
        at += 3;
        break;
      case kGibtExt1:
        at += walk.U8(glyphs, start + 2, what);
        break;
      case kGibtExt2:
        at += walk.U16(glyphs, start + 2, what);
        break;
      case kGibtExt4:
        at += walk.U32(glyphs, start + 2, what);
        break;
      case kGibtGlyph: {
        walk.Readable(glyphs, start + 1, kGlyphInfo, what);
        // The block is its code, the ten-byte cell and the bitmap. An 8 by 19 glyph has 19 bitmap
        // bytes, which makes 30 bytes in all.
        const uint64_t bytes =
            Bitmap1(walk.U16(glyphs, start + 1, what), walk.U16(glyphs, start + 3, what));
        if (current == wanted) {
          return walk.Readable(glyphs, start + 11, bytes, "glyph bitmap") ? EFI_SUCCESS : kFaulted;
        }
        ++current;
        at += 11 + bytes;
        break;
      }
      case kGibtGlyphs: {
        walk.Readable(glyphs, start + 1, kGlyphInfo + 2, what);
        const uint64_t bytes =
            Bitmap1(walk.U16(glyphs, start + 1, what), walk.U16(glyphs, start + 3, what));
        const uint16_t count = walk.U16(glyphs, start + 11, what);
        // The bitmaps start after the code, the cell and the 16-bit count, and share one size.
        // Three glyphs of 8 by 16 take 13 + 48 = 61 bytes.
        at += 13;
        for (uint32_t index = 0; index < count; ++index) {
          if (current + index == wanted) {
            return walk.Readable(glyphs, at, bytes, "glyph bitmap") ? EFI_SUCCESS : kFaulted;
          }
          // Bitmaps passed over are not checked one by one. If they reach beyond the buffer, the
          // read of the next block's code faults; the 64-bit position is wide enough not to wrap
          // within a block.
          at += bytes;
        }
        current = static_cast<uint16_t>(current + count);
        break;
      }
      case kGibtGlyphDefault: {
        // This block stores no cell, so its bitmap can be sized only from the defaults in force at
        // this character, and the bitmap follows the code directly.
        const auto [width, height] = cellFor(current);
        const uint64_t bytes = Bitmap1(width, height);
        if (current == wanted) {
          return walk.Readable(glyphs, start + 1, bytes, "glyph bitmap") ? EFI_SUCCESS : kFaulted;
        }
        ++current;
        at += 1 + bytes;
        break;
      }
      case kGibtGlyphsDefault: {
        const uint16_t count = walk.U16(glyphs, start + 1, what);
        // One lookup, by the block's first character, serves all glyphs in the block.
        const auto [width, height] = cellFor(current);
        const uint64_t bytes = Bitmap1(width, height);
        at += 3;
        for (uint32_t index = 0; index < count; ++index) {
          if (current + index == wanted) {
            return walk.Readable(glyphs, at, bytes, "glyph bitmap") ? EFI_SUCCESS : kFaulted;
          }
          at += bytes;
        }
        current = static_cast<uint16_t>(current + count);
        break;
      }
      case kGibtSkip1:
        current = static_cast<uint16_t>(current + walk.U8(glyphs, start + 1, what));
        at += 2;
        break;
      case kGibtSkip2:
        current = static_cast<uint16_t>(current + walk.U16(glyphs, start + 1, what));
        at += 3;
        break;
      default:
        break;  // unknown blocks are not skipped
    }
    if (walk.Faulted()) return kFaulted;
    // No 16-bit value is above 0xFFFF, so this can fire only after a DUPLICATE has named a lower
    // character. It then means that the named character was skipped and has no glyph.
    if (wanted < current) return EFI_NOT_FOUND;
    if (at == start) {
      walk.Hang("a glyph block of type " + std::to_string(type) + " at offset " +
                std::to_string(start) + " is never stepped past");
      return kFaulted;
    }
  }
  return EFI_SUCCESS;
}

// Repeats the firmware's order of work: language, uniqueness within the list, header copy, block
// copy, then a walk for the last id. The order decides which error or fault is reported first. The
// package is added to content only once all steps have passed.
EFI_STATUS InsertStrings(Walk& walk, std::span<const uint8_t> package, uint32_t length,
                         ListContent& content) {
  const uint32_t headerSize = walk.U32(package, 4, "string package header");
  if (walk.Faulted()) return kFaulted;
  // The language is read into a buffer of HdrSize - 46 bytes (32-bit sizes).
  const uint32_t languageSize = static_cast<uint32_t>(headerSize - kStringPackageHeader + 1);
  if (languageSize > kPoolLimit) return EFI_OUT_OF_RESOURCES;
  std::string language;
  // AsciiStrCpyS refuses a destination over ASCII_RSIZE_MAX before reading.
  if (languageSize != 0 && languageSize <= 1000000) {
    // AsciiStrCpyS reads at most languageSize bytes and copies only a fitting string.
    uint64_t length8 = 0;
    for (; length8 < languageSize; ++length8) {
      if (walk.U8(package, 46 + length8, "string package language") == 0) break;
      if (walk.Faulted()) return kFaulted;
    }
    // Text without a terminator within languageSize bytes leaves the language empty. With 6 bytes,
    // "en-US" ends at length 5 and is kept; a sixth character in place of the terminator would
    // lose it.
    if (length8 < languageSize) {
      language.assign(package.begin() + 46,
                      package.begin() + 46 + static_cast<std::ptrdiff_t>(length8));
    }
  }
  // One package per language in a list: HiiCompareLanguage of the new
  // language's primary tag with each kept header's language, case-blind.
  auto lower = [](std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
  };
  // With no semicolon, find returns npos and the whole text is the primary tag. "en-US;English"
  // becomes "en-us".
  const std::string primary = lower(language.substr(0, language.find(';')));
  for (const StringPackage& other : content.strings) {
    const std::span<const uint8_t> header = other.header;
    const uint64_t size = walk.TerminatedSize(header, 46, 1, "kept string package language");
    if (walk.Faulted()) return kFaulted;
    // The size counts the terminator and is at least 1 after the fault check, so size - 1 can't
    // wrap.
    const std::string kept(header.begin() + 46,
                           header.begin() + 46 + static_cast<std::ptrdiff_t>(size - 1));
    if (lower(kept) == primary) return EFI_UNSUPPORTED;
  }
  if (headerSize > kPoolLimit) return EFI_OUT_OF_RESOURCES;
  if (!walk.Readable(package, 0, headerSize, "string package header copy")) return kFaulted;
  // Worked out in 32 bits, so a HdrSize above the package Length wraps: 100 - 120 gives
  // 4294967276. The pool limit and the bounds check that follow are applied to that value.
  const uint32_t blockSize = length - headerSize;
  if (blockSize > kPoolLimit) return EFI_OUT_OF_RESOURCES;
  if (!walk.Readable(package, headerSize, blockSize, "string blocks copy")) return kFaulted;
  StringPackage strings;
  strings.header = Copy(package, 0, headerSize);
  strings.blocks = Copy(package, headerSize, blockSize);
  strings.language = std::move(language);
  StringFound found;
  // The limit argument of 0 plays no part for id 0xFFFF. The walk also shows that the blocks can
  // be stepped through to an END before the package is stored.
  const EFI_STATUS status = FindStringBlock(walk, strings.blocks, 0, 0xFFFF, found);
  if (status != EFI_SUCCESS) return status;
  strings.maxStringId = found.lastId;
  content.strings.push_back(std::move(strings));
  return EFI_SUCCESS;
}

// Copies the header, derives the font's style, cell height and name from the copy, and refuses a
// font that already exists before it looks at the glyphs. Like InsertStrings, it changes content
// only at the very end.
EFI_STATUS InsertFont(Walk& walk, std::span<const uint8_t> package, uint32_t length,
                      ListContent& content, const std::vector<FontKey>& globalFonts) {
  const uint32_t headerSize = walk.U32(package, 4, "font package header");
  if (walk.Faulted()) return kFaulted;
  if (headerSize > kPoolLimit) return EFI_OUT_OF_RESOURCES;
  if (!walk.Readable(package, 0, headerSize, "font package header copy")) return kFaulted;
  FontPackage font;
  font.header = Copy(package, 0, headerSize);
  // A 40-byte header gives 8 + 40 - 28 = 20 bytes. Less the 6 bytes before the name, that leaves
  // room for 7 characters, just what the header holds from offset 26 on.
  const uint32_t infoSize = static_cast<uint32_t>(kFontInfo + headerSize - kFontPackageHeader);
  if (infoSize > kPoolLimit) return EFI_OUT_OF_RESOURCES;
  // Style and cell height come from the copied header, whatever its size.
  const std::span<const uint8_t> header = font.header;
  font.style = walk.U32(header, 22, "font package style");
  font.size = walk.U16(header, 14, "font package cell height");
  if (walk.Faulted()) return kFaulted;
  // StrCpyS into the font info: a name that does not fit leaves it empty.
  const uint64_t destMax = (uint64_t{infoSize} - 6) / 2;
  if (infoSize >= 6 && destMax != 0 && destMax <= 1000000) {
    std::u16string name;
    uint64_t units = 0;
    for (; units < destMax; ++units) {
      const uint16_t unit = walk.U16(header, 26 + 2 * units, "font family name");
      if (walk.Faulted()) return kFaulted;
      if (unit == 0) break;
      name.push_back(static_cast<char16_t>(unit));
    }
    // The name is kept only if its terminator was found in time. An empty name still takes part in
    // the comparisons below, so two such fonts of the same style and size collide.
    if (units < destMax) font.name = std::move(name);
  }
  for (const FontKey& key : globalFonts) {
    if (key.style == font.style && key.size == font.size && key.name == font.name) {
      return EFI_UNSUPPORTED;  // one package per font in the whole database
    }
  }
  // The global list does not grow while a package list is taken in, so fonts added earlier from
  // this same list have to be compared separately.
  for (const FontPackage& other : content.fonts) {
    if (other.style == font.style && other.size == font.size && other.name == font.name) {
      return EFI_UNSUPPORTED;
    }
  }
  const uint32_t glyphSize = length - headerSize;
  if (glyphSize > kPoolLimit) return EFI_OUT_OF_RESOURCES;
  if (!walk.Readable(package, headerSize, glyphSize, "glyph blocks copy")) return kFaulted;
  font.glyphs = Copy(package, headerSize, glyphSize);
  const EFI_STATUS status = WalkGlyphs(walk, font);
  if (status != EFI_SUCCESS) return status;
  content.fonts.push_back(std::move(font));
  return EFI_SUCCESS;
}

// Copies the header and, where their offsets are not 0, the palettes and the image blocks. The
// palettes come first because their total size is needed to work out the size of the blocks.
EFI_STATUS InsertImages(Walk& walk, std::span<const uint8_t> package, uint32_t length,
                        ListContent& content) {
  if (content.image) return EFI_INVALID_PARAMETER;  // one image package per list
  if (!walk.Readable(package, 0, kImagePackageHeader, "image package header")) return kFaulted;
  ImagePackage image;
  image.header = Copy(package, 0, kImagePackageHeader);
  const uint32_t imageInfo = walk.U32(package, 4, "image package header");
  const uint32_t paletteInfo = walk.U32(package, 8, "image package header");
  uint32_t paletteSize = 0;
  if (paletteInfo != 0) {
    const uint16_t count = walk.U16(package, paletteInfo, "palette count");
    // Starts with the two bytes of the palette count. From there paletteSize and at grow in step:
    // two palettes of 6 and 48 colour bytes give 2 + 8 + 50 = 60.
    paletteSize = 2;
    uint64_t at = uint64_t{paletteInfo} + 2;
    for (uint32_t index = 0; index < count && !walk.Faulted(); ++index) {
      // Each size counts without its own two bytes, in 16 bits.
      const uint16_t size = static_cast<uint16_t>(walk.U16(package, at, "palette size") + 2);
      paletteSize += size;
      at += size;
    }
    if (walk.Faulted()) return kFaulted;
    if (paletteSize > kPoolLimit) return EFI_OUT_OF_RESOURCES;
    if (!walk.Readable(package, paletteInfo, paletteSize, "palette copy")) return kFaulted;
    image.palette = Copy(package, paletteInfo, paletteSize);
  }
  if (imageInfo != 0) {
    // The blocks' size leaves out the header and the palette, not the offset.
    const uint32_t imageSize = static_cast<uint32_t>(length - kImagePackageHeader - paletteSize);
    if (imageSize > kPoolLimit) return EFI_OUT_OF_RESOURCES;
    if (!walk.Readable(package, imageInfo, imageSize, "image blocks copy")) return kFaulted;
    image.blocks = Copy(package, imageInfo, imageSize);
  }
  // Set even when an offset was 0. The missing blocks or palette stay unset, and VetList and
  // ExpandBitmapBlock test for that.
  content.image = std::move(image);
  return EFI_SUCCESS;
}

// Checks that the path can be walked and sets a flag, without keeping any bytes. Each round moves
// on by at least 4, so the loop needs no hang test: it ends at an end node, at a short node or
// with a fault.
EFI_STATUS InsertDevicePath(Walk& walk, std::span<const uint8_t> package, ListContent& content) {
  if (content.devicePath) return EFI_INVALID_PARAMETER;
  // GetDevicePathSize: the nodes up to the end node, none shorter than 4.
  for (uint64_t at = kPackageHeader;;) {
    const uint8_t type = walk.U8(package, at, "device path node");
    const uint8_t subtype = walk.U8(package, at + 1, "device path node");
    const uint16_t length = walk.U16(package, at + 2, "device path node");
    if (walk.Faulted()) return kFaulted;
    if (type == 0x7F && subtype == 0xFF) break;
    if (length < 4) break;  // an invalid path has size 0
    at += length;
  }
  content.devicePath = true;
  return EFI_SUCCESS;
}

// AdjustStringPackage: every string package of the list ends up with the
// same last id, the shorter ones padded with a SKIP2 block before their END.
EFI_STATUS AdjustStrings(Walk& walk, ListContent& content) {
  // Two passes are needed because the highest id is known only after all packages have been seen.
  // A list without string packages passes through unchanged.
  uint16_t maxId = 0;
  for (const StringPackage& strings : content.strings) maxId = std::max(maxId, strings.maxStringId);
  for (StringPackage& strings : content.strings) {
    if (strings.maxStringId >= maxId) continue;
    if (strings.blocks.empty()) {
      // Its blocks' size less one END byte: a copy of 2^64 - 1 bytes.
      walk.WildRead("string package without blocks padded to the list's last string id");
      return kFaulted;
    }
    const uint16_t skip = static_cast<uint16_t>(maxId - strings.maxStringId);
    // The last byte gives way to the SKIP2 code, and a new END follows the count. To bring a last
    // id of 5 up to 305, the skip is 300, and the blocks end in 21 2C 01 00 where 00 stood.
    strings.blocks.back() = kSibtSkip2;
    strings.blocks.push_back(static_cast<uint8_t>(skip));
    strings.blocks.push_back(static_cast<uint8_t>(skip >> 8));
    strings.blocks.push_back(0);
    strings.maxStringId = maxId;
  }
  return EFI_SUCCESS;
}

}  // namespace

// Steps from header to header until the END package. The length in the list header is not
// consulted; the span alone sets the bounds. Content is filled as the walk goes, so after a
// failure it can hold the packages before the bad one and should be thrown away.
EFI_STATUS AddPackages(Walk& walk, std::span<const uint8_t> list, ListContent& content,
                       const std::vector<FontKey>& globalFonts) {
  uint64_t at = kListHeader;
  uint64_t lastAt = UINT64_MAX;
  int runsHere = 0;
  for (;;) {
    const uint32_t word = walk.U32(list, at, "package header");
    if (walk.Faulted()) return kFaulted;
    // The low 24 bits are the package's length with its header, the top 8 its type. The word
    // 0x04000034 is a package of type 4 and 52 bytes.
    const uint32_t length = word & 0x00FFFFFF;
    const uint8_t type = static_cast<uint8_t>(word >> 24);
    if (type == kPackageEnd) {
      content.end = at;
      return AdjustStrings(walk, content);
    }
    // A package seen the second time in a row at the same place is taken in
    // again and again: a Length of 0 never moves the walk on.
    runsHere = at == lastAt ? runsHere + 1 : 1;
    lastAt = at;
    if (runsHere > 2) {
      walk.Hang("a package of type " + std::to_string(type) + " and Length 0 at offset " +
                std::to_string(at) + " of the package list is taken in forever");
      return kFaulted;
    }
    // Runs to the end of the list and is not cut at the package's Length, so a read beyond the
    // package faults only if it also leaves the list.
    const std::span<const uint8_t> package = list.subspan(static_cast<size_t>(at));
    EFI_STATUS status = EFI_SUCCESS;
    switch (type) {
      case kPackageGuid:
      case kPackageSimpleFonts:
      case kPackageKeyboardLayout:
        // These packages are checked as if copied, but only their type is recorded.
        if (length > kPoolLimit) {
          status = EFI_OUT_OF_RESOURCES;
        } else if (!walk.Readable(package, 0, length, "package copy")) {
          status = kFaulted;
        }
        break;
      case kPackageForms:
        if (length < kPackageHeader || length - kPackageHeader > kPoolLimit) {
          status = EFI_OUT_OF_RESOURCES;  // Length - 4 in pool-size arithmetic
        } else if (!walk.Readable(package, kPackageHeader, length - kPackageHeader,
                                  "forms package copy")) {
          status = kFaulted;
        } else {
          content.forms.push_back(Copy(package, kPackageHeader, length - kPackageHeader));
        }
        break;
      case kPackageStrings:
        status = InsertStrings(walk, package, length, content);
        break;
      case kPackageFonts:
        status = InsertFont(walk, package, length, content, globalFonts);
        break;
      case kPackageImages:
        status = InsertImages(walk, package, length, content);
        break;
      case kPackageDevicePath:
        status = InsertDevicePath(walk, package, content);
        break;
      default:
        break;  // other types are stepped over
    }
    // Comes before the status check because a fault can be set while the status holds something
    // else, and the fault is what must be reported.
    if (walk.Faulted()) return kFaulted;
    if (status != EFI_SUCCESS) return status;
    content.types.push_back(type);
    at += length;
  }
}

// ---- Images -----------------------------------------------------------------------

EFI_STATUS FindImageBlock(Walk& walk, std::span<const uint8_t> blocks, uint16_t id,
                          uint64_t& offset, uint16_t* nextId) {
  // Has two uses. With an id it gives the offset of that image's block; with id 0 it walks to END
  // and reports the next free id through nextId. That output is written only when END is reached,
  // so callers set it beforehand.
  const char* what = "image block";
  uint16_t current = 1;  // ImageIdCurrent, 16 bits as in the firmware
  uint64_t at = 0;
  std::set<uint16_t> followed;
  for (;;) {
    const uint8_t type = walk.U8(blocks, at, what);
    if (walk.Faulted()) return kFaulted;
    if (type == EFI_HII_IIBT_END) break;
    if (id != 0) {
      // Compared before the block is stepped over, while current is still the id this block would
      // take. Any type other than DUPLICATE is accepted, so the offset can point at a SKIP or EXT
      // block, and callers have to look at the type.
      if (id == current) {
        if (type == EFI_HII_IIBT_DUPLICATE) {
          // Looked up again from the first block under the id it names.
          id = walk.U16(blocks, at + 1, what);
          if (walk.Faulted()) return kFaulted;
          if (!followed.insert(id).second) {
            walk.Hang("GetImage follows image DUPLICATE blocks round in a circle (image id " +
                      std::to_string(id) + ")");
            return kFaulted;
          }
          current = 1;
          at = 0;
          continue;
        }
        offset = at;
        return EFI_SUCCESS;
      }
      // The ids have moved past the wanted one without stopping at it, as when a SKIP block covers
      // it.
      if (id < current) return EFI_NOT_FOUND;
    }
    uint64_t length = 0;
    switch (type) {
      case EFI_HII_IIBT_EXT1:
        length = walk.U8(blocks, at + 2, what);
        break;
      case EFI_HII_IIBT_EXT2:
        length = walk.U16(blocks, at + 2, what);
        break;
      case EFI_HII_IIBT_EXT4:
        length = walk.U32(blocks, at + 2, what);
        break;
      case EFI_HII_IIBT_IMAGE_1BIT:
      case EFI_HII_IIBT_IMAGE_1BIT_TRANS:
        // Six bytes come before the pixels: the code, the palette index, and 16-bit width and
        // height. A 9 by 2 image makes a block of 6 + 4 = 10 bytes.
        length = 6 + Bitmap1(walk.U16(blocks, at + 2, what), walk.U16(blocks, at + 4, what));
        ++current;
        break;
      case EFI_HII_IIBT_IMAGE_4BIT:
      case EFI_HII_IIBT_IMAGE_4BIT_TRANS:
        length = 6 + Bitmap4(walk.U16(blocks, at + 2, what), walk.U16(blocks, at + 4, what));
        ++current;
        break;
      case EFI_HII_IIBT_IMAGE_8BIT:
      case EFI_HII_IIBT_IMAGE_8BIT_TRANS:
        // One factor is widened to 64 bits because the product of two 16-bit sizes can exceed what
        // an int holds.
        length = 6 + uint64_t{walk.U16(blocks, at + 2, what)} * walk.U16(blocks, at + 4, what);
        ++current;
        break;
      case EFI_HII_IIBT_IMAGE_24BIT:
      case EFI_HII_IIBT_IMAGE_24BIT_TRANS:
        // No palette index here, so the sizes sit one byte earlier and the pixels start at 5, with
        // three bytes each.
        length = 5 + uint64_t{walk.U16(blocks, at + 1, what)} * walk.U16(blocks, at + 3, what) * 3;
        ++current;
        break;
      case EFI_HII_IIBT_DUPLICATE:
        length = 3;
        ++current;
        break;
      case EFI_HII_IIBT_IMAGE_JPEG:
      case EFI_HII_IIBT_IMAGE_PNG:
        // The 32-bit payload size is added in 64 bits, so a size near the top of its range can't
        // wrap to a short step.
        length = 5 + uint64_t{walk.U32(blocks, at + 1, what)};
        ++current;
        break;
      case EFI_HII_IIBT_SKIP1:
        length = 2;
        current = static_cast<uint16_t>(current + walk.U8(blocks, at + 1, what));
        break;
      case EFI_HII_IIBT_SKIP2:
        length = 3;
        current = static_cast<uint16_t>(current + walk.U16(blocks, at + 1, what));
        break;
      default:
        length = 0;  // unknown blocks halt the walk where they stand
        break;
    }
    if (walk.Faulted()) return kFaulted;
    // Covers unknown types as well as EXT blocks that store a length of 0; the other cases add a
    // fixed part that is not zero.
    if (length == 0) {
      walk.Hang("GetImage never steps past the image block of type " + std::to_string(type) +
                " at offset " + std::to_string(at) + " (looking for image " + std::to_string(id) +
                ")");
      return kFaulted;
    }
    at += length;
  }
  if (nextId != nullptr) *nextId = current;
  return EFI_NOT_FOUND;  // also after a DUPLICATE of id 0: the END block is no image
}

// Turns one bitmap block into pixels. The package must have image blocks, and the offset must be
// that of a bitmap block, as found through FindImageBlock, because the type byte is read
// unchecked. The image is filled in only after all checks have passed, while flags is set earlier
// and may be changed on failure too.
EFI_STATUS ExpandBitmapBlock(Walk& walk, const ImagePackage& package, uint64_t offset,
                             DecodedImage& image, uint32_t& flags) {
  const std::span<const uint8_t> blocks = *package.blocks;
  const char* what = "image block";
  const uint8_t type = blocks[offset];
  flags = 0;
  if (type == EFI_HII_IIBT_IMAGE_24BIT || type == EFI_HII_IIBT_IMAGE_24BIT_TRANS) {
    if (type == EFI_HII_IIBT_IMAGE_24BIT_TRANS) flags = EFI_IMAGE_TRANSPARENT;
    const uint16_t width = walk.U16(blocks, offset + 1, what);
    const uint16_t height = walk.U16(blocks, offset + 3, what);
    if (walk.Faulted()) return kFaulted;
    // Measured as output, at four bytes a pixel, and before the pixel data is checked. An image
    // that is too large therefore ends in an error status and not in a fault.
    if (uint64_t{width} * height * 4 > kPoolLimit) return EFI_OUT_OF_RESOURCES;
    const uint64_t bytes = uint64_t{width} * height * 3;
    if (!walk.Readable(blocks, offset + 5, bytes, "24-bit image pixels")) return kFaulted;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t{width} * height);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      const uint8_t* rgb = blocks.data() + offset + 5 + 3 * i;  // b, g, r
      image.pixels[i] = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{rgb[0], rgb[1], rgb[2], 0};
    }
    return EFI_SUCCESS;
  }
  // 1-, 4- and 8-bit blocks share their first fields: PaletteIndex, Width, Height.
  if (!walk.Readable(blocks, offset, 7, what)) return kFaulted;
  if (type == EFI_HII_IIBT_IMAGE_1BIT_TRANS || type == EFI_HII_IIBT_IMAGE_4BIT_TRANS ||
      type == EFI_HII_IIBT_IMAGE_8BIT_TRANS) {
    flags = EFI_IMAGE_TRANSPARENT;
  }
  const uint8_t paletteIndex = blocks[offset + 1];
  const uint16_t width = walk.U16(blocks, offset + 2, what);
  const uint16_t height = walk.U16(blocks, offset + 4, what);
  if (uint64_t{width} * height * 4 > kPoolLimit) return EFI_OUT_OF_RESOURCES;
  if (!package.palette) {
    // No palette block: its pointer is NULL and the palette is read from address 2.
    walk.WildRead("a bitmap image block of type " + std::to_string(type) +
                  " in a package without palettes reads its palette from address 2");
    return kFaulted;
  }
  const std::span<const uint8_t> palettes = *package.palette;
  // The first palette follows the 16-bit count. Indexes count from 1, and index 0 lands on the
  // first palette as well. With palettes of 6 and 48 bytes, index 3 moves from 2 to 10 and then to
  // 60.
  uint64_t palette = 2;
  for (unsigned index = 1; index < paletteIndex; ++index) {
    palette +=
        uint64_t{walk.U16(palettes, palette, "palette size (palette index past the palettes)")} + 2;
    if (walk.Faulted()) return kFaulted;
  }
  const uint16_t paletteBytes =
      walk.U16(palettes, palette, "palette size (palette index past the palettes)");
  if (!walk.Readable(palettes, palette, uint64_t{paletteBytes} + 2, "palette copy"))
    return kFaulted;
  // Filled with black up front, so a pixel whose index lies past the palette's end gets black and
  // the lookup stays inside the table.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> colours(256,
                                                     EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, 0});
  // Three bytes a colour; a remainder is ignored, so 50 bytes give 16 colours.
  const unsigned entries = paletteBytes / 3;
  const bool oneBit = type == EFI_HII_IIBT_IMAGE_1BIT || type == EFI_HII_IIBT_IMAGE_1BIT_TRANS;
  const bool fourBit = type == EFI_HII_IIBT_IMAGE_4BIT || type == EFI_HII_IIBT_IMAGE_4BIT_TRANS;
  if (oneBit && entries < 2) {
    // The 1-bit expansion takes two colours from its copy of the palette.
    walk.Readable(std::span<const uint8_t>(palettes.data() + palette, uint64_t{paletteBytes} + 2),
                  2, 6, "1-bit image palette (fewer than two colours)");
    return kFaulted;
  }
  // A palette may hold more colours than the pixel format can address; the extra ones are left
  // out.
  const unsigned used = std::min(entries, oneBit ? 2u : fourBit ? 16u : 256u);
  for (unsigned i = 0; i < used; ++i) {
    const uint8_t* rgb = palettes.data() + palette + 2 + 3 * i;
    colours[i] = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{rgb[0], rgb[1], rgb[2], 0};
  }
  const uint64_t rowBytes = oneBit    ? (uint64_t{width} + 7) / 8
                            : fourBit ? (uint64_t{width} + 1) / 2
                                      : width;
  // Covers every byte the loops below touch, which is why they can index the data directly.
  if (!walk.Readable(blocks, offset + 6, rowBytes * height, "bitmap image pixels")) return kFaulted;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t{width} * height);
  const uint8_t* data = blocks.data() + offset + 6;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t byte = data[y * rowBytes + (oneBit ? x / 8 : fourBit ? x / 2 : x)];
      // The leftmost pixel sits in the highest bits. At one bit a pixel, x = 10 is in byte 1 after
      // a shift by 5; at four bits, the byte A3 gives index 10 to the even pixel and 3 to the odd
      // one.
      const unsigned index = oneBit    ? (byte >> (7 - x % 8)) & 1
                             : fourBit ? (x % 2 == 0 ? byte >> 4 : byte & 0x0F)
                                       : byte;
      image.pixels[size_t{y} * width + x] = colours[index];
    }
  }
  return EFI_SUCCESS;
}

// ---- Forms ------------------------------------------------------------------------

void WalkFormSets(Walk& walk, const std::vector<uint8_t>& ifr, std::vector<FormSetEntry>& entries) {
  // HiiGetFormSetFromHiiHandle walks the opcodes of the exported package,
  // header included; offsets here are from the IFR bytes after it.
  const std::span<const uint8_t> bytes = ifr;
  // Ends at the first form set or at the end of the bytes. A package without a form set adds no
  // entry, and neither does one that faults.
  for (uint64_t at = 0; at < bytes.size();) {
    const uint8_t opcode = walk.U8(bytes, at, "IFR opcode");
    // The top bit of the second byte is the opcode's scope flag, so it is masked off: 0x86 is a
    // length of 6.
    const uint8_t length = walk.U8(bytes, at + 1, "IFR opcode") & 0x7F;
    if (walk.Faulted()) return;
    if (length == 0) {
      walk.Hang("the setup front page loops on an IFR opcode of length 0 at offset " +
                std::to_string(at) + " of a forms package");
      return;
    }
    if (opcode == kIfrFormSetOp) {
      // FormSetTitle follows the opcode header and the form set GUID.
      walk.Readable(bytes, at, length, "IFR form set");
      // The title's offset is 2 header bytes plus the 16-byte GUID. An opcode shorter than 20
      // bytes does not reach the title's end and gets title 0.
      const uint16_t title = length >= 20 ? walk.U16(bytes, at + 18, "IFR form set title") : 0;
      if (walk.Faulted()) return;
      entries.push_back(FormSetEntry{title});
      return;  // one form set per forms package
    }
    at += length;
  }
}

// ---- Vetting ----------------------------------------------------------------------

bool VetList(std::span<const uint8_t> list, const std::vector<FontKey>& globalFonts,
             std::string& why) {
  // Takes the list in on a trial basis: the Walk and the ListContent live only for this call. The
  // reason is written only when the answer is false.
  Walk walk;
  ListContent content;
  if (!walk.Readable(list, 0, sizeof(EFI_HII_PACKAGE_LIST_HEADER), "package list header")) {
    why = walk.Fault()->message;
    return false;
  }
  const EFI_STATUS status = AddPackages(walk, list, content, globalFonts);
  // Asked before the status so that the message names the exact read or loop. The status branch is
  // left for refusals such as a second package of the same language.
  if (walk.Faulted()) {
    why = walk.Fault()->message;
    return false;
  }
  if (EFI_ERROR(status)) {
    why = "NewPackageList would fail half-way";
    return false;
  }
  if (!content.image) return true;
  if (!content.image->blocks) {
    why = "GetImage would walk image blocks from address 0 (ImageInfoOffset 0)";
    return false;
  }
  const std::span<const uint8_t> blocks = *content.image->blocks;
  uint64_t offset = 0;
  uint16_t next = 1;
  // Id 0 matches no block, so this one pass counts the ids and leaves the next free one in next. A
  // circle of DUPLICATE blocks is not noticed here, only in the lookups below.
  FindImageBlock(walk, blocks, 0, offset, &next);
  // Each lookup below starts again at the first block, so the work grows with the square of the
  // number of ids; this keeps it bounded. If the ids have wrapped and next is 0, the unsigned
  // subtraction gives 4294967295.
  if (!walk.Faulted() && next - 1u > HiiDatabase::kMaxVettedImages) {
    why = "more than " + std::to_string(HiiDatabase::kMaxVettedImages) + " image ids";
    return false;
  }
  // Goes through the ids and not the blocks, so that DUPLICATE chains are followed as a real
  // lookup would. Ids that are not found are passed over.
  for (uint32_t id = 1; id < next && !walk.Faulted(); ++id) {
    if (FindImageBlock(walk, blocks, static_cast<uint16_t>(id), offset) != EFI_SUCCESS) {
      continue;
    }
    const uint8_t type = blocks[offset];
    if (type == EFI_HII_IIBT_IMAGE_JPEG || type == EFI_HII_IIBT_IMAGE_PNG) {
      // The JPEG or PNG data is not decoded; its stated size only has to fit inside the copied
      // blocks.
      walk.Readable(blocks, offset + 5, walk.U32(blocks, offset + 1, "image block"),
                    "image payload");
    } else if (type >= EFI_HII_IIBT_IMAGE_1BIT && type <= EFI_HII_IIBT_IMAGE_24BIT_TRANS) {
      DecodedImage image;
      uint32_t flags = 0;
      // The status is dropped on purpose: an image too large for the pool is an ordinary error,
      // while a fault stays in walk and is picked up after the loop.
      ExpandBitmapBlock(walk, *content.image, offset, image, flags);
    }
  }
  if (walk.Faulted()) {
    why = walk.Fault()->message;
    return false;
  }
  return true;
}

// Wraps ready-made packages in a list header and an END package. The input should not contain an
// END of its own, since AddPackages stops at the first one.
std::vector<uint8_t> MakeList(const EFI_GUID& guid, std::span<const uint8_t> packages) {
  std::vector<uint8_t> list(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  // Counts the header, the packages and the END: 100 bytes of packages give 20 + 100 + 4 = 124.
  const uint32_t length =
      static_cast<uint32_t>(list.size() + packages.size() + sizeof(EFI_HII_PACKAGE_HEADER));
  std::memcpy(list.data(), &guid, sizeof(guid));
  std::memcpy(list.data() + sizeof(guid), &length, sizeof(length));
  list.insert(list.end(), packages.begin(), packages.end());
  // A package header of Length 4 in three bytes, low byte first, followed by the type.
  list.insert(list.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
  return list;
}

}  // namespace splash::sim::hii
