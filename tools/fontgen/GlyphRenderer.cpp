#include "tools/fontgen/GlyphRenderer.h"
#include "tools/fontgen/Text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace splash::fontgen {
namespace {

// Outline coordinates are kept in sixteenths of a font unit, so that the
// horizontal squeeze and the emboldening lose no precision.
constexpr double kSub = 16.0;

// A monotone piecewise-linear map from outline coordinates to pixels. Pixel
// rows grow downwards, so the vertical map decreases (direction -1).
class PiecewiseMap {
public:
  PiecewiseMap(double slope, int direction) : slope_(slope), direction_(direction) {}

  // Adds a knot unless it would fold the map or squeeze or stretch a piece
  // beyond reason; flat pieces only where allowed (overshoot zones).
  bool Add(double from, double to, bool allowFlat = false) {
    auto at = std::lower_bound(knots_.begin(), knots_.end(), from,
                               [](const auto &knot, double v) { return knot.first < v; });
    if (at != knots_.end() && std::abs(at->first - from) < 0.5) {
      return std::abs(at->second - to) < 1e-9;
    }
    auto fits = [&](const std::pair<double, double> &a, const std::pair<double, double> &b) {
      const double slope = direction_ * (b.second - a.second) / (b.first - a.first);
      return slope <= 3.0 * slope_ && (allowFlat ? slope >= 0.0 : slope >= 0.35 * slope_);
    };
    if (at != knots_.begin() && !fits(*(at - 1), {from, to})) {
      return false;
    }
    if (at != knots_.end() && !fits({from, to}, *at)) {
      return false;
    }
    knots_.insert(at, {from, to});
    return true;
  }

  bool HasKnotAt(double from) const {
    return std::any_of(knots_.begin(), knots_.end(),
                       [&](const auto &knot) { return std::abs(knot.first - from) < 0.5; });
  }

  double operator()(double v) const {
    if (knots_.empty()) {
      return direction_ * slope_ * v;
    }
    if (v <= knots_.front().first) {
      return knots_.front().second + direction_ * slope_ * (v - knots_.front().first);
    }
    if (v >= knots_.back().first) {
      return knots_.back().second + direction_ * slope_ * (v - knots_.back().first);
    }
    auto hi = std::lower_bound(knots_.begin(), knots_.end(), v,
                               [](const auto &knot, double x) { return knot.first < x; });
    auto lo = hi - 1;
    const double t = (v - lo->first) / (hi->first - lo->first);
    return lo->second + t * (hi->second - lo->second);
  }

private:
  std::vector<std::pair<double, double>> knots_;
  double slope_;
  int direction_;
};

// A straight outline segment parallel to an axis. Pos is its coordinate on
// the axis it marks (x for a vertical segment); inkAbove says whether the ink
// lies towards larger coordinates.
struct Edge {
  double pos;
  double from;
  double to;
  bool inkAbove;
};

struct Edges {
  std::vector<Edge> vertical;   // mark x positions
  std::vector<Edge> horizontal; // mark y positions
};

Edges FindEdges(const FT_Outline &outline, double minLength) {
  // TrueType contours keep the ink on the right of the direction of travel.
  const bool inkRight = FT_Outline_Get_Orientation(const_cast<FT_Outline *>(&outline)) ==
                        FT_ORIENTATION_TRUETYPE;
  Edges edges;
  int first = 0;
  for (int c = 0; c < outline.n_contours; ++c) {
    const int last = outline.contours[c];
    const int count = last - first + 1;
    for (int i = 0; i < count; ++i) {
      const int a = first + i;
      const int b = first + (i + 1) % count;
      if (!(outline.tags[a] & FT_CURVE_TAG_ON) || !(outline.tags[b] & FT_CURVE_TAG_ON)) {
        continue;
      }
      const FT_Vector &p = outline.points[a];
      const FT_Vector &q = outline.points[b];
      const double dx = static_cast<double>(q.x - p.x);
      const double dy = static_cast<double>(q.y - p.y);
      // Emboldening may leave a sixteenth of a unit of slant.
      if (std::abs(dx) <= 2.0 && std::abs(dy) >= minLength) {
        const bool up = dy > 0;
        edges.vertical.push_back({(p.x + q.x) / 2.0, std::min<double>(p.y, q.y),
                                  std::max<double>(p.y, q.y), up == inkRight});
      } else if (std::abs(dy) <= 2.0 && std::abs(dx) >= minLength) {
        const bool east = dx > 0;
        edges.horizontal.push_back({(p.y + q.y) / 2.0, std::min<double>(p.x, q.x),
                                    std::max<double>(p.x, q.x), east != inkRight});
      }
    }
    first = last + 1;
  }
  return edges;
}

// Snaps strokes (pairs of facing edges) and lone straight edges to whole
// pixels. Strokes near the face's standard thickness all get the same whole
// number of pixels, so that stems look even.
void SnapEdges(std::vector<Edge> edges, double maxThickness, double standardPx,
               PiecewiseMap &map) {
  std::vector<std::pair<double, double>> strokes;
  std::vector<bool> used(edges.size(), false);
  for (size_t i = 0; i < edges.size(); ++i) {
    if (!edges[i].inkAbove) {
      continue;
    }
    std::optional<size_t> best;
    for (size_t j = 0; j < edges.size(); ++j) {
      const double gap = edges[j].pos - edges[i].pos;
      const bool overlaps = edges[j].from < edges[i].to && edges[i].from < edges[j].to;
      if (!edges[j].inkAbove && !used[j] && gap > 0 && gap <= maxThickness && overlaps &&
          (!best || gap < edges[*best].pos - edges[i].pos)) {
        best = j;
      }
    }
    if (best) {
      used[i] = used[*best] = true;
      strokes.emplace_back(edges[i].pos, edges[*best].pos);
    }
  }
  std::sort(strokes.begin(), strokes.end());
  strokes.erase(std::unique(strokes.begin(), strokes.end()), strokes.end());

  for (const auto &[lowSource, highSource] : strokes) {
    const bool lowFixed = map.HasKnotAt(lowSource);
    const bool highFixed = map.HasKnotAt(highSource);
    if (lowFixed && highFixed) {
      continue;
    }
    const double a = map(lowSource);
    const double b = map(highSource);
    const double thickness = std::abs(b - a);
    const double snapped = std::max(
        1.0, std::round(std::abs(thickness - standardPx) < 0.3 * standardPx ? standardPx
                                                                             : thickness));
    const double sign = b > a ? 1.0 : -1.0; // pixel direction from low to high source
    if (lowFixed) {
      map.Add(highSource, a + sign * snapped);
    } else if (highFixed) {
      map.Add(lowSource, b - sign * snapped);
    } else {
      const double start = std::round(std::min(a, b));
      const double end = start + snapped;
      if (map.Add(sign > 0 ? lowSource : highSource, start)) {
        map.Add(sign > 0 ? highSource : lowSource, end);
      }
    }
  }
  for (size_t i = 0; i < edges.size(); ++i) {
    if (!used[i] && !map.HasKnotAt(edges[i].pos)) {
      map.Add(edges[i].pos, std::round(map(edges[i].pos)));
    }
  }
}

// Heights and widths of the face, measured on its own outlines (font units).
struct FaceMetrics {
  double capHeight;
  double capOvershoot;
  double xHeight;
  double xOvershoot;
  double ascender;
  double descender; // negative
  double baseOvershoot;
  double stem;
};

} // namespace

