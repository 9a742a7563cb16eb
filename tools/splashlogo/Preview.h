// What a machine of a given resolution shows for a payload: the simulated
// firmware boots the driver with the payload as "SplashLogoPackage".
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace splash::logo {

inline constexpr uint32_t kMaxPreviewSide = 8192;
inline constexpr uint64_t kMaxPreviewPixels = 7680ull * 4320;

struct PreviewResult {
  bool customLogo = false;  // CMOS 0x6A bit 0 after the boot
  bool packageRegistered = false;  // the platform accepted the variable's package
  std::string summary;      // one line for the user
};

// Parses "WxH" (e.g. 1920x1080); throws Error for anything else.
void ParseResolution(const std::string &text, uint32_t &width, uint32_t &height);

// Boots, shows the splash and writes the screen to pngPath atomically.
// content is the raw variable content. Throws Error on failure.
PreviewResult RenderPreview(std::span<const uint8_t> content, uint32_t width, uint32_t height,
                            const std::string &pngPath);

}  // namespace splash::logo
