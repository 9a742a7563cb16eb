// The fixed geometry of the two prompt fonts: cell sizes, vertical metrics and
// advance widths that the driver's drawing and measuring rely on.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace splash::fontgen {

inline constexpr int kGlyphCount = 56;

// Cell g holds the glyph of kGlyphChars[g].
inline constexpr std::string_view kGlyphChars =
    " !,.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Rows count from 0 at the top of a cell.
struct FontLayout {
  int cellWidth;
  int cellHeight;
  int capitalTop;
  int baseline; // last ink row of flat-bottomed capitals
  int xHeightTop;
  int ascenderTop;
  int descenderBottom; // last ink row of descenders
  bool roundCapitalsOvershootTop;
  std::array<uint8_t, kGlyphCount> advances;
};

inline constexpr std::array<FontLayout, 2> kFonts = {{
    {23, 30, 7, 23, 11, 6, 29, true,
     {8,  4,  5,  4,  17, 12, 14, 15, 10, 10, 16, 13, 4,  7,  14, 11, 19, 15, 17,
      11, 17, 12, 11, 13, 15, 16, 24, 16, 16, 13, 12, 13, 10, 12, 12, 9,  12, 12,
      4,  6,  12, 4,  19, 12, 14, 13, 12, 8,  10, 9,  12, 12, 20, 12, 12, 11}},
    {34, 45, 10, 35, 17, 9, 43, false,
     {11, 5,  7,  5,  25, 17, 20, 21, 14, 14, 22, 19, 5,  10, 20, 15, 27, 21, 25,
      16, 25, 17, 16, 19, 21, 23, 35, 23, 23, 18, 16, 18, 15, 18, 17, 13, 18, 17,
      5,  9,  17, 5,  27, 17, 19, 18, 18, 11, 13, 13, 17, 17, 29, 17, 17, 15}},
}};

// Glyph of a character of 0x20..0x7F; characters without a glyph get the space.
constexpr uint8_t GlyphOf(char c) {
  const size_t at = kGlyphChars.find(c);
  return at == std::string_view::npos ? 0 : static_cast<uint8_t>(at);
}

// The round capitals C, G, O and S reach one row above the capitals where the
// font says so; Q, round too, tops at the capitals' row like the others.
constexpr bool RoundCapitalOvershootsTop(const FontLayout &font, char c) {
  return font.roundCapitalsOvershootTop && std::string_view("CGOS").find(c) != std::string_view::npos;
}

// Ink spans columns 0 .. InkWidth - 1; W is the one glyph wider than its cell.
constexpr int InkWidth(const FontLayout &font, int glyph) {
  const int width = font.advances[glyph] - 1;
  return width > font.cellWidth ? font.cellWidth : width;
}

} // namespace splash::fontgen
