// The committed font strips, glyph map and metrics tables: the format the
// driver decodes and the glyph geometry its opaque drawing relies on.
#include "codec/LzwDecoder.h"
#include "resources/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace {

// Checks the font data at three levels: the raw bytes of the strips, the pixels they decode to,
// and the tables that lead from a character to its glyph. A character's position in this string is
// its glyph number, which selects both its cell in a strip, where cells are stacked downwards, and
// its advance in the metrics. Most pixel checks go through Decode, and InkOf then measures one
// cell; the code-stream test instead walks the bits itself, so it does not depend on the driver's
// decoder.
constexpr std::string_view kGlyphChars =
    " !,.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct StripCase {
  int font;
  int width;
  int height;
  int cellHeight;
};

// The heights are 56 cells stacked: 56 x 30 = 1680 and 56 x 45 = 2520.
constexpr StripCase kStrips[] = {{0, 23, 1680, 30}, {1, 34, 2520, 45}};

// The low byte comes first: a height of 2520 (0x09D8) is stored as D8 09.
int Le16(const UINT8 *p) { return p[0] | p[1] << 8; }

std::vector<UINT8> Decode(const StripCase &strip) {
  // The nonzero fill keeps a pixel the decoder never wrote from passing as blank. Decoding starts
  // 4 bytes in, after the two 16-bit sizes.
  std::vector<UINT8> pixels(static_cast<size_t>(strip.width * strip.height), 0xA5);
  EXPECT_EQ(DecodeLzwRaster(mFontStrips[strip.font] + 4, strip.width, strip.height, pixels.data()),
            EFI_SUCCESS);
  return pixels;
}

// All four stay -1 for a cell without ink.
struct Ink {
  int left = -1, right = -1, top = -1, bottom = -1;
};

// Any nonzero coverage counts as ink, however faint. Rows run downwards, so top keeps the first
// inked row while bottom is overwritten by each later one. Glyph 4 of strip 0 starts at row 4 x 30
// = 120, which is pixel 120 x 23 = 2760.
Ink InkOf(const StripCase &strip, const std::vector<UINT8> &pixels, int glyph) {
  Ink ink;
  for (int y = 0; y < strip.cellHeight; ++y) {
    for (int x = 0; x < strip.width; ++x) {
      if (pixels[static_cast<size_t>((glyph * strip.cellHeight + y) * strip.width + x)] != 0) {
        ink.left = ink.left < 0 ? x : std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = ink.top < 0 ? y : ink.top;
        ink.bottom = y;
      }
    }
  }
  return ink;
}

TEST(FontStrips, FormatIsHeaderThenCodeStreamThenTrailer) {
  for (const StripCase &strip : kStrips) {
    SCOPED_TRACE(strip.font);
    const UINT8 *bytes = mFontStrips[strip.font];
    EXPECT_EQ(Le16(bytes), strip.width);
    EXPECT_EQ(Le16(bytes + 2), strip.height);
    EXPECT_EQ(strip.height, FONT_GLYPH_COUNT * strip.cellHeight);
    EXPECT_EQ(bytes[4], 8);
    std::vector<int> blocks;
    const UINT8 *at = bytes + 5;
    // Each sub-block is a length byte followed by that many data bytes; a zero length ends the
    // chain and leaves the trailer at at[1].
    for (; *at != 0; at += 1 + *at) {
      blocks.push_back(*at);
    }
    ASSERT_GE(blocks.size(), 2u);
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i], 255) << "sub-block " << i;
    }
    EXPECT_EQ(at[1], 0x3B);
  }
}

TEST(FontStrips, DecodeToWholeRastersOfCoverage) {
  for (const StripCase &strip : kStrips) {
    SCOPED_TRACE(strip.font);
    const std::vector<UINT8> pixels = Decode(strip);
    ASSERT_EQ(pixels.size(), strip.font == 0 ? 38640u : 85680u);
    // One pixel fewer leaves a value over: the stream holds exactly the raster.
    std::vector<UINT8> fewer(pixels.size() - 1);
    // A width of 1 lets the height state any pixel count; one pixel fewer no longer divides into
    // rows of the strip's width.
    EXPECT_EQ(DecodeLzwRaster(mFontStrips[strip.font] + 4, 1, static_cast<INT32>(fewer.size()),
                              fewer.data()),
              EFI_ABORTED);
    EXPECT_NE(std::find(pixels.begin(), pixels.end(), 0), pixels.end());
    EXPECT_NE(std::find(pixels.begin(), pixels.end(), 255), pixels.end());
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.begin() + strip.width * strip.cellHeight,
                            [](UINT8 v) { return v == 0; }))
        << "the space must be blank";
  }
}

