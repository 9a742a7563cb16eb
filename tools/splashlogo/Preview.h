// What a machine of a given resolution shows for a payload: the simulated
// firmware boots the driver with the payload as "SplashLogoPackage".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "tools/splashlogo/Checker.h"
#include "tools/splashlogo/Perceptual.h"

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
  bool keepScreen = false;  // hand back the screen as the picture shows it
  uint32_t attributes = 0x07;  // the variable's, as an efivarfs file gives them
};

struct PreviewResult {
  bool customLogo = false;         // CMOS 0x6A bit 0 after the boot
  bool packageRegistered = false;  // the platform accepted the variable's package
  std::string summary;             // one line for the user
  uint32_t columns = 0, rows = 0;  // the text mode used
  Rectangle logo;                  // where the logo was drawn (empty: none)
  Rectangle prompt;                // what the prompt changes on the screen (empty: nothing)
  bool promptOverLogo = false;     // the prompt changed pixels of the logo
  // The logo as drawn, against the black screen; its transparency is
  // black already, so its dark parts are not counted.
  Visibility logoVisibility;
  RgbImage screen;  // with keepScreen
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
// Where the prompt goes on a screen in the text mode given or OVMF's: the
// whole box its drawing stores (glyphs and the black around them), found by
// drawing it over a white logo.
struct PromptBox {
  Rectangle area;  // empty: no prompt on the frame buffer
  uint32_t columns = 0, rows = 0;
};
PromptBox FindPromptBox(Screen screen, std::optional<std::pair<uint32_t, uint32_t>> textMode = {});

// PackPicture for the target screen as the driver lays it out there: the
// logo kept clear of the prompt's box (FindPromptBox), and a warning added
// for every common screen on which the prompt would still be drawn over it.
PackResult PackForMachine(const RgbaImage &picture, PackOptions options,
                          std::optional<std::pair<uint32_t, uint32_t>> textMode = {});

// The warning for a prompt drawn over the logo on that screen, or "".
// packedFor: the screen the logo was packed for, never suggested again.
std::string PromptOverlapWarning(const PreviewResult &result, uint32_t width, uint32_t height,
                                 std::optional<Screen> packedFor = {});

}  // namespace splash::logo
