#include "tools/splashlogo/Perceptual.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace splash::logo {
namespace {

// sRGB (D65) to CIELAB.
std::array<float, 3> Lab(uint8_t r, uint8_t g, uint8_t b) {
  // Built on the first call and kept, so the 256 powers are computed once. Byte 10 (0.0392) is
  // still on the straight segment; byte 11 (0.0431) takes the power curve.
  static const auto linear = [] {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      table[i] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return table;
  }();
  const float lr = linear[r], lg = linear[g], lb = linear[b];
  // Dividing by the white point brings white to about 1 in x, y and z, hence L* 100 with a* and b*
  // near 0. Black leaves f at 16/116, which gives L* 0.
  const float x = (0.4124f * lr + 0.3576f * lg + 0.1805f * lb) / 0.95047f;
  const float y = 0.2126f * lr + 0.7152f * lg + 0.0722f * lb;
  const float z = (0.0193f * lr + 0.1192f * lg + 0.9505f * lb) / 1.08883f;
  auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116; };
  const float fx = f(x), fy = f(y), fz = f(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

}  // namespace

LabImage ToLab(const RgbImage &image) {
  LabImage out{image.width, image.height, std::vector<float>(size_t{image.width} * image.height * 3)};
  // Pictures repeat colours: convert each run once.
  uint32_t last = UINT32_MAX;
  std::array<float, 3> lab{};
  for (size_t p = 0; p < size_t{image.width} * image.height; ++p) {
    const uint8_t *px = &image.rgb[p * 3];
    const uint32_t colour = uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
    // The starting value of last is no 24-bit colour, so the first pixel is converted even when it
    // is black or white.
    if (colour != last) lab = Lab(px[0], px[1], px[2]), last = colour;
    std::copy(lab.begin(), lab.end(), &out.lab[p * 3]);
  }
  return out;
}

LabImage ToLab(const IndexedPicture &image) {
  std::vector<std::array<float, 3>> palette;
  // Pixels index this table directly, so each index must be below the palette size.
  for (const gif::Rgb &c : image.palette) palette.push_back(Lab(c.r, c.g, c.b));
  LabImage out{image.width, image.height, std::vector<float>(image.pixels.size() * 3)};
  for (size_t p = 0; p < image.pixels.size(); ++p)
    std::copy(palette[image.pixels[p]].begin(), palette[image.pixels[p]].end(), &out.lab[p * 3]);
  return out;
}

void Soften(LabImage &image) {
  const size_t w = image.width, h = image.height;
  std::vector<float> row(w * 3);
  // Across, then down; [1 2 1] / 4 each way.
  for (size_t y = 0; y < h; ++y) {
    float *line = &image.lab[y * w * 3];
    for (size_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // An edge pixel stands in for its missing neighbour: 8, 0, 0 becomes 6, 2, 0. Results wait
        // in row because the next pixel still needs this one's old value.
        const float left = line[(x ? x - 1 : x) * 3 + c], right = line[(x + 1 < w ? x + 1 : x) * 3 + c];
        row[x * 3 + c] = (left + 2 * line[x * 3 + c] + right) / 4;
      }
    std::copy(row.begin(), row.end(), line);
  }
  std::vector<float> above(w * 3), current(w * 3);
  for (size_t y = 0; y < h; ++y) {
    float *line = &image.lab[y * w * 3];
    std::copy(line, line + w * 3, current.begin());
    if (y == 0) above = current;
    const float *below = y + 1 < h ? &image.lab[(y + 1) * w * 3] : current.data();
    for (size_t i = 0; i < w * 3; ++i) line[i] = (above[i] + 2 * current[i] + below[i]) / 4;
    // The row just overwritten survives here unblurred, as the next row needs it above.
    std::swap(above, current);
  }
}

double MeanDifference(const LabImage &reference, LabImage candidate) {
  Soften(candidate);
  const size_t W = reference.width, H = reference.height;
  const size_t w = candidate.width, h = candidate.height;
  double total = 0;
  std::vector<size_t> x0(W), x1(W);
  std::vector<float> fx(W);
  for (size_t X = 0; X < W; ++X) {
    // Maps pixel centres, not corners, so the stretched picture does not shift. From 2 to 4 pixels
    // the positions are 0, 0.25, 0.75 and 1, the outer two clamped from -0.25 and 1.25.
    const double sx = std::clamp((X + 0.5) * w / W - 0.5, 0.0, double(w - 1));
    x0[X] = size_t(sx), x1[X] = std::min(x0[X] + 1, w - 1), fx[X] = float(sx - x0[X]);
  }
  for (size_t Y = 0; Y < H; ++Y) {
    const double sy = std::clamp((Y + 0.5) * h / H - 0.5, 0.0, double(h - 1));
    const size_t y0 = size_t(sy), y1 = std::min(y0 + 1, h - 1);
    const float fy = float(sy - y0);
    const float *r0 = &candidate.lab[y0 * w * 3], *r1 = &candidate.lab[y1 * w * 3];
    const float *ref = &reference.lab[Y * W * 3];
    double line = 0;
    for (size_t X = 0; X < W; ++X) {
      float d2 = 0;
      for (int c = 0; c < 3; ++c) {
        const float top = r0[x0[X] * 3 + c] + fx[X] * (r0[x1[X] * 3 + c] - r0[x0[X] * 3 + c]);
        const float bottom = r1[x0[X] * 3 + c] + fx[X] * (r1[x1[X] * 3 + c] - r1[x0[X] * 3 + c]);
        const float d = top + fy * (bottom - top) - ref[X * 3 + c];
        d2 += d * d;
      }
      line += std::sqrt(d2);
    }
    total += line;
  }
  return total / double(W * H);
}

Visibility MeasureVisibility(const RgbImage &flat, const RgbaImage *original) {
  const LabImage lab = ToLab(flat);
  std::vector<float> visible;
  const size_t pixels = size_t{flat.width} * flat.height;
  size_t opaque = 0, dark = 0;
  for (size_t p = 0; p < pixels; ++p) {
    const float lightness = lab.lab[p * 3];
    if (lightness >= 8) visible.push_back(lightness);
    if (original && original->rgba[p * 4 + 3] >= 128) {
      ++opaque;
      dark += lightness < kDarkLightness;
    }
  }
  Visibility result;
  result.visibleFraction = pixels ? double(visible.size()) / pixels : 0;
  result.darkFraction = opaque ? double(dark) / opaque : 0;
  if (!visible.empty()) {
    const size_t at = visible.size() - 1 - visible.size() / 100;
    std::nth_element(visible.begin(), visible.begin() + at, visible.end());
    result.brightness = visible[at];
  }
  return result;
}

std::string VisibilityWarning(const Visibility &v) {
  char text[400];
  if (v.visibleFraction == 0)
    return "the logo is invisible: on the black boot screen every pixel is black or nearly so "
           "(a fully transparent or black picture); use a picture with light content";
  if (v.brightness < kDimLogoLightness || v.visibleFraction < 0.002) {
    std::snprintf(text, sizeof text,
                  "the logo is nearly invisible on the black boot screen: its brightest parts "
                  "reach lightness L* %.0f of 100 on %.1f%% of its area (a dark design on "
                  "transparency?); use a light version of the logo",
                  v.brightness, v.visibleFraction * 100);
    return text;
  }
  if (v.darkFraction > kDarkShare) {
    std::snprintf(text, sizeof text,
                  "%.0f%% of the logo's opaque pixels are too dark to see on the black boot screen "
                  "(under lightness L* %.0f of 100: a dark wordmark or outline?) and vanish into it; "
                  "use a light version of the logo, unless they are background meant to merge with black",
                  v.darkFraction * 100, kDarkLightness);
    return text;
  }
  return {};
}

}  // namespace splash::logo
