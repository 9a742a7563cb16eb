/*
 * Turns a rendered glyph strip into three PNG pictures: an enlarged grid of the cells with guide
 * lines, and one line of text at two zooms. Sheet and Prompt each fill an RGB Image in memory,
 * reading the strip through Coverage, and WritePng then streams that image to disk. Cell sizes,
 * advances and guide rows come from the FontLayout, so it must be the layout the strip was
 * rendered with, as Coverage indexes by it without a check. Problems with opening a file or inside
 * libpng surface as std::runtime_error.
 */
#include "tools/fontgen/Text.h"
#include "tools/fontgen/GlyphSheet.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace splash::fontgen {
namespace {

using Rgb = std::array<uint8_t, 3>;

// Three bytes per pixel, rows top down with no padding, so row y starts at byte y * width * 3;
// WritePng hands rows to libpng on that basis.
struct Image {
  int width;
  int height;
  std::vector<uint8_t> rgb;

  Image(int w, int h, Rgb fill) : width(w), height(h), rgb(static_cast<size_t>(w * h * 3)) {
    for (size_t i = 0; i < rgb.size(); i += 3) {
      rgb[i] = fill[0];
      rgb[i + 1] = fill[1];
      rgb[i + 2] = fill[2];
    }
  }

  // Coordinates outside the image are ignored, so the drawing loops need no clipping of their own.
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < width && y < height) {
      uint8_t *p = &rgb[static_cast<size_t>((y * width + x) * 3)];
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
    }
  }
};

void WritePng(const std::filesystem::path &path, const Image &image) {
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) {
    throw std::runtime_error(Cat("cannot write ", path.string()));
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // Stays null when png is null, so the one test below covers both failures.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("cannot set up libpng");
  }
  // A libpng error in the calls below jumps back here with a nonzero result. The pointers used in
  // this branch are set before the setjmp and not changed until the final cleanup, so they still
  // hold after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error(Cat("libpng failed writing ", path.string()));
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, &image.rgb[static_cast<size_t>(y * image.width * 3)]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

// The strip is one cell wide with the cells stacked, so in the 23 x 30 font glyph 2 at x 3, y 5 is
// pixel (2 * 30 + 5) * 23 + 3 = 1498.
uint8_t Coverage(const FontLayout &font, const StripRaster &strip, int glyph, int x, int y) {
  return strip.pixels[static_cast<size_t>((glyph * font.cellHeight + y) * font.cellWidth + x)];
}

Image Sheet(const FontLayout &font, const StripRaster &strip) {
  constexpr int kZoom = 4;
  constexpr int kColumns = 8;
  constexpr int kGap = 6;
  // Rounded up so that a part-filled last row would still get room; 56 glyphs in 8 columns make 7
  // rows.
  const int rows = (kGlyphCount + kColumns - 1) / kColumns;
  const int pitchX = font.cellWidth * kZoom + kGap;
  const int pitchY = font.cellHeight * kZoom + kGap;
  // Each pitch includes the gap before a cell, and the extra gap closes the right and bottom
  // sides: the 23 x 30 font gives 8 * 98 + 6 = 790 by 7 * 126 + 6 = 888.
  Image image(kColumns * pitchX + kGap, rows * pitchY + kGap, {40, 40, 48});
  for (int g = 0; g < kGlyphCount; ++g) {
    const int left = kGap + (g % kColumns) * pitchX;
    const int top = kGap + (g / kColumns) * pitchY;
    const int limit = InkWidth(font, g);
    for (int y = 0; y < font.cellHeight; ++y) {
      for (int x = 0; x < font.cellWidth; ++x) {
        const uint8_t v = Coverage(font, strip, g, x, y);
        // Columns the glyph may not ink are tinted, so a stray pixel shows.
        const Rgb c = x < limit ? Rgb{v, v, v} : Rgb{v, static_cast<uint8_t>(v / 2), 60};
        for (int dy = 0; dy < kZoom; ++dy) {
          for (int dx = 0; dx < kZoom; ++dx) {
            image.Set(left + x * kZoom + dx, top + y * kZoom + dy, c);
          }
        }
      }
    }
    // Guides along the top edge of a row: capitals, x-height, ascenders, and
    // the bottom edges of the baseline and descender rows.
    const std::pair<int, Rgb> guides[] = {
        {font.capitalTop, {0, 110, 220}},       {font.xHeightTop, {0, 170, 90}},
        {font.ascenderTop, {150, 60, 200}},     {font.baseline + 1, {220, 40, 40}},
        {font.descenderBottom + 1, {200, 140, 0}},
    };
    for (const auto &[row, colour] : guides) {
      // Every second pixel only, which leaves the artwork visible under the guide.
      for (int x = 0; x < font.cellWidth * kZoom; x += 2) {
        image.Set(left + x, top + row * kZoom, colour);
      }
    }
  }
  return image;
}

// Later cells overpaint whatever earlier cells left beyond their advance, background included.
// Text is taken byte by byte, so a character beyond ASCII draws one space cell per byte; empty
// text gives just the margins.
Image Prompt(const FontLayout &font, const StripRaster &strip, std::u8string_view text, int zoom) {
  int width = 0;
  int pen = 0;
  for (char8_t c : text) {
    // A cell usually reaches past its advance, so the sum of advances would cut off the end: "ll"
    // in the first font has pens 0 and 4 and needs 4 + 23 = 27 columns.
    width = std::max(width, pen + font.cellWidth);
    pen += font.advances[GlyphOf(static_cast<char>(c))];
  }
  constexpr int kMargin = 8;
  Image image((width + 2 * kMargin) * zoom, (font.cellHeight + 2 * kMargin) * zoom, {0, 0, 0});
  pen = kMargin;
  for (char8_t c : text) {
    const int g = GlyphOf(static_cast<char>(c));
    for (int y = 0; y < font.cellHeight; ++y) {
      for (int x = 0; x < font.cellWidth; ++x) {
        const uint8_t v = Coverage(font, strip, g, x, y);
        for (int dy = 0; dy < zoom; ++dy) {
          for (int dx = 0; dx < zoom; ++dx) {
            image.Set((pen + x) * zoom + dx, (kMargin + y) * zoom + dy, {v, v, v});
          }
        }
      }
    }
    pen += font.advances[g];
  }
  return image;
}

} // namespace

void WriteGlyphSheets(const std::filesystem::path &directory, int fontIndex,
                      const FontLayout &font, const StripRaster &strip, std::u8string_view text) {
  std::filesystem::create_directories(directory);
  WritePng(directory / Cat("font", fontIndex, "-sheet.png"), Sheet(font, strip));
  WritePng(directory / Cat("font", fontIndex, "-prompt.png"), Prompt(font, strip, text, 1));
  WritePng(directory / Cat("font", fontIndex, "-prompt-zoom.png"),
           Prompt(font, strip, text, 3));
}

} // namespace splash::fontgen
