// Draws the sample pictures of tools/splashlogo/samples/ (original test
// artwork): a gradient with shapes, a transparent badge and a 4-colour GIF.
//   splashlogo-samples OUTPUT_DIR
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/gif/GifWriter.h"

namespace {

// Coverage of a pixel by a disc edge, for anti-aliased shapes.
double Coverage(double distanceInside) { return std::clamp(distanceInside + 0.5, 0.0, 1.0); }

// Rows must be tightly packed, 3 or 4 bytes a pixel: the stride of 0 tells libpng so. Returns
// false if the file cannot be written.
bool WritePng(const std::string &path, int width, int height, bool alpha,
              const std::vector<uint8_t> &pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

// Later shapes are blended over earlier ones in floating point, and rounding happens once at the
// end. Both w and h must exceed 1, or the gradient divides by zero.
std::vector<uint8_t> GradientWithShapes(int w, int h) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = double(x) / (w - 1), v = double(y) / (h - 1);
      double c[3] = {30 + 120 * u, 40 + 60 * v, 120 + 100 * (1 - u)};
      // A soft-edged pale disc on the left.
      const double disc = Coverage(34 - std::hypot(x - 70.0, y - 60.0));
      // Coverage 0 keeps the background and 1 gives 235; a pixel centre exactly 34 from the disc's
      // centre gets half of each.
      for (int k = 0; k < 3; ++k) c[k] += (235 - c[k]) * disc;
      // An orange triangle in the middle: inside all three half-planes.
      const double t = std::min({y - 24.0, (x - 150.0) * 1.6 - (y - 96.0) * 0.8 + 0,
                                 (230.0 - x) * 1.6 - (y - 96.0) * 0.8}) ;
      const double tri = y <= 96 ? Coverage(std::min(t, 96.0 - y)) : 0;
      const double orange[3] = {245, 150, 40};
      for (int k = 0; k < 3; ++k) c[k] += (orange[k] - c[k]) * tri;
      // Three bars on the right, lighter each.
      for (int bar = 0; bar < 3; ++bar) {
        // The bars start at rows 30, 52 and 74, with grey levels 150, 190 and 230. They have hard
        // edges, unlike the disc.
        const int top = 30 + bar * 22;
        if (x >= 260 && x < 340 && y >= top && y < top + 12)
          for (int k = 0; k < 3; ++k) c[k] = 150 + 40 * bar;
      }
      for (int k = 0; k < 3; ++k)
        rgb[(size_t(y) * w + x) * 3 + k] = static_cast<uint8_t>(std::clamp(std::lround(c[k]), 0l, 255l));
    }
  return rgb;
}

std::vector<uint8_t> TransparentBadge(int size) {
  std::vector<uint8_t> rgba(size_t(size) * size * 4);
  // For size 160 this is 79.5, between the two middle pixels, so the badge is symmetrical.
  const double centre = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double r = std::hypot(x - centre, y - centre);
      const double ring = Coverage(std::min(r - 44.0, 70.0 - r));
      const double core = Coverage(30.0 - r);
      const double angle = std::atan2(y - centre, x - centre);
      uint8_t *p = &rgba[(size_t(y) * size + x) * 4];
      // The offsets put the channels about a third of a turn apart, giving a colour wheel. Values
      // stay within 1 to 255, so the casts cannot overflow.
      p[0] = static_cast<uint8_t>(128 + 127 * std::cos(angle));
      p[1] = static_cast<uint8_t>(128 + 127 * std::cos(angle + 2.1));
      p[2] = static_cast<uint8_t>(128 + 127 * std::cos(angle + 4.2));
      // Edge pixels of the core turn fully white too, leaving the fade to alpha alone.
      if (core > 0) p[0] = p[1] = p[2] = 255;
      // A faint halo between the core and the ring: half-transparent pixels.
      const double halo = r > 30 && r < 44 ? 0.35 : 0.0;
      // The strongest shape decides the alpha: a halo pixel gets 255 * 0.35, rounded to 89, and
      // one well outside the ring gets 0 but keeps its colour bytes.
      p[3] = static_cast<uint8_t>(std::lround(255 * std::max({ring, core, halo})));
    }
  return rgba;
}

std::vector<uint8_t> FourColourGif(uint32_t w, uint32_t h) {
  std::vector<uint8_t> pixels(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t index = 0;                                           // black
      if (y >= 20 && y < 60 && x >= 20 && x < 60) index = 1;       // red square
      // For x below 120 the unsigned difference wraps, yet its square comes out right modulo 2^32:
      // at y = 40, x = 101 gives 361 and is green, x = 100 gives 400 and is not.
      if ((x - 120) * (x - 120) + (y - 40) * (y - 40) < 400) index = 2;  // green dot
      // Even groups of eight rows are lit: 16-23, 32-39 and 48-55.
      if (x >= 170 && x < 220 && (y / 8) % 2 == 0 && y >= 16 && y < 64) index = 3;  // stripes
      pixels[size_t(y) * w + x] = index;
    }
  // The order must match the indices assigned above.
  const std::vector<splash::gif::Rgb> palette{{0, 0, 0}, {220, 40, 40}, {40, 200, 90}, {240, 240, 240}};
  return splash::gif::WriteGif89a({w, h, pixels, palette});
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: splashlogo-samples OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = WritePng(dir + "/gradient-shapes.png", 360, 120, false, GradientWithShapes(360, 120));
  // The call stands before ok so that this file is attempted even if the first one failed.
  ok = WritePng(dir + "/transparent-badge.png", 160, 160, true, TransparentBadge(160)) && ok;
  const auto gif = FourColourGif(240, 80);
  std::ofstream out(dir + "/four-colours.gif", std::ios::binary);
  out.write(reinterpret_cast<const char *>(gif.data()), static_cast<std::streamsize>(gif.size()));
  // A failed open shows up here as well, since the stream then stays in a failed state.
  ok = ok && out.good();
  if (!ok) std::fprintf(stderr, "splashlogo-samples: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
