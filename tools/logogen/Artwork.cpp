/*
 * Draws a drop standing in a ripple, with a two-colour wordmark to its right, as a raster of
 * palette indices. Artist::Draw measures the text, shrinks the whole lockup if it is too wide,
 * then fills a blue and a white coverage layer: the mark from signed distance functions, the
 * letters through FreeType. Last, it turns the two layers into indices that must follow the order
 * of LogoPalette. The measuring and drawing helpers all set the size of the one face held by the
 * Artist, so none may rely on a size left by another.
 */
#include "tools/logogen/Artwork.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

namespace splash::logogen {
namespace {

constexpr gif::Rgb kBlue{0x1E, 0x96, 0xFF};
constexpr gif::Rgb kWhite{0xFF, 0xFF, 0xFF};

double ToLinear(uint8_t value) {
  const double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Clamping before the scaling keeps the rounded result within a byte.
uint8_t FromLinear(double c) {
  const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
}

// Scales in linear light, as if the colour covered that fraction of a pixel over black. White at
// 0.5 becomes 188, not 128.
gif::Rgb Blend(gif::Rgb colour, double alpha) {
  return {FromLinear(alpha * ToLinear(colour.r)), FromLinear(alpha * ToLinear(colour.g)),
          FromLinear(alpha * ToLinear(colour.b))};
}

// ---- Mark geometry: signed distances in units of the mark height, from the
// top centre of the mark, y pointing down. Negative inside.

struct Vec {
  double x;
  double y;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Length(Vec a) { return std::hypot(a.x, a.y); }

// A disc of radius r1 at c, tapering along straight tangents to a disc of
// radius r2 a distance h above it.
double TaperedCapsule(Vec p, Vec c, double r1, double r2, double h) {
  // The shape is symmetric, so x is folded to one side; y is flipped to run from the large disc to
  // the small one.
  Vec q{std::abs(p.x - c.x), c.y - p.y};
  // Sine and cosine of the flank's tilt. The radii may differ by at most h, or the root has no
  // real value. The drop gives b = 0.254 / 0.584, about 0.435, and a about 0.900.
  const double b = (r1 - r2) / h;
  const double a = std::sqrt(1 - b * b);
  // Position along the flank: below 0 the large disc is nearest, beyond a * h the small one, and
  // between them the straight side.
  const double k = Dot(q, {-b, a});
  if (k < 0) return Length(q) - r1;
  if (k > a * h) return Length(q - Vec{0, h}) - r2;
  return Dot(q, {a, b}) - r1;
}

// A stroke of half-width w along the circle of radius r around c, with round
// ends, spanning +-aperture radians around the direction angle.
double Arc(Vec p, Vec c, double r, double w, double direction, double aperture) {
  const Vec d = p - c;
  const double cs = std::cos(direction);
  const double sn = std::sin(direction);
  // Rotate so that the arc is symmetric about the +y axis.
  Vec q{std::abs(-d.x * sn + d.y * cs), d.x * cs + d.y * sn};
  const Vec end{std::sin(aperture) * r, std::cos(aperture) * r};
  // Compares angles by cross-multiplying, which needs no division when q.y is 0. Past the
  // aperture, the distance to the end point forms the round cap.
  const bool beyond = std::cos(aperture) * q.x > std::sin(aperture) * q.y;
  return (beyond ? Length(q - end) : std::abs(Length(q) - r)) - w;
}

// A stroke along an ellipse, thinner at the back (top) than at the front, as
// a ring on the water seen from above. Close to the boundary the ellipse
// distance approximation is good.
double EllipseRing(Vec p, Vec c, double a, double b, double w, double taper) {
  const Vec d = p - c;
  // k0 is 1 on the ellipse and smaller inside. Dividing k0 - 1 by its gradient, k1 / k0, turns it
  // into a length; at the centre k1 is 0, hence the fallback.
  const double k0 = std::hypot(d.x / a, d.y / b);
  const double k1 = std::hypot(d.x / (a * a), d.y / (b * b));
  const double distance = k1 > 0 ? k0 * (k0 - 1) / k1 : -std::min(a, b);
  // With the ripple's values the half-width runs from 0.027 * 0.65 = 0.018 at the back to 0.027 *
  // 1.35 = 0.036 at the front.
  return std::abs(distance) - w * (1 + taper * std::clamp(d.y / b, -1.0, 1.0));
}

constexpr Vec kDropCentre{0, 0.60};
constexpr double kDropRadius = 0.27;
constexpr double kTipRadius = 0.016;
constexpr Vec kRippleCentre{0, 0.895};
constexpr double kRippleA = 0.47;
constexpr double kRippleB = 0.088;
constexpr double kRippleHalfWidth = 0.027;
constexpr double kRippleTaper = 0.35;
constexpr double kMarkHalfWidth = kRippleA + kRippleHalfWidth;
// About 1.019, so the mark reaches slightly below its nominal height of 1; the fill bounds and the
// centring use this value.
constexpr double kMarkBottom = kRippleCentre.y + kRippleB + kRippleHalfWidth * (1 + kRippleTaper);

// The height passed puts the tip disc's centre at y = 0.016, its own radius, so the drop starts
// exactly at y = 0.
double Drop(Vec p) {
  return TaperedCapsule(p, kDropCentre, kDropRadius, kTipRadius,
                        kDropCentre.y - kTipRadius);
}

// Combines distances: max with a negated shape cuts it out, min joins two shapes. The shine's
// direction of -2.36 radians points up and left because y runs down.
double Mark(Vec p) {
  const double drop = Drop(p);
  // A shine cut out of the drop's upper left.
  const double shine = Arc(p, kDropCentre, 0.17, 0.034, -2.36, 0.52);
  const double body = std::max(drop, -shine);
  // The ripple stops short of the drop, which reads as the drop in front.
  const double ripple = std::max(EllipseRing(p, kRippleCentre, kRippleA, kRippleB,
                                             kRippleHalfWidth, kRippleTaper),
                                 -(drop - 0.05));
  // On the centre line the drop ends at 0.87, so the 0.05 margin removes the ring's back near 0.81
  // and spares its front near 0.98.
  return std::min(body, ripple);
}

// ---- Coverage layers, 0..1 per pixel.

struct Layers {
  uint32_t width;
  uint32_t height;
  std::vector<float> blue;
  std::vector<float> white;
  Layers(uint32_t w, uint32_t h) : width(w), height(h), blue(size_t{w} * h), white(size_t{w} * h) {}
};

// Supersampled area coverage; only pixels near the edge are sampled.
template <typename Sdf>
void FillShape(Layers &layers, std::vector<float> &layer, Sdf sdf, double left, double top,
               double right, double bottom) {
  constexpr int kSamples = 16;
  constexpr double kBand = 2.0;  // pixels; the ellipse distance is approximate
  // Clipping to the raster keeps the cell index in range; the 2 extra pixels match kBand.
  const int x0 = std::max(0, static_cast<int>(std::floor(left)) - 2);
  const int y0 = std::max(0, static_cast<int>(std::floor(top)) - 2);
  const int x1 = std::min<int>(layers.width, static_cast<int>(std::ceil(right)) + 2);
  const int y1 = std::min<int>(layers.height, static_cast<int>(std::ceil(bottom)) + 2);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // The sdf must return pixels, not mark units, since it is compared with kBand.
      const double d = sdf(x + 0.5, y + 0.5);
      double coverage;
      if (d > kBand) {
        coverage = 0;
      } else if (d < -kBand) {
        coverage = 1;
      } else {
        int inside = 0;
        for (int sy = 0; sy < kSamples; ++sy)
          for (int sx = 0; sx < kSamples; ++sx)
            inside += sdf(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples) < 0;
        coverage = static_cast<double>(inside) / (kSamples * kSamples);
      }
      float &cell = layer[size_t{static_cast<uint32_t>(y)} * layers.width + x];
      // Taking the maximum keeps what the layer already holds and never exceeds 1.
      cell = std::max(cell, static_cast<float>(coverage));
    }
  }
}

struct Run {
  std::string_view text;
  bool blue;
};
constexpr Run kWordmark[] = {{"Splash", false}, {"Dxe", true}};
constexpr double kTracking = -0.012;  // em, a touch tighter than the font's text setting

}  // namespace

struct Artist::Font {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Runs also when the Artist constructor throws, since font_ is complete by then, so either
  // handle may still be null. The face must go before its library, which would otherwise free it
  // first.
  ~Font() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

Artist::Artist(const std::filesystem::path &fontPath) : font_(std::make_unique<Font>()) {
  if (FT_Init_FreeType(&font_->library))
    throw std::runtime_error("FreeType could not be initialised");
  if (FT_New_Face(font_->library, fontPath.c_str(), 0, &font_->face))
    throw std::runtime_error("cannot load the font " + fontPath.string());
}

// Defined here because unique_ptr needs the complete Font to delete it.
Artist::~Artist() = default;

namespace {

struct TextBox {
  double left = 1e9;
  double right = -1e9;
};

// Lays the wordmark out with its pen starting at x on the baseline y; when
// layers is given, renders it there. Returns the ink's horizontal extent.
TextBox SetWordmark(FT_Face face, double em, double x, double y, Layers *layers) {
  // At 72 dpi a point is a pixel, so em is in pixels, passed in 1/64 units.
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72))
    throw std::runtime_error("font cannot be sized");
  TextBox box;
  double pen = x;
  FT_UInt previous = 0;
  for (const Run &run : kWordmark) {
    for (char c : run.text) {
      const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<unsigned char>(c));
      // previous survives the change of run, so the pair across the colour change is kerned too.
      if (previous && FT_HAS_KERNING(face)) {
        FT_Vector kern{};
        FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNFITTED, &kern);
        pen += kern.x / 64.0;
      }
      previous = glyph;
      if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
        throw std::runtime_error(std::string("glyph missing: ") + c);
      FT_GlyphSlot slot = face->glyph;
      // Bitmaps land on whole pixels, so the outline itself carries the fraction: a pen at 12.25
      // gives ix 12 and a shift of 16/64. The y shift is negated because font outlines point up.
      const double ix = std::floor(pen);
      const double iy = std::floor(y);
      FT_Outline_Translate(&slot->outline, std::lround((pen - ix) * 64),
                           -std::lround((y - iy) * 64));
      FT_BBox cbox;
      FT_Outline_Get_CBox(&slot->outline, &cbox);
      box.left = std::min(box.left, ix + cbox.xMin / 64.0);
      box.right = std::max(box.right, ix + cbox.xMax / 64.0);
      if (layers) {
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL))
          throw std::runtime_error(std::string("glyph not rendered: ") + c);
        const FT_Bitmap &bitmap = slot->bitmap;
        std::vector<float> &layer = run.blue ? layers->blue : layers->white;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
          // bitmap_top counts up from the baseline: with iy 100 and a top of 30, row 5 lands on
          // 75.
          const long py = static_cast<long>(iy) - slot->bitmap_top + row;
          if (py < 0 || py >= layers->height) continue;
          for (unsigned col = 0; col < bitmap.width; ++col) {
            const long px = static_cast<long>(ix) + slot->bitmap_left + col;
            if (px < 0 || px >= layers->width) continue;
            float &cell = layer[size_t(py) * layers->width + size_t(px)];
            // Neighbouring letters can share an edge pixel, so their coverage adds up, capped at
            // 1.
            cell = std::min(1.0f, cell + bitmap.buffer[row * bitmap.pitch + col] / 255.0f);
          }
        }
      }
      // The linear advance is unhinted 16.16 pixels, so spacing scales smoothly with em. Tracking
      // takes off 1.2 pixels at an em of 100.
      pen += slot->linearHoriAdvance / 65536.0 + kTracking * em;
    }
  }
  return box;
}

