#include "tools/splashlogo/Packer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <optional>

#include "tools/gif/GifWriter.h"
#include "tools/gif/HiiImagePackage.h"
#include "tools/splashlogo/Checker.h"
#include "tools/splashlogo/Perceptual.h"
#include "tools/splashlogo/Preview.h"
#include "tools/splashlogo/Quantizer.h"

namespace splash::logo {
namespace {

// The height that keeps the aspect at the given width, rounded to nearest and held between 1 and
// the source height. For a 1920 x 1080 source, width 1000 gives 562.5 and so 563. The lower bound
// keeps very flat pictures from losing their last row.
uint32_t HeightFor(uint32_t width, const RgbImage &image) {
  const double h = double(width) * image.height / image.width;
  return static_cast<uint32_t>(std::clamp<double>(std::lround(h), 1, image.height));
}

std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Dim(uint64_t w, uint64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// Wraps the GIF as the single payload of the package. The budget is compared with the length
// returned here, so the package's own overhead counts too.
std::vector<uint8_t> Package(const IndexedPicture &indexed) {
  const gif::IndexedImage image{indexed.width, indexed.height, indexed.pixels, indexed.palette};
  const std::vector<std::vector<uint8_t>> payloads{gif::WriteGif89a(image)};
  return gif::BuildImagePackage(payloads);
}

// paletteSize may be null; otherwise it receives the number of entries the quantizer really
// produced, which need not equal the colours asked for.
std::vector<uint8_t> Encode(const Quantizer &quantizer, size_t colours, bool dither,
                            size_t *paletteSize) {
  const IndexedPicture indexed = quantizer.Quantize(colours, dither);
  if (paletteSize) *paletteSize = indexed.palette.size();
  return Package(indexed);
}

// Colour counts to try, most first: the start, the powers of two below it,
// and the floor.
std::vector<size_t> ColourLadder(size_t start, size_t floor) {
  std::vector<size_t> ladder{start};
  // The c >= 2 test matters for a floor of 0: c is unsigned, so c >= floor alone would hold
  // forever once c reached 0.
  for (size_t c = 256; c >= floor && c >= 2; c /= 2)
    if (c < start) ladder.push_back(c);
  if (ladder.back() > floor) ladder.push_back(floor);  // a floor between powers of two
  return ladder;
}

// The pixels stay beside the packed bytes because the bytes decide whether a try fits, while the
// pixels are needed to measure how close it comes.
struct Encoded {
  IndexedPicture indexed;
  std::vector<uint8_t> content;
};

// The search's view of one fitted picture: its scaled copies, made once.
class Search {
 public:
  // Keeps a reference to the fitted picture, which must therefore outlive the search.
  Search(const RgbImage &fitted, size_t budget) : fitted_(fitted), budget_(budget) {}

  // Safe to call from several threads: copies once made stay where they are.
  const RgbImage &At(uint32_t width) {
    if (width == fitted_.width) return fitted_;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = scaled_.find(width);
    if (it == scaled_.end())
      it = scaled_.emplace(width, ScaleDown(fitted_, width, HeightFor(width, fitted_))).first;
    return it->second;
  }

  // The palette comes from the caller and is not rebuilt per width, so tries at different widths
  // differ in size through the pixels alone.
  Encoded Encode(uint32_t width, const std::vector<gif::Rgb> &palette, bool dither) {
    Encoded e{Remap(At(width), palette, dither), {}};
    e.content = Package(e.indexed);
    return e;
  }

  // The widest encoding within the budget. LZW output grows about with the
  // area, so each guess scales the width by the root of the size ratio;
  // it stops within 1% of the widest that fits.
  std::optional<Encoded> Widest(const std::vector<gif::Rgb> &palette, bool dither) {
    const uint32_t full = fitted_.width;
    Encoded first = Encode(full, palette, dither);
    if (first.content.size() <= budget_) return first;
    uint32_t lo = 0, hi = full;  // lo fits (0: none yet), hi does not
    std::optional<Encoded> best;
    size_t size = first.content.size();
    uint32_t at = full;
    const uint32_t close = std::max<uint32_t>(1, full / 100);
    for (int step = 0; step < 12 && hi - lo > close; ++step) {
      double guess = at * std::sqrt(double(budget_) / double(size)) * 0.99;
      uint32_t next = static_cast<uint32_t>(std::clamp<double>(guess, lo + 1, hi - 1));
      if (lo > 0 && step >= 3) next = lo + (hi - lo) / 2;  // secant stalls: halve
      Encoded e = Encode(next, palette, dither);
      size = e.content.size();
      at = next;
      if (size <= budget_) {
        lo = next;
        best = std::move(e);
      } else {
        hi = next;
      }
    }
    if (!best) {
      Encoded tiny = Encode(1, palette, dither);
      if (tiny.content.size() <= budget_) best = std::move(tiny);
    }
    return best;
  }

 private:
  const RgbImage &fitted_;
  size_t budget_;
  std::map<uint32_t, RgbImage> scaled_;
  std::mutex mutex_;
};

}  // namespace

std::vector<uint8_t> BuildLogoPackage(const RgbImage &image, size_t colours, bool dither,
                                      size_t *paletteSize) {
  return Encode(Quantizer(image), colours, dither, paletteSize);
}

Screen FitToScreen(uint32_t width, uint32_t height, Screen screen, uint32_t limit) {
  // As large as possible with the aspect kept; the height is limited by the
  // driver's placement (middle at 38.2%), found as the driver computes it.
  uint32_t maxHeight = limit ? std::min(limit, screen.height) : screen.height;
  while (maxHeight > 1 && !PlaceLogo(1, maxHeight, screen).whole) --maxHeight;
  // A picture that already fits keeps its size; it is never enlarged.
  if (width <= screen.width && height <= maxHeight) return {width, height};
  const double scale = std::min(double(screen.width) / width, double(maxHeight) / height);
  auto side = [&](uint32_t s, uint32_t limit) {
    // Rounds down so that neither side passes its limit. The 1e-9 absorbs floating-point error: a
    // 3000 high picture scaled to 800 could come out a hair under 800 and lose a row. A 4000 x
    // 3000 picture at that scale becomes 1066 x 800.
    return static_cast<uint32_t>(std::clamp<double>(std::floor(s * scale + 1e-9), 1, limit));
  };
  return {side(width, screen.width), side(height, maxHeight)};
}

PackResult PackPicture(const RgbaImage &picture, const PackOptions &options) {
  if (options.colours < 2 || options.colours > 256)
    throw Error("--colors must be 2 to 256, not " + std::to_string(options.colours));
  if (options.minColours != 0 && (options.minColours < 2 || options.minColours > 256))
    throw Error("--min-colors must be 2 to 256, not " + std::to_string(options.minColours));
  CheckPictureSize(picture.width, picture.height, "picture");

  PackResult result;
  if (HasTransparency(picture))
    result.notes.push_back("transparent pixels composited onto black, the boot screen's colour");
  const RgbImage flat = FlattenOntoBlack(picture);

  const Visibility visibility = MeasureVisibility(flat, &picture);
  if (const std::string warning = VisibilityWarning(visibility); !warning.empty()) {
    // Nothing to see is no logo: packed only when the user insists.
    if (visibility.visibleFraction == 0 && !options.force)
      throw Error(warning + " (--force packs it all the same)");
    result.warnings.push_back(warning);
  }

  Screen fit = FitToScreen(flat.width, flat.height, options.screen, options.maxHeight);
  if (options.maxWidth && fit.width > options.maxWidth)
    fit = {options.maxWidth, std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(
                                                     double(fit.height) * options.maxWidth / fit.width)))};
  if (options.minWidth > fit.width)
    throw Error("--min-width " + std::to_string(options.minWidth) + ": the picture is at most " +
                std::to_string(fit.width) + " pixels wide on a " +
                Dim(options.screen.width, options.screen.height) + " screen" +
                (options.maxWidth ? " with --max-width " + std::to_string(options.maxWidth) : std::string()));
  RgbImage fitted;
  if (fit.width != flat.width || fit.height != flat.height) {
    fitted = ScaleDown(flat, fit.width, fit.height);
    result.notes.push_back("scaled from " + Dim(flat.width, flat.height) + " to " + Dim(fit.width, fit.height) +
                           (options.maxWidth && fit.width == options.maxWidth
                                ? ", at most " + std::to_string(options.maxWidth) + " wide as asked (--max-width)"
                                : " to show whole on a " + Dim(options.screen.width, options.screen.height) +
                                      " screen"));
  } else {
    fitted = flat;
  }
  result.fittedWidth = fitted.width;
  result.fittedHeight = fitted.height;