struct GlyphRenderer::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FaceMetrics metrics{};

  ~Impl() {
    if (face) {
      FT_Done_Face(face);
    }
    if (library) {
      FT_Done_FreeType(library);
    }
  }

  void Load(char c) const {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
    if (c != ' ' && index == 0) {
      throw std::runtime_error(Cat("the font has no glyph for '", c, "'"));
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
      throw std::runtime_error(Cat("cannot load the glyph for '", c, "'"));
    }
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
      throw std::runtime_error(Cat("the glyph for '", c, "' is not an outline"));
    }
  }

  FT_BBox Box(char c) const {
    Load(c);
    FT_BBox box;
    FT_Outline_Get_BBox(&face->glyph->outline, &box);
    return box;
  }

  void Measure() {
    const FT_BBox h = Box('H'), o = Box('O'), x = Box('x'), lo = Box('o'), asc = Box('h'),
                  p = Box('p'), l = Box('l');
    metrics = {static_cast<double>(h.yMax),  static_cast<double>(o.yMax - h.yMax),
               static_cast<double>(x.yMax),  static_cast<double>(lo.yMax - x.yMax),
               static_cast<double>(asc.yMax), static_cast<double>(p.yMin),
               static_cast<double>(-lo.yMin), static_cast<double>(l.xMax - l.xMin)};
    if (metrics.capHeight <= metrics.xHeight || metrics.ascender < metrics.capHeight ||
        metrics.descender >= 0 || metrics.stem <= 0) {
      throw std::runtime_error("the font's reference heights are not those of a Latin face");
    }
  }

  // The rows every glyph shares: reference heights land on pixel boundaries,
  // overshoots either keep a fraction of a row or fold onto their reference.
  // overshootTop: the glyph is one of the round capitals that reach above the
  // capitals' row, where the font has such.
  PiecewiseMap VerticalMap(const FontLayout &font, double scale, bool overshootTop) const {
    const FaceMetrics &m = metrics;
    PiecewiseMap map(scale / kSub, -1);
    const double base = font.baseline + 1.0;
    const double capOvershoot =
        overshootTop ? std::clamp(m.capOvershoot * scale, 0.3, 0.8) : 0.0;
    const double baseOvershoot = std::clamp(m.baseOvershoot * scale, 0.3, 0.8);
    const std::pair<double, double> knots[] = {
        {m.descender, font.descenderBottom + 1.0},
        {-m.baseOvershoot, base + baseOvershoot},
        {0, base},
        {m.xHeight, static_cast<double>(font.xHeightTop)},
        {m.xHeight + m.xOvershoot, static_cast<double>(font.xHeightTop)},
        {m.capHeight, static_cast<double>(font.capitalTop)},
        {m.capHeight + m.capOvershoot, font.capitalTop - capOvershoot},
        {m.ascender, static_cast<double>(font.ascenderTop)},
    };
    for (const auto &[from, to] : knots) {
      if (!map.Add(from * kSub, to, true)) {
        throw std::runtime_error("the font's reference heights do not fit the cell metrics");
      }
    }
    return map;
  }

  std::vector<uint8_t> RenderGlyph(const FontLayout &font, int glyph, double scale) const {
    std::vector<uint8_t> cell(static_cast<size_t>(font.cellWidth * font.cellHeight), 0);
    const char c = kGlyphChars[glyph];
    if (c == ' ') {
      return cell;
    }
    Load(c);
    FT_Outline &outline = face->glyph->outline;
    FT_BBox natural;
    FT_Outline_Get_BBox(&outline, &natural);

    // Squeeze or widen the glyph to its advance width while emboldening by
    // the difference, so that stems keep the weight of the face.
    const double target = InkWidth(font, glyph);
    const double width = (natural.xMax - natural.xMin) * scale;
    const double stem = metrics.stem * scale;
    double span = target;
    double squeeze = 1.0;
    double embolden = 0.0;
    if (width < 2.0 * stem) {
      // A lone stem or dot: wider than its stem would be too heavy.
      span = std::max(std::min(width, target), target - 0.5);
    } else {
      squeeze = (target - stem) / (width - stem);
      embolden = stem * (1.0 - squeeze) / scale;
    }
    for (int i = 0; i < outline.n_points; ++i) {
      outline.points[i].x = std::lround((outline.points[i].x - natural.xMin) * squeeze * kSub);
      outline.points[i].y = std::lround(outline.points[i].y * kSub);
    }
    if (embolden != 0.0 && FT_Outline_EmboldenXY(&outline, std::lround(embolden * kSub), 0)) {
      throw std::runtime_error(Cat("cannot embolden the glyph for '", c, "'"));
    }
    FT_BBox box;
    FT_Outline_Get_BBox(&outline, &box);

    PiecewiseMap xMap(span / (box.xMax - box.xMin), 1);
    xMap.Add(box.xMin, 0.0);
    xMap.Add(box.xMax, span);
    PiecewiseMap yMap = VerticalMap(font, scale, RoundCapitalOvershootsTop(font, c));
    const Edges edges = FindEdges(outline, 0.055 * face->units_per_EM * kSub);
    SnapEdges(edges.vertical, 1.6 * metrics.stem * kSub, stem, xMap);
    SnapEdges(edges.horizontal, 1.6 * metrics.stem * kSub, stem, yMap);

    for (int i = 0; i < outline.n_points; ++i) {
      const double x = xMap(outline.points[i].x);
      const double y = yMap(outline.points[i].y);
      outline.points[i].x = std::lround(x * 64.0);
      outline.points[i].y = std::lround((font.cellHeight - y) * 64.0);
    }
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(font.cellHeight);
    bitmap.width = static_cast<unsigned>(font.cellWidth);
    bitmap.pitch = font.cellWidth;
    bitmap.buffer = cell.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(library, &outline, &bitmap)) {
      throw std::runtime_error(Cat("cannot render the glyph for '", c, "'"));
    }
    return cell;
  }
};

