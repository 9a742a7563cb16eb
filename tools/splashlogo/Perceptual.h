// A perceptual measure of how far a packed logo is from the picture: CIELAB
// colour difference (Delta E 1976) after a light blur, so that dithering
// counts as the colour its dots mix to at a normal viewing distance, and
// after stretching a smaller result back to the size of the picture, so that
// lost detail counts as much as lost colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/splashlogo/Picture.h"
#include "tools/splashlogo/Quantizer.h"

namespace splash::logo {

struct LabImage {
  uint32_t width = 0, height = 0;
  std::vector<float> lab;  // L*, a*, b* per pixel, rows from the top
};

LabImage ToLab(const RgbImage &image);
LabImage ToLab(const IndexedPicture &image);
// 3 x 3 binomial blur, edges repeated.
void Soften(LabImage &image);
// Mean Delta E between `reference` (softened) and `candidate`, which is
// softened and, when smaller, stretched bilinearly to the reference's size.
double MeanDifference(const LabImage &reference, LabImage candidate);

// How the logo stands out from the black boot screen.
struct Visibility {
  double visibleFraction = 0;  // pixels of L* 8 or more
  double brightness = 0;       // L* that the brightest 1% of those visible pixels reach
  double darkFraction = 0;     // of the opaque pixels, those under kDarkLightness
};
// `flat` is the picture on black; `original`, when given, tells which of its
// pixels are opaque (alpha 128 or more), the ones whose darkness counts.
Visibility MeasureVisibility(const RgbImage &flat, const RgbaImage *original = nullptr);
// The warning for a logo that hardly shows on black, or has large parts that
// do not, or "".
std::string VisibilityWarning(const Visibility &visibility);

// Below this the logo is hard to see on black (a dark grey, #333333, is L* 21).
inline constexpr double kDimLogoLightness = 25.0;
// A part darker than this (#262626 is L* 15) vanishes into the black screen;
// more than kDarkShare of the opaque pixels so dark is worth a warning.
inline constexpr double kDarkLightness = 18.0;
inline constexpr double kDarkShare = 0.15;
// Mean Delta E from which posterisation shows as bands and blotches (2.3 is
// about the smallest difference people notice side by side).
inline constexpr double kPosterisedDeltaE = 3.0;

}  // namespace splash::logo
