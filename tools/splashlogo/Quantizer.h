// Colour reduction to a GIF palette: the exact colours when there are few
// enough, otherwise median cut with optional Floyd-Steinberg dithering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/gif/GifWriter.h"
#include "tools/splashlogo/Picture.h"

namespace splash::logo {

struct IndexedPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  std::vector<gif::Rgb> palette;  // 1 to 256 entries
  bool exact = false;             // every pixel kept its colour
};

class Quantizer {
 public:
  // Builds the colour histogram once; Quantize may then run many times.
  explicit Quantizer(const RgbImage &image);

  size_t DistinctColours() const { return distinct_; }
  // At most maxColours (1..256) colours.
  IndexedPicture Quantize(size_t maxColours, bool dither) const;
  // The palette Quantize uses: the exact colours when there are few enough,
  // else median cut refined by a few rounds of k-means over the histogram.
  std::vector<gif::Rgb> Palette(size_t maxColours) const;

 private:
  struct Bucket {
    uint64_t count = 0;
    uint64_t sum[3] = {0, 0, 0};
    uint8_t key[3] = {0, 0, 0};  // 6-bit channel values
  };

  IndexedPicture Exact() const;
  std::vector<gif::Rgb> MedianCut(size_t colours) const;
  void Refine(std::vector<gif::Rgb> &palette) const;

  const RgbImage &image_;
  size_t distinct_ = 0;
  std::vector<Bucket> buckets_;  // non-empty 6-bit-per-channel cells
};

// Maps every pixel of `image` to its nearest palette entry (perceptually
// weighted RGB distance), with serpentine Floyd-Steinberg error diffusion
// when `dither`. The palette may come from another size of the same picture.
IndexedPicture Remap(const RgbImage &image, const std::vector<gif::Rgb> &palette, bool dither);

}  // namespace splash::logo