  const Quantizer quantizer(fitted);
  const size_t distinct = quantizer.DistinctColours();
  const size_t budget = std::min(options.maxSize, gif::kMaxHiiPackageLength);
  const size_t top = std::min(options.colours, std::max<size_t>(distinct, 2));
  const size_t wantedFloor = options.minColours ? options.minColours : kReadableColours;
  const size_t floor = std::min({wantedFloor, options.colours, std::max<size_t>(distinct, 2)});
  const std::vector<size_t> ladder = ColourLadder(top, floor);

  LabImage reference = ToLab(fitted);
  Soften(reference);
  Search search(fitted, budget);
  std::vector<Encoded> encodings;  // one per candidate
  const size_t tries = ladder.size() * (options.dither ? 2 : 1);
  size_t tried = 0;
  for (size_t colours : ladder) {
    const std::vector<gif::Rgb> palette = quantizer.Palette(colours);
    const bool exact = palette.size() >= distinct;
    bool fullSize = false;
    // The dithered and the plain search are independent: side by side.
    auto measure = [&](bool dither) -> std::optional<std::pair<PackCandidate, Encoded>> {
      std::optional<Encoded> encoded = search.Widest(palette, dither);
      if (!encoded) return std::nullopt;
      PackCandidate candidate{encoded->indexed.palette.size(), dither, encoded->indexed.width,
                              encoded->indexed.height, encoded->content.size(),
                              MeanDifference(reference, ToLab(encoded->indexed))};
      return std::pair{candidate, std::move(*encoded)};
    };
    const bool tryDither = options.dither && !exact;
    if (options.progress)
      options.progress(double(tried) / tries, std::to_string(colours) + " colours");
    tried += tryDither ? 2 : 1;
    std::future<std::optional<std::pair<PackCandidate, Encoded>>> dithered;
    if (tryDither) dithered = std::async(std::launch::async, measure, true);
    std::optional<std::pair<PackCandidate, Encoded>> plain = measure(false);
    std::optional<std::pair<PackCandidate, Encoded>> first = tryDither ? dithered.get() : std::nullopt;
    for (auto *measured : {&first, &plain}) {
      if (!*measured) continue;
      result.candidates.push_back((*measured)->first);
      encodings.push_back(std::move((*measured)->second));
      fullSize |= result.candidates.back().width == fitted.width;
    }
    // At full size already: fewer colours cannot come closer.
    if (fullSize) break;
  }
  // Wide enough, when asked: the others do not take part.
  std::vector<bool> allowed(result.candidates.size(), true);
  if (options.minWidth) {
    bool any = false;
    uint32_t widest = 0;
    for (size_t i = 0; i < result.candidates.size(); ++i) {
      allowed[i] = result.candidates[i].width >= options.minWidth;
      any |= allowed[i];
      widest = std::max(widest, result.candidates[i].width);
    }
    if (!any)
      throw Error("--min-width " + std::to_string(options.minWidth) + ": within " + std::to_string(budget) +
                  " bytes and with at least " + std::to_string(floor) + " colours the logo is at most " +
                  std::to_string(widest) + " pixels wide; allow fewer colours (--min-colors) or more " +
                  "bytes (--max-size) where the platform has room");
  }
  // The closest combination; but differences the eye cannot tell apart do
  // not decide, and then the larger picture wins.
  std::optional<size_t> pick;
  double closest = 0;
  for (size_t i = 0; i < result.candidates.size(); ++i)
    if (allowed[i]) {
      closest = pick ? std::min(closest, result.candidates[i].difference) : result.candidates[i].difference;
      if (!pick) pick = i;
    }
  for (size_t i = 0; i < result.candidates.size(); ++i) {
    if (!allowed[i]) continue;
    const PackCandidate &c = result.candidates[i], &p = result.candidates[*pick];
    if (c.difference > closest + kUnnoticedDifference) continue;
    const uint64_t area = uint64_t{c.width} * c.height, pickArea = uint64_t{p.width} * p.height;
    if (p.difference > closest + kUnnoticedDifference || area > pickArea ||
        (area == pickArea && c.difference < p.difference))
      pick = i;
  }
  std::optional<Encoded> best;
  PackCandidate bestCandidate;
  if (pick) {
    best = std::move(encodings[*pick]);
    bestCandidate = result.candidates[*pick];
  }
  if (options.progress) options.progress(1.0, "done");
  if (!best) {
    const RgbImage dot = ScaleDown(flat, 1, 1);
    throw Error("cannot fit the picture into " + std::to_string(budget) +
                " bytes: even a 1 x 1 logo needs " +
                std::to_string(BuildLogoPackage(dot, floor, false).size()) + " bytes");
  }

