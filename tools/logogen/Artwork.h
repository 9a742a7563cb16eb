// The project's logo: a water drop landing in a ripple ring, and the wordmark
// "SplashDxe", drawn on black in a 32-colour palette.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "tools/gif/GifWriter.h"

namespace splash::logogen {

// Index 0 is the black background; 1..15 blend it towards the mark's blue
// and 16..31 towards white, in linear light.
inline constexpr int kPaletteSize = 32;
inline constexpr int kBlueLevels = 15;
inline constexpr int kWhiteLevels = 16;
std::vector<gif::Rgb> LogoPalette();

struct Raster {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // palette indices, rows from the top
};

class Artist {
 public:
  // Throws std::runtime_error when the font cannot be loaded.
  explicit Artist(const std::filesystem::path &fontPath);
  ~Artist();
  Artist(const Artist &) = delete;
  Artist &operator=(const Artist &) = delete;

  // The logo at width x width / 3.
  Raster Draw(uint32_t width) const;

 private:
  struct Font;
  std::unique_ptr<Font> font_;
};

}  // namespace splash::logogen
