// Random rasters for the decoder tests: glyph-like (mostly background with
// runs of ink) or noise, which fills the LZW table fast and so exercises the
// full table and the clears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace splash::test {

inline std::vector<uint8_t> RandomRaster(size_t count, unsigned valueLimit, bool noise,
                                         std::mt19937& rng) {
  std::vector<uint8_t> raster(count);
  unsigned value = 0;
  for (auto& p : raster) {
    if (noise) {
      p = static_cast<uint8_t>(rng() % valueLimit);
    } else {
      if (rng() % 6 == 0) value = rng() % 3 == 0 ? rng() % valueLimit : 0;
      p = static_cast<uint8_t>(value);
    }
  }
  return raster;
}

}  // namespace splash::test
