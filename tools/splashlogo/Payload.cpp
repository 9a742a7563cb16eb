#include "tools/splashlogo/Payload.h"

#include <algorithm>

#include "core/SplashDxe.h"

namespace splash::logo {

std::span<const uint8_t> StockMarker() {
  // The driver's own constant, so the tool can never disagree with it.
  return {mStockLogoMarker, STOCK_LOGO_MARKER_SIZE};
}

long FindStockMarker(std::span<const uint8_t> content) {
  const auto marker = StockMarker();
  // The driver stops five bytes early: the last start it compares is size - 28.
  for (size_t i = 0; i + 27 < content.size(); ++i)
    if (std::equal(marker.begin(), marker.end(), content.begin() + i)) return static_cast<long>(i);
  return -1;
}

std::vector<uint8_t> ToEfivarfs(std::span<const uint8_t> content, uint32_t attributes) {
  std::vector<uint8_t> file;
  file.reserve(content.size() + kEfivarfsHeaderSize);
  for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<uint8_t>(attributes >> shift));
  file.insert(file.end(), content.begin(), content.end());
  return file;
}

}  // namespace splash::logo
