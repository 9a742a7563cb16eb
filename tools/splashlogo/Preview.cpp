#include "tools/splashlogo/Preview.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "sim/Gop.h"
#include "sim/HiiImage.h"
#include "sim/Machine.h"
#include "sim/OvmfSetup.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/FileIo.h"
#include "tools/splashlogo/Packer.h"
#include "tools/splashlogo/Payload.h"
#include "tools/splashlogo/Perceptual.h"
#include "tools/splashlogo/Picture.h"

namespace splash::logo {
namespace {

std::string StatusText(EFI_STATUS status) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(status));
  return text;
}

// Keeps the low 24 bits, so a change in the top byte alone does not count as drawing when two
// screenshots are compared.
std::vector<uint32_t> Screenshot(const sim::GopDevice &gop) {
  std::vector<uint32_t> pixels(size_t{gop.Width()} * gop.Height());
  for (uint32_t y = 0; y < gop.Height(); ++y)
    for (uint32_t x = 0; x < gop.Width(); ++x) pixels[size_t{y} * gop.Width() + x] = gop.RawPixel(x, y) & 0xFFFFFF;
  return pixels;
}

}  // namespace

// Edges that merely touch do not overlap: a rectangle at x 0 of width 10 ends before one at x 10.
// An empty rectangle overlaps nothing.
bool Rectangle::Overlaps(const Rectangle &o) const {
  return !Empty() && !o.Empty() && x < o.x + o.width && o.x < x + width && y < o.y + o.height &&
         o.y < y + height;
}