// First and last ink rows of every glyph in both strips. Capitals 7..23 and
// 10..35, x-height tops 11 and 17, ascenders 6 and 9, descenders down to 29
// and 43; round bottoms one row lower, and strip 0's round capitals C, G, O
// and S one row higher (Q tops at the capitals' row). J descends as it does in
// the face.
struct GlyphRows {
  // Rows count from the top of the glyph's own cell; the suffix 0 or 1 is the font.
  char c;
  int top0, bottom0, top1, bottom1;
};

constexpr GlyphRows kRows[] = {
    {'!', 7, 23, 10, 35},  {',', 21, 26, 32, 39},  {'.', 21, 23, 32, 35},
    {'A', 7, 23, 10, 35},  {'B', 7, 23, 10, 35},   {'C', 6, 24, 10, 36},
    {'D', 7, 23, 10, 35},  {'E', 7, 23, 10, 35},   {'F', 7, 23, 10, 35},
    {'G', 6, 24, 10, 36},  {'H', 7, 23, 10, 35},   {'I', 7, 23, 10, 35},
    {'J', 7, 29, 10, 43},  {'K', 7, 23, 10, 35},   {'L', 7, 23, 10, 35},
    {'M', 7, 23, 10, 35},  {'N', 7, 23, 10, 35},   {'O', 6, 24, 10, 36},
    {'P', 7, 23, 10, 35},  {'Q', 7, 27, 10, 40},   {'R', 7, 23, 10, 35},
    {'S', 6, 24, 10, 36},  {'T', 7, 23, 10, 35},   {'U', 7, 24, 10, 36},
    {'V', 7, 23, 10, 35},  {'W', 7, 23, 10, 35},   {'X', 7, 23, 10, 35},
    {'Y', 7, 23, 10, 35},  {'Z', 7, 23, 10, 35},   {'a', 11, 24, 17, 36},
    {'b', 6, 24, 9, 36},   {'c', 11, 24, 17, 36},  {'d', 6, 24, 9, 36},
    {'e', 11, 24, 17, 36}, {'f', 6, 23, 9, 35},    {'g', 11, 29, 17, 43},
    {'h', 6, 23, 9, 35},   {'i', 6, 23, 9, 35},    {'j', 6, 29, 9, 43},
    {'k', 6, 23, 9, 35},   {'l', 6, 23, 9, 35},    {'m', 11, 23, 17, 35},
    {'n', 11, 23, 17, 35}, {'o', 11, 24, 17, 36},  {'p', 11, 29, 17, 43},
    {'q', 11, 29, 17, 43}, {'r', 11, 23, 17, 35},  {'s', 11, 24, 17, 36},
    {'t', 8, 23, 11, 35},  {'u', 11, 24, 17, 36},  {'v', 11, 23, 17, 35},
    {'w', 11, 23, 17, 35}, {'x', 11, 23, 17, 35},  {'y', 11, 29, 17, 43},
    {'z', 11, 23, 17, 35},
};

TEST(FontStrips, GlyphInkFillsItsColumnsAndRows) {
  // The space is the one glyph left out, as it has no ink to measure.
  static_assert(std::size(kRows) == FONT_GLYPH_COUNT - 1);
  for (const StripCase &strip : kStrips) {
    const std::vector<UINT8> pixels = Decode(strip);
    // Byte 0 of the metrics is the cell height, so the advances start at byte 1.
    const UINT8 *advances = mFontMetrics[strip.font] + 1;
    for (const GlyphRows &rows : kRows) {
      const int glyph = static_cast<int>(kGlyphChars.find(rows.c));
      SCOPED_TRACE(testing::Message() << "font " << strip.font << " glyph '" << rows.c << "'");
      const Ink ink = InkOf(strip, pixels, glyph);
      // Opaque cells: ink ends one column before the next glyph's cell.
      const int lastColumn = rows.c == 'W' ? strip.width - 1 : advances[glyph] - 2;
      EXPECT_EQ(ink.left, 0);
      // An advance of 10 puts the last ink in column 8 and leaves column 9 blank.
      EXPECT_EQ(ink.right, lastColumn);
      EXPECT_EQ(ink.top, strip.font == 0 ? rows.top0 : rows.top1);
      EXPECT_EQ(ink.bottom, strip.font == 0 ? rows.bottom0 : rows.bottom1);
      // The comparison subtracts 1 for font 1 only: its ink must end above row 44, keeping the
      // last row blank, while font 0 may use its last row, 29.
      EXPECT_LT(ink.bottom, strip.cellHeight - (strip.font == 1));
    }
  }
}