  result.content = std::move(best->content);
  result.width = bestCandidate.width;
  result.height = bestCandidate.height;
  result.colours = bestCandidate.colours;
  result.dithered = bestCandidate.dithered;
  result.difference = bestCandidate.difference;
  // At the fitted size the search's measure is already the colour error.
  if (result.width == fitted.width) {
    result.colourError = result.difference;
  } else {
    LabImage same = ToLab(search.At(result.width));
    Soften(same);
    result.colourError = MeanDifference(same, ToLab(best->indexed));
  }

  if (result.width != fitted.width)
    result.notes.push_back("made smaller, " + Dim(fitted.width, fitted.height) + " to " +
                           Dim(result.width, result.height) + ", to fit " + std::to_string(budget) +
                           " bytes: closer to the picture than fewer colours at full size");
  if (result.colours < distinct || best->indexed.exact == false)
    result.notes.push_back("quantised " + std::to_string(distinct) + " colours to " +
                           std::to_string(result.colours) + " (median cut, refined" +
                           (result.dithered ? ", Floyd-Steinberg dithering)" : ", no dithering)"));
  else
    result.notes.push_back("all " + std::to_string(distinct) + " colours kept exactly");
  char quality[160];
  std::snprintf(quality, sizeof quality,
                "quality: mean colour difference %.1f (Delta E; under 1 is invisible, over %.0f "
                "shows as posterisation)",
                result.colourError, kPosterisedDeltaE);
  result.notes.push_back(quality);
  if (result.colourError > kPosterisedDeltaE)
    result.warnings.push_back(
        "posterised: " + std::to_string(result.colours) + " colours in " + std::to_string(budget) +
        " bytes leave bands and blotches (mean colour difference " + Figure(result.colourError) +
        "); a picture with flat colours packs better, or allow more bytes with --max-size where "
        "the platform's variable store has room");

  std::string cut;
  for (const Screen &screen : kCommonScreens)
    if (!PlaceLogo(result.width, result.height, screen).whole)
      cut += (cut.empty() ? "" : ", ") + Dim(screen.width, screen.height);
  if (!cut.empty())
    result.warnings.push_back("the logo is " + Dim(result.width, result.height) +
                              " and is drawn at that size on every screen: it is cut off on " +
                              cut + " (pack with --screen 800x600 for a logo that shows whole everywhere)");
  return result;
}

}  // namespace splash::logo
