// The custom-logo check over arbitrary bytes, in both forms: it must report,
// never crash, and its work stays bounded by small decoding limits.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/splashlogo/Checker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  splash::logo::CheckLimits limits;
  limits.maxSide = 4096;
  limits.maxImagePixels = 1u << 20;
  limits.maxTotalPixels = 1u << 21;
  const std::span<const uint8_t> bytes(data, size);
  for (auto form : {splash::logo::FormChoice::Detect, splash::logo::FormChoice::Efivarfs}) {
    const auto report = splash::logo::CheckPayload(bytes, form, limits);
    (void)splash::logo::FormatReport(report);
  }
  return 0;
}
