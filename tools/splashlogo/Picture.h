// Pictures as the packer handles them: loading PNG, GIF, JPEG and BMP files
// into RGBA, flattening onto the black boot screen, and scaling down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli/CommandLine.h"

namespace splash::logo {

// Every user-facing failure of the tool: the message is shown as it stands.
using Error = cli::Error;

// Refuse before allocating: a boot logo never needs more, and a header that
// lies about its size must not make us allocate gigabytes.
inline constexpr uint32_t kMaxPictureSide = 16384;
inline constexpr uint64_t kMaxPicturePixels = 32ull * 1024 * 1024;

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // 4 bytes per pixel, rows from the top, straight alpha
};

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel, rows from the top
};

struct LoadedPicture {
  RgbaImage image;
  std::string format;              // "PNG", "GIF", "JPEG" or "BMP"
  std::vector<std::string> notes;  // what loading had to decide (e.g. frames dropped)
};

// What the signature says the bytes are: "PNG", "GIF", "JPEG", "BMP",
// "WebP", "SVG", "payload" (a SplashLogoPackage payload) or "" (unknown).
std::string_view SniffFormat(std::span<const uint8_t> bytes);

// Decodes a PNG, GIF, JPEG or BMP held in memory (format told by its
// signature). Throws Error with a readable reason, and what to do, for
// anything else or anything broken.
LoadedPicture DecodePicture(std::span<const uint8_t> bytes);

// True when some pixel is not fully opaque.
bool HasTransparency(const RgbaImage &image);

// Composites onto black, the colour of the boot screen around the logo.
RgbImage FlattenOntoBlack(const RgbaImage &image);

// Area-averaging reduction to width x height (both at most the source's):
// every source pixel contributes by the area it covers, so thin lines and
// gradients survive without the aliasing of point sampling.
RgbImage ScaleDown(const RgbImage &image, uint32_t width, uint32_t height);

// Throws Error unless width x height is a picture size we accept.
void CheckPictureSize(uint64_t width, uint64_t height, const std::string &what);

}  // namespace splash::logo
