// Turns a picture into the content of the "SplashLogoPackage" variable: one
// HII image package whose image 1 is the picture as a GIF89a. The picture is
// first fitted to a target screen, so that it shows whole there; then the
// size and the colours (and whether to dither) are chosen together, as the
// combination within the byte budget that is perceptually closest to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/splashlogo/Checker.h"
#include "tools/splashlogo/Payload.h"
#include "tools/splashlogo/Picture.h"

namespace splash::logo {

// Fewer colours than this lose anti-aliased text against a gradient: below
// it, the picture is made smaller instead (unless it has fewer colours).
inline constexpr size_t kReadableColours = 16;

// Mean differences (Delta E, see Perceptual.h) closer than this to the
// closest combination look the same: among those the largest picture is taken.
inline constexpr double kUnnoticedDifference = 0.1;

// The most common screen, and so the default target.
inline constexpr Screen kDefaultScreen{1920, 1080};

struct PackOptions {
  size_t maxSize = kDefaultMaxPayload;  // bytes of variable content
  size_t colours = 256;                 // at most, 2..256
  size_t minColours = 0;                // never fewer (2..256); 0: kReadableColours
  bool dither = true;                   // Floyd-Steinberg allowed where it helps
  Screen screen = kDefaultScreen;       // the logo shows whole on this screen
  uint32_t maxHeight = 0;               // and is at most this high (0: as the screen allows)
  bool force = false;                   // pack a logo with nothing visible too
  // The size against the colours: at most maxWidth wide (more colours in a
  // smaller logo), at least minWidth wide (fewer colours, or coarser
  // dithering, to make room within the budget). 0: no limit.
  uint32_t maxWidth = 0, minWidth = 0;
  // Called as the search goes on: fraction done (0..1) and what it tries.
  std::function<void(double, const std::string &)> progress;
};

// One combination the search measured.
struct PackCandidate {
  size_t colours = 0;
  bool dithered = false;
  uint32_t width = 0, height = 0;
  size_t bytes = 0;
  double difference = 0;  // mean Delta E to the fitted picture
};

struct PackResult {
  std::vector<uint8_t> content;  // the raw variable content
  uint32_t width = 0, height = 0;
  uint32_t fittedWidth = 0, fittedHeight = 0;  // the picture fitted to the screen
  size_t colours = 0;            // palette entries used
  bool dithered = false;
  double difference = 0;         // mean Delta E to the fitted picture (detail and colour)
  double colourError = 0;        // mean Delta E to the picture at the packed size (colour only)
  std::vector<PackCandidate> candidates;  // every combination measured, in order
  std::vector<std::string> notes;     // what packing did, for the user
  std::vector<std::string> warnings;  // what the user should know about the result
};

// One image package holding one GIF89a of the picture, exactly as given.
std::vector<uint8_t> BuildLogoPackage(const RgbImage &image, size_t colours, bool dither,
                                      size_t *paletteSize = nullptr);

// The largest size of the picture's aspect that shows whole on the screen.
// maxHeight, when not 0, limits the height further.
Screen FitToScreen(uint32_t width, uint32_t height, Screen screen, uint32_t maxHeight = 0);

// Throws Error with the reason when the picture cannot be made to fit.
PackResult PackPicture(const RgbaImage &picture, const PackOptions &options = {});

}  // namespace splash::logo
