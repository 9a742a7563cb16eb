// What a machine of a given resolution shows for a payload: the simulated
// firmware boots the driver with the payload as "SplashLogoPackage".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace splash::logo {

struct Rectangle {
  uint64_t x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width == 0 || height == 0; }
  bool Overlaps(const Rectangle &other) const;
};

struct PreviewOptions {
  uint32_t width = 1920, height = 1080;
  // The console's current text mode; unset: the one OVMF uses on that screen.
  std::optional<std::pair<uint32_t, uint32_t>> textMode;
  bool prompt = false;  // the picture shows the prompt (it is placed either way)
};

struct PreviewResult {
  bool customLogo = false;         // CMOS 0x6A bit 0 after the boot
  bool packageRegistered = false;  // the platform accepted the variable's package
  std::string summary;             // one line for the user
  uint32_t columns = 0, rows = 0;  // the text mode used
  Rectangle logo;                  // where the logo was drawn (empty: none)
  Rectangle prompt;                // what the prompt changes on the screen (empty: nothing)
  bool promptOverLogo = false;     // the prompt changed pixels of the logo
  // The logo as drawn, against the black screen (see MeasureVisibility).
  double logoVisibleFraction = 0, logoBrightness = 0;
};

// Boots, shows the splash, signals the prompt as the platform does to see
// where it goes, and writes the screen (with the prompt when asked) to
// pngPath atomically ("-": standard output) unless pngPath is empty.
// content is the raw variable content. Throws Error on failure.
PreviewResult RenderPreview(std::span<const uint8_t> content, const PreviewOptions &options,
                            const std::string &pngPath);

struct PackOptions;
struct PackResult;
struct RgbaImage;
// PackPicture for the target screen as the driver lays it out there: the
// logo kept clear of the prompt (found by drawing it with a 1 x 1 logo) in
// the text mode given or OVMF's, and a warning added for every common screen
// on which the prompt would still be drawn over it.
PackResult PackForMachine(const RgbaImage &picture, PackOptions options,
                          std::optional<std::pair<uint32_t, uint32_t>> textMode = {});

// The warning for a prompt drawn over the logo on that screen, or "".
// The warning for a logo that hardly shows on black, or "".
std::string VisibilityWarning(double visibleFraction, double brightness);
std::string PromptOverlapWarning(const PreviewResult &result, uint32_t width, uint32_t height);

}  // namespace splash::logo