// Measures at 1000 pixels per em to make outline rounding negligible; an H 700 pixels high gives
// 0.7. It leaves the face at that size.
double CapHeightPerEm(FT_Face face) {
  constexpr double kEm = 1000;
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(kEm * 64), 72, 72) ||
      FT_Load_Char(face, 'H', FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
    throw std::runtime_error("glyph missing: H");
  FT_BBox cbox;
  FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
  return cbox.yMax / 64.0 / kEm;
}

}  // namespace

// Index 0 is black, then come the blue levels, then the white ones, each from dim to full. Draw
// computes indices from this order.
std::vector<gif::Rgb> LogoPalette() {
  std::vector<gif::Rgb> palette{{0, 0, 0}};
  for (int level = 1; level <= kBlueLevels; ++level)
    palette.push_back(Blend(kBlue, static_cast<double>(level) / kBlueLevels));
  for (int level = 1; level <= kWhiteLevels; ++level)
    palette.push_back(Blend(kWhite, static_cast<double>(level) / kWhiteLevels));
  return palette;
}

Raster Artist::Draw(uint32_t width) const {
  const uint32_t height = width / 3;
  const double h = height;
  Layers layers(width, height);

  // Proportions of the lockup, in image heights.
  double markHeight = 0.46 * h;
  double capHeight = 0.215 * h;
  double gap = 0.11 * h;
  const double capPerEm = CapHeightPerEm(font_->face);
  double em = capHeight / capPerEm;
  // Measuring pass with the pen at 0. The ink may not start at 0, so the width is right - left.
  TextBox text = SetWordmark(font_->face, em, 0, 0, nullptr);
  double total = 2 * kMarkHalfWidth * markHeight + gap + (text.right - text.left);
  const double maxTotal = 0.84 * width;
  // One factor shrinks all parts, which keeps the proportions: at width 900 the limit is 756, so a
  // total of 800 scales by 0.945.
  if (total > maxTotal) {
    const double s = maxTotal / total;
    markHeight *= s;
    capHeight *= s;
    gap *= s;
    em *= s;
    // Measured anew because the font size is rounded to 1/64 pixel, and centring needs the real
    // extent.
    text = SetWordmark(font_->face, em, 0, 0, nullptr);
    total = 2 * kMarkHalfWidth * markHeight + gap + (text.right - text.left);
  }

  const double left = (width - total) / 2;
  const double markTop = (h - kMarkBottom * markHeight) / 2;
  const double markCentreX = left + kMarkHalfWidth * markHeight;
  const double capCentre = markTop + 0.58 * markHeight;
  // y runs down, so the baseline lies half a capital's height below the centre of the capitals.
  const double baseline = capCentre + capHeight / 2;

  FillShape(
      layers, layers.blue,
      [&](double x, double y) {
        // Maps the pixel into mark units and scales the distance back to pixels for FillShape.
        return Mark({(x - markCentreX) / markHeight, (y - markTop) / markHeight}) * markHeight;
      },
      markCentreX - kMarkHalfWidth * markHeight, markTop, markCentreX + kMarkHalfWidth * markHeight,
      markTop + kMarkBottom * markHeight);
  // Subtracting text.left puts the first letter's ink, rather than the pen, one gap after the
  // mark.
  const double penX = left + 2 * kMarkHalfWidth * markHeight + gap - text.left;
  SetWordmark(font_->face, em, penX, baseline, &layers);

  Raster raster{width, height, std::vector<uint8_t>(size_t{width} * height)};
  for (size_t i = 0; i < raster.pixels.size(); ++i) {
    const int white = static_cast<int>(std::lround(layers.white[i] * kWhiteLevels));
    const int blue = static_cast<int>(std::lround(layers.blue[i] * kBlueLevels));
    // White wins ties. Without the white > 0 test an empty pixel would tie at 0 and get index
    // kBlueLevels, the full blue, instead of black.
    if (white > 0 && layers.white[i] >= layers.blue[i])
      raster.pixels[i] = static_cast<uint8_t>(kBlueLevels + white);
    else
      raster.pixels[i] = static_cast<uint8_t>(blue);
  }
  return raster;
}

}  // namespace splash::logogen
