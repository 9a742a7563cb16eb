// Renders the prompt font glyphs from a TrueType font through FreeType, each
// fitted exactly to the columns and rows that the driver's drawing relies on.
#pragma once

#include "tools/fontgen/FontLayout.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace splash::fontgen {

// Coverage values 0..255, row after row; kGlyphCount cells stacked top down.
struct StripRaster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

class GlyphRenderer {
public:
  // Throws std::runtime_error when the font cannot be opened or lacks a glyph.
  explicit GlyphRenderer(const std::filesystem::path &fontFile);
  ~GlyphRenderer();
  GlyphRenderer(const GlyphRenderer &) = delete;
  GlyphRenderer &operator=(const GlyphRenderer &) = delete;

  // Throws std::runtime_error when a glyph cannot be made to meet the metrics.
  StripRaster RenderStrip(const FontLayout &font) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace splash::fontgen