PreviewResult RenderPreview(std::span<const uint8_t> content, const PreviewOptions &options,
                            const std::string &pngPath) {
  sim::Machine::Config config;
  config.width = options.width;
  config.height = options.height;
  config.logoPackage = std::vector<uint8_t>(content.begin(), content.end());
  config.logoPackageAttributes = options.attributes;
  const auto [columns, rows] = sim::UseOvmfTextModes(config, options.textMode);
  // The prompt is always placed, for the overlap warning; the picture shows
  // it only when asked.
  config.config = sim::PromptConfig();
  sim::Machine machine(config);
  // Start a bit 0 that the driver must set, so a stale value cannot pass.
  machine.Assemble();
  machine.cmos().Write(0x6A, 0);
  const EFI_STATUS started = machine.Start();
  if (EFI_ERROR(started)) throw Error("the simulated driver failed to start: status " + StatusText(started));
  const EFI_STATUS shown = machine.ShowSplash();
  if (EFI_ERROR(shown)) throw Error("ShowSplash failed: status " + StatusText(shown));

  PreviewResult result;
  result.columns = columns;
  result.rows = rows;
  result.customLogo = (machine.cmos().Read(0x6A) & 1) != 0;
  const auto &adds = machine.display().AddLog();
  result.packageRegistered =
      !adds.empty() && !EFI_ERROR(adds.front().status) && adds.front().totalLength == content.size() + 4;
  if (adds.empty())
    result.summary = "the variable holds nothing: the driver registers no package and shows no logo";
  else if (options.attributes != kLogoAttributes)
    result.summary = "the variable's attributes are not 0x00000007: the driver refuses it and shows the built-in logo";
  else if (result.packageRegistered && result.customLogo)
    result.summary = "the custom logo (image 1 of the package) is shown";
  else if (!result.customLogo)
    result.summary = "the package carries the stock marker: the built-in logo is shown";
  else
    result.summary = "the platform refused the package: the built-in logo is shown instead";

  for (const auto &draw : machine.display().DrawLog()) {
    if (EFI_ERROR(draw.status)) continue;
    EFI_IMAGE_INPUT image{};
    if (EFI_ERROR(machine.hii().GetImage(draw.handle, draw.id, &image))) continue;
    if (image.Bitmap && machine.firmware().OwnsPool(image.Bitmap)) machine.firmware().FreePool(image.Bitmap);
    const uint64_t w = std::min<uint64_t>(image.Width, options.width - std::min<uint64_t>(draw.x, options.width));
    const uint64_t h = std::min<uint64_t>(image.Height, options.height - std::min<uint64_t>(draw.y, options.height));
    result.logo = {draw.x, draw.y, w, h};
  }
  if (!result.logo.Empty() && machine.gop()) {
    RgbImage drawn{uint32_t(result.logo.width), uint32_t(result.logo.height), {}};
    for (uint64_t y = 0; y < result.logo.height; ++y)
      for (uint64_t x = 0; x < result.logo.width; ++x) {
        uint8_t r, g, b;
        machine.gop()->RgbAt(uint32_t(result.logo.x + x), uint32_t(result.logo.y + y), r, g, b);
        drawn.rgb.insert(drawn.rgb.end(), {r, g, b});
      }
    result.logoVisibility = MeasureVisibility(drawn);
  }

  auto takePicture = [&] {
    if (options.keepScreen && machine.gop()) {
      result.screen = {options.width, options.height, {}};
      result.screen.rgb.reserve(size_t{options.width} * options.height * 3);
      for (uint32_t y = 0; y < options.height; ++y)
        for (uint32_t x = 0; x < options.width; ++x) {
          uint8_t r, g, b;
          machine.gop()->RgbAt(x, y, r, g, b);
          result.screen.rgb.insert(result.screen.rgb.end(), {r, g, b});
        }
    }
    if (!pngPath.empty())
      cli::WriteFileAtomically(pngPath, [&](const std::string &temporary) { return machine.WritePng(temporary); });
  };
  if (!options.prompt) takePicture();
  if (machine.gop()) {
    // The prompt's place is what its drawing changed: the driver's own
    // layout for this screen and text mode, whichever way it draws.
    const std::vector<uint32_t> before = Screenshot(*machine.gop());
    machine.SignalPromptGroup();
    const std::vector<uint32_t> after = Screenshot(*machine.gop());
    uint64_t x0 = options.width, y0 = options.height, x1 = 0, y1 = 0;
    bool any = false;
    for (uint32_t y = 0; y < options.height; ++y)
      for (uint32_t x = 0; x < options.width; ++x) {
        const size_t i = size_t{y} * options.width + x;
        if (before[i] == after[i]) continue;
        any = true;
        x0 = std::min<uint64_t>(x0, x), y0 = std::min<uint64_t>(y0, y);
        x1 = std::max<uint64_t>(x1, x), y1 = std::max<uint64_t>(y1, y);
        if (!result.logo.Empty() && Rectangle{x, y, 1, 1}.Overlaps(result.logo))
          result.promptOverLogo = true;
      }
    if (any) result.prompt = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
  if (options.prompt) takePicture();
  return result;
}

std::string PromptOverlapWarning(const PreviewResult &result, uint32_t width, uint32_t height,
                                 std::optional<Screen> packedFor) {
  if (!result.promptOverLogo) return {};
  auto rect = [](const Rectangle &r) {
    return std::to_string(r.width) + " x " + std::to_string(r.height) + " at (" +
           std::to_string(r.x) + ", " + std::to_string(r.y) + ")";
  };
  const bool sameScreen = packedFor && packedFor->width == width && packedFor->height == height;
  return "on a " + std::to_string(width) + " x " + std::to_string(height) + " screen in text mode " +
         std::to_string(result.columns) + " x " + std::to_string(result.rows) +
         " the prompt (" + rect(result.prompt) + ") is drawn over the logo (" + rect(result.logo) + "); " +
         (sameScreen ? std::string("use a shorter logo")
                     : "pack for that screen (--screen " + std::to_string(width) + "x" +
                           std::to_string(height) + ") or use a shorter logo");
}

PromptBox FindPromptBox(Screen screen, std::optional<std::pair<uint32_t, uint32_t>> textMode) {
  // Under a white logo that fills the screen (as far as a package allows),
  // everything the prompt stores shows: glyphs and the black box it clears
  // around them, which the logo must stay clear of.
  const uint32_t side = 4096;
  const RgbImage white{std::min(screen.width, side), std::min(screen.height, side),
                       std::vector<uint8_t>(size_t{std::min(screen.width, side)} *
                                                std::min(screen.height, side) * 3, 255)};
  const PreviewResult probe =
      RenderPreview(BuildLogoPackage(white, 2, false), {screen.width, screen.height, textMode, true}, "");
  return {probe.prompt, probe.columns, probe.rows};
}

PackResult PackForMachine(const RgbaImage &picture, PackOptions options,
                          std::optional<std::pair<uint32_t, uint32_t>> textMode) {
  const PreviewOptions screen{options.screen.width, options.screen.height, textMode, true};
  const PromptBox box = FindPromptBox(options.screen, textMode);
  std::string clearOfPrompt;
  uint32_t limit = options.screen.height;
  // The tallest logo whose bottom, where the driver places it, stays 4 rows
  // above the prompt's box.
  while (!box.area.Empty() && limit > 1 && PlaceLogo(1, limit, options.screen).y + limit + 4 > box.area.y)
    --limit;
  if (!box.area.Empty() && limit > 1 && limit < options.screen.height) {
    options.maxHeight = limit;
    clearOfPrompt = "at most " + std::to_string(options.maxHeight) +
                    " pixels high, to stay clear of the prompt (from row " + std::to_string(box.area.y) +
                    " in text mode " + std::to_string(box.columns) + " x " + std::to_string(box.rows) + ")";
  }
  PackResult result = PackPicture(picture, options);
  if (!clearOfPrompt.empty() && result.fittedHeight == options.maxHeight &&
      result.fittedHeight < picture.height)
    result.notes.insert(result.notes.begin(), clearOfPrompt);

  // This screen, then the smaller common ones in the text modes OVMF uses there.
  std::vector<PreviewOptions> screens{screen};
  for (const Screen &other : kCommonScreens)
    if ((other.width < options.screen.width || other.height < options.screen.height) &&
        PlaceLogo(result.width, result.height, other).whole)  // else warned as cut off
      screens.push_back({other.width, other.height, {}, true});
  for (const PreviewOptions &where : screens) {
    const PreviewResult shown = RenderPreview(result.content, where, "");
    if (std::string overlap = PromptOverlapWarning(shown, where.width, where.height, options.screen);
        !overlap.empty())
      result.warnings.push_back(std::move(overlap));
  }
  return result;
}

}  // namespace splash::logo
