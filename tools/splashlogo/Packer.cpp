#include "tools/splashlogo/Packer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tools/gif/GifWriter.h"
#include "tools/gif/HiiImagePackage.h"
#include "tools/splashlogo/Checker.h"
#include "tools/splashlogo/Quantizer.h"

namespace splash::logo {
namespace {

struct Attempt {
  std::vector<uint8_t> content;
  size_t colours = 0;    // palette entries used
  size_t requested = 0;  // the ladder step that produced it
  bool dithered = false;
};

std::vector<uint8_t> Encode(const Quantizer &quantizer, size_t colours, bool dither,
                            size_t *paletteSize) {
  const IndexedPicture indexed = quantizer.Quantize(colours, dither);
  const gif::IndexedImage image{indexed.width, indexed.height, indexed.pixels, indexed.palette};
  const std::vector<std::vector<uint8_t>> payloads{gif::WriteGif89a(image)};
  if (paletteSize) *paletteSize = indexed.palette.size();
  return gif::BuildImagePackage(payloads);
}

// Colour counts to try, most first: the start, the powers of two below it,
// and the floor.
std::vector<size_t> ColourLadder(size_t start, size_t floor) {
  std::vector<size_t> ladder{start};
  for (size_t c = 256; c >= floor && c >= 2; c /= 2)
    if (c < start) ladder.push_back(c);
  if (ladder.back() > floor) ladder.push_back(floor);  // a floor between powers of two
  return ladder;
}

// The most colours (from the ladder) with which the image fits, if any. At
// each step dithering, when wanted, is tried first and then dropped: plain
// colours compress better and lose less than half the palette would.
std::optional<Attempt> MostColoursThatFit(const RgbImage &image, size_t start, size_t floor,
                                          bool dither, size_t maxSize) {
  const Quantizer quantizer(image);
  const size_t first = std::min(start, std::max<size_t>(quantizer.DistinctColours(), 2));
  const auto ladder = ColourLadder(first, floor);
  auto attempt = [&](size_t colours, bool dithered) -> std::optional<Attempt> {
    Attempt a;
    a.content = Encode(quantizer, colours, dithered, &a.colours);
    a.requested = colours;
    a.dithered = dithered && colours < quantizer.DistinctColours();
    if (a.content.size() > maxSize) return std::nullopt;
    return a;
  };
  // When even the fewest colours do not fit, spare the steps in between.
  if (ladder.size() > 2 && !attempt(ladder.back(), false) && !(dither && attempt(ladder.back(), true)))
    return std::nullopt;
  for (size_t colours : ladder) {
    if (dither)
      if (auto fit = attempt(colours, true)) return fit;
    if (auto fit = attempt(colours, false)) return fit;
  }
  return std::nullopt;
}

uint32_t HeightFor(uint32_t width, const RgbImage &image) {
  const double h = double(width) * image.height / image.width;
  return static_cast<uint32_t>(std::clamp<double>(std::lround(h), 1, image.height));
}

std::string Dim(uint64_t w, uint64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

}  // namespace

std::vector<uint8_t> BuildLogoPackage(const RgbImage &image, size_t colours, bool dither,
                                      size_t *paletteSize) {
  return Encode(Quantizer(image), colours, dither, paletteSize);
}

PackResult PackPicture(const RgbaImage &picture, const PackOptions &options) {
  if (options.colours < 2 || options.colours > 256)
    throw Error("--colors must be 2 to 256, not " + std::to_string(options.colours));
  if (options.minColours < 2 || options.minColours > 256)
    throw Error("--min-colors must be 2 to 256, not " + std::to_string(options.minColours));
  CheckPictureSize(picture.width, picture.height, "picture");
  if (picture.width > 0xFFFF || picture.height > 0xFFFF)
    throw Error("picture: GIF sizes stop at 65535 pixels per side");

  PackResult result;
  if (HasTransparency(picture))
    result.notes.push_back("transparent pixels composited onto black, the boot screen's colour");
  const RgbImage flat = FlattenOntoBlack(picture);
  const size_t distinct = Quantizer(flat).DistinctColours();
  const size_t wanted = std::min(options.colours, distinct);
  const size_t maxSize = std::min(options.maxSize, gif::kMaxHiiPackageLength);

  const size_t floor = std::min(options.minColours, options.colours);
  std::optional<Attempt> fit =
      MostColoursThatFit(flat, options.colours, floor, options.dither, maxSize);
  RgbImage scaled;
  const RgbImage *used = &flat;
  if (!fit) {
    // Fewest colours at full size still too big: find the widest that fits
    // with the fewest colours, then give that size the most colours that fit.
    auto fitsAt = [&](uint32_t width) {
      const RgbImage small = ScaleDown(flat, width, HeightFor(width, flat));
      return MostColoursThatFit(small, floor, floor, options.dither, maxSize).has_value();
    };
    if (!fitsAt(1)) {
      const RgbImage dot = ScaleDown(flat, 1, 1);
      throw Error("cannot fit the picture into " + std::to_string(maxSize) +
                  " bytes: even a 1 x 1 logo needs " +
                  std::to_string(BuildLogoPackage(dot, floor, false).size()) + " bytes");
    }
    uint32_t lo = 1, hi = flat.width;  // lo fits, hi does not
    while (hi - lo > 1) {
      const uint32_t mid = lo + (hi - lo) / 2;
      (fitsAt(mid) ? lo : hi) = mid;
    }
    scaled = ScaleDown(flat, lo, HeightFor(lo, flat));
    used = &scaled;
    fit = MostColoursThatFit(scaled, options.colours, floor, options.dither, maxSize);
    if (!fit) throw Error("internal error: the scaled picture no longer fits");
    result.notes.push_back("scaled down from " + Dim(flat.width, flat.height) + " to " +
                           Dim(scaled.width, scaled.height) + " to fit " + std::to_string(maxSize) +
                           " bytes (" + std::to_string(floor) +
                           " colours at full size were still too big)");
  }
  result.content = std::move(fit->content);
  result.width = used->width;
  result.height = used->height;
  result.colours = fit->colours;

  const size_t usedDistinct = used == &flat ? distinct : Quantizer(*used).DistinctColours();
  if (used == &flat && fit->requested < wanted)
    result.notes.push_back("reduced to " + std::to_string(fit->colours) + " colours to fit " +
                           std::to_string(maxSize) + " bytes");
  if (options.dither && !fit->dithered && fit->colours < usedDistinct)
    result.notes.push_back("dithering left out to fit " + std::to_string(maxSize) + " bytes");
  if (fit->colours < usedDistinct)
    result.notes.push_back("quantised " + std::to_string(usedDistinct) + " colours to " +
                           std::to_string(fit->colours) + " (median cut" +
                           (fit->dithered ? ", Floyd-Steinberg dithering)" : ")"));
  else
    result.notes.push_back("all " + std::to_string(usedDistinct) + " colours kept exactly");

  std::string cut;
  for (const Screen &screen : kCommonScreens)
    if (!PlaceLogo(result.width, result.height, screen).whole)
      cut += (cut.empty() ? "" : ", ") + Dim(screen.width, screen.height);
  if (!cut.empty())
    result.warnings.push_back("the logo is " + Dim(result.width, result.height) +
                              " and is drawn at that size on every screen: it is cut off on " + cut);
  return result;
}

}  // namespace splash::logo