GlyphRenderer::GlyphRenderer(const std::filesystem::path &fontFile) : impl_(new Impl) {
  if (FT_Init_FreeType(&impl_->library)) {
    throw std::runtime_error("cannot initialise FreeType");
  }
  if (FT_New_Face(impl_->library, fontFile.c_str(), 0, &impl_->face)) {
    throw std::runtime_error(Cat("cannot open the font ", fontFile.string()));
  }
  if (!FT_IS_SCALABLE(impl_->face)) {
    throw std::runtime_error(Cat(fontFile.string(), " is not an outline font"));
  }
  impl_->Measure();
}

GlyphRenderer::~GlyphRenderer() = default;

StripRaster GlyphRenderer::RenderStrip(const FontLayout &font) const {
  // One scale for the face: the capitals span their rows exactly.
  const double scale = (font.baseline + 1 - font.capitalTop) / impl_->metrics.capHeight;
  StripRaster strip{font.cellWidth, font.cellHeight * kGlyphCount, {}};
  strip.pixels.reserve(static_cast<size_t>(strip.width * strip.height));
  for (int g = 0; g < kGlyphCount; ++g) {
    const std::vector<uint8_t> cell = impl_->RenderGlyph(font, g, scale);
    strip.pixels.insert(strip.pixels.end(), cell.begin(), cell.end());
  }
  return strip;
}

} // namespace splash::fontgen
