// Turns a picture into the content of the "SplashLogoPackage" variable: one
// HII image package whose image 1 is the picture as a GIF89a, fitted into a
// size budget by fewer colours first and a smaller size second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/splashlogo/Payload.h"
#include "tools/splashlogo/Picture.h"

namespace splash::logo {

struct PackOptions {
  size_t maxSize = kDefaultMaxPayload;  // bytes of variable content
  size_t colours = 256;                 // at most, 2..256
  size_t minColours = 2;                // below this, scale down instead (2..256)
  bool dither = true;                   // Floyd-Steinberg where colours are reduced
};

struct PackResult {
  std::vector<uint8_t> content;  // the raw variable content
  uint32_t width = 0, height = 0;
  size_t colours = 0;            // palette entries used
  std::vector<std::string> notes;     // what packing did, for the user
  std::vector<std::string> warnings;  // what the user should know about the result
};

// One image package holding one GIF89a of the picture, exactly as given.
std::vector<uint8_t> BuildLogoPackage(const RgbImage &image, size_t colours, bool dither,
                                      size_t *paletteSize = nullptr);

// Throws Error with the reason when the picture cannot be made to fit.
PackResult PackPicture(const RgbaImage &picture, const PackOptions &options = {});

}  // namespace splash::logo
