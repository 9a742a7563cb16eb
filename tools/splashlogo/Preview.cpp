#include "tools/splashlogo/Preview.h"

#include <charconv>

#include "sim/Machine.h"
#include "tools/splashlogo/FileIo.h"
#include "tools/splashlogo/Picture.h"

namespace splash::logo {
namespace {

std::string StatusText(EFI_STATUS status) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(status));
  return text;
}

}  // namespace

void ParseResolution(const std::string &text, uint32_t &width, uint32_t &height) {
  const char *begin = text.data(), *end = text.data() + text.size();
  auto [afterWidth, e1] = std::from_chars(begin, end, width);
  if (e1 != std::errc{} || afterWidth == end || (*afterWidth != 'x' && *afterWidth != 'X'))
    throw Error("--resolution wants WIDTHxHEIGHT, such as 1920x1080, not \"" + text + "\"");
  auto [afterHeight, e2] = std::from_chars(afterWidth + 1, end, height);
  if (e2 != std::errc{} || afterHeight != end)
    throw Error("--resolution wants WIDTHxHEIGHT, such as 1920x1080, not \"" + text + "\"");
  if (width == 0 || height == 0 || width > kMaxPreviewSide || height > kMaxPreviewSide ||
      uint64_t{width} * height > kMaxPreviewPixels)
    throw Error("--resolution " + text + " is outside 1x1 to 7680x4320");
}

PreviewResult RenderPreview(std::span<const uint8_t> content, uint32_t width, uint32_t height,
                            const std::string &pngPath) {
  sim::Machine::Config config;
  config.width = width;
  config.height = height;
  config.logoPackage = std::vector<uint8_t>(content.begin(), content.end());
  sim::Machine machine(config);
  // Start a bit 0 that the driver must set, so a stale value cannot pass.
  machine.Assemble();
  machine.cmos().Write(0x6A, 0);
  const EFI_STATUS started = machine.Start();
  if (EFI_ERROR(started)) throw Error("the simulated driver failed to start: status " + StatusText(started));
  const EFI_STATUS shown = machine.ShowSplash();
  if (EFI_ERROR(shown)) throw Error("ShowSplash failed: status " + StatusText(shown));

  PreviewResult result;
  result.customLogo = (machine.cmos().Read(0x6A) & 1) != 0;
  const auto &adds = machine.display().AddLog();
  result.packageRegistered =
      !adds.empty() && !EFI_ERROR(adds.front().status) && adds.front().totalLength == content.size() + 4;
  if (adds.empty())
    result.summary = "the variable holds nothing: the driver registers no package and shows no logo";
  else if (result.packageRegistered && result.customLogo)
    result.summary = "the custom logo (image 1 of the package) is shown";
  else if (!result.customLogo)
    result.summary = "the package carries the stock marker: the built-in logo is shown";
  else
    result.summary = "the platform refused the package: the built-in logo is shown instead";

  WriteFileAtomically(pngPath, [&](const std::string &temporary) { return machine.WritePng(temporary); });
  return result;
}

}  // namespace splash::logo
