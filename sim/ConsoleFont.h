// Glyphs of the simulated text console: 8 x 19 cells of 8-bit coverage,
// rendered once per character with FreeType from DejaVu Sans Mono.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace splash::sim {

class ConsoleFont {
 public:
  static constexpr uint32_t kCellWidth = 8;
  static constexpr uint32_t kCellHeight = 19;
  using Cell = std::array<uint8_t, kCellWidth * kCellHeight>;  // row after row

  // The shared font; loaded on first use.
  static ConsoleFont& Shared();

  // Coverage of the character's cell (0 background, 255 ink). Characters the
  // font lacks, and every character when the font file cannot be loaded,
  // come out as a blank cell.
  const Cell& Glyph(char16_t ch);
  bool Loaded() const { return mLoaded; }

 private:
  ConsoleFont();
  ~ConsoleFont();
  ConsoleFont(const ConsoleFont&) = delete;
  ConsoleFont& operator=(const ConsoleFont&) = delete;

  struct Impl;
  std::unique_ptr<Impl> mImpl;
  bool mLoaded = false;
};

}  // namespace splash::sim