// The code stream read as a decoder reads it: every clear code but the first
// comes right after the code with which the decoder defines entry 4095, so
// the strips decode through the full table; the end code follows the last
// pixel's code.
TEST(FontStrips, TablesFillToEntry4095BeforeEveryClear) {
  for (const StripCase &strip : kStrips) {
    SCOPED_TRACE(strip.font);
    const UINT8 *bytes = mFontStrips[strip.font];
    std::vector<UINT8> data;
    for (const UINT8 *at = bytes + 5; *at != 0; at += 1 + *at) {
      // The sub-blocks are joined first because a code may straddle two of them.
      data.insert(data.end(), at + 1, at + 1 + *at);
    }
    size_t bit = 0;
    auto get = [&](int width) {
      int code = 0;
      for (int j = 0; j < width; ++j, ++bit) {
        // Bits are taken lowest first: a 9-bit code is byte 0 plus the lowest bit of byte 1 as its
        // bit 8. Running out of data makes at() throw instead of reading on.
        code |= ((data.at(bit / 8) >> (bit % 8)) & 1) << j;
      }
      return code;
    };
    constexpr int kClear = 256;
    int width = 9;
    // Values 0 to 255 are pixels, 256 is the clear and 257 the end code, so 258 is the first entry
    // a decoder can define.
    int next = 258;
    bool opening = true;
    int clears = 0;
    int fullClears = 0;
    for (;;) {
      const int code = get(width);
      if (code == kClear + 1) break;
      if (code == kClear) {
        if (clears++ > 0) {
          EXPECT_EQ(next, 4096) << "clear " << clears << " with the table not yet full";
          fullClears += next == 4096;
        }
        width = 9;
        next = 258;
        opening = true;
        continue;
      }
      // A code equal to next is legal: it names the entry that the decoder defines while handling
      // this very code.
      ASSERT_LE(code, next) << "code beyond the table";
      // The first code after a clear has no predecessor to extend, so it defines no entry.
      if (!opening) {
        ASSERT_LT(next, 4096) << "a code after the table filled, not a clear";
        ++next;
        // Once entry 511 exists, next is 512 and the following code is read with 10 bits. The
        // width stays at 12 when next reaches 4096.
        if (next == (1 << width) && width < 12) ++width;
      }
      opening = false;
    }
    EXPECT_GE(fullClears, 1);
    // The opening clear is the only one allowed to come before the table is full.
    EXPECT_EQ(clears, fullClears + 1);
    // Fewer than 8 bits may remain, which is just the padding of the last byte.
    EXPECT_LT(data.size() * 8 - bit, 8u) << "codes after the end code";
  }
}

TEST(FontTables, GlyphMapCoversPrintableAsciiWithTheSpaceAsFallback) {
  for (int c = 0x20; c <= 0x7F; ++c) {
    // A character without a glyph, such as a digit, is expected to map to 0, the space.
    const size_t at = kGlyphChars.find(static_cast<char>(c));
    const int expected = at == std::string_view::npos ? 0 : static_cast<int>(at);
    EXPECT_EQ(mGlyphMap[c - 0x20], expected) << "character 0x" << std::hex << c;
  }
}

TEST(FontTables, MetricsGiveCellHeightsAndPromptWidths) {
  constexpr std::u16string_view kPrompt = u"To interrupt normal startup, press Enter";
  constexpr struct {
    int font, cellHeight, cellWidth, promptWidth, spaceAdvance;
  } kCases[] = {{0, 30, 23, 405, 8}, {1, 45, 34, 562, 11}};
  for (const auto &font : kCases) {
    SCOPED_TRACE(font.font);
    const UINT8 *metrics = mFontMetrics[font.font];
    EXPECT_EQ(metrics[0], font.cellHeight);
    int width = 0;
    for (char16_t c : kPrompt) {
      // The index c - 0x20 needs printable ASCII, which the prompt is; the 1 skips the cell
      // height.
      width += metrics[1 + mGlyphMap[c - 0x20]];
    }
    EXPECT_EQ(width, font.promptWidth);
    // The hyphen has no glyph of its own, so it advances like the space.
    EXPECT_EQ(metrics[1 + mGlyphMap['-' - 0x20]], font.spaceAdvance);
    for (int g = 0; g < FONT_GLYPH_COUNT; ++g) {
      const bool isW = kGlyphChars[g] == 'W';
      // Both sides are truth values: W, and no other glyph, must advance further than the cell is
      // wide.
      EXPECT_EQ(metrics[1 + g] > font.cellWidth, isW) << "glyph " << g;
    }
    // That is 24 against a 23-pixel cell in font 0, and 35 against 34 in font 1.
    EXPECT_EQ(metrics[1 + mGlyphMap['W' - 0x20]], font.cellWidth + 1);
  }
}

} // namespace
