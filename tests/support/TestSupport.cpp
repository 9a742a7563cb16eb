/*
 * Builds the inputs of the driver tests and reads their results from the simulated machine.
 * Variable contents are zero-filled byte arrays with a few switches set; logo packages are solid
 * images encoded as GIF and then wrapped into one image package. The result helpers look at the
 * display's log of added packages, the firmware's recorded errors and the visible pixels.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "tools/gif/GifWriter.h"
#include "tools/gif/HiiImagePackage.h"
#include "uefi/StatusNames.h"

namespace splash::test {

std::vector<uint8_t> Tbq(uint8_t byte1, uint8_t byte4, size_t size) {
  std::vector<uint8_t> data(size, 0);
  // Each switch is written only if the array reaches it, so short variables can be built too: size
  // 4 keeps byte 1 and drops byte 4.
  if (size > 1) data[1] = byte1;
  if (size > 4) data[4] = byte4;
  return data;
}

std::vector<uint8_t> MorvexConfig(uint8_t promptSwitch, uint8_t fallbackSwitch, size_t size) {
  std::vector<uint8_t> data(size, 0);
  if (size > 39) data[39] = promptSwitch;
  if (size > 41) data[41] = fallbackSwitch;
  return data;
}

static std::vector<uint8_t> SolidGif(const SolidImage& image, std::optional<size_t> exactSize) {
  // Every pixel is index 1, the image's own colour; index 0 is black.
  std::vector<uint8_t> pixels(size_t{image.width} * image.height, 1);
  std::vector<gif::Rgb> palette = {{0, 0, 0}, {image.red, image.green, image.blue}};
  gif::IndexedImage indexed{image.width, image.height, pixels, palette};
  return gif::WriteGif89a(indexed, exactSize);
}

std::vector<uint8_t> CustomPackage(const std::vector<SolidImage>& images) {
  std::vector<std::vector<uint8_t>> payloads;
  for (const SolidImage& image : images) {
    payloads.push_back(SolidGif(image, std::nullopt));
  }
  return gif::BuildImagePackage(payloads);
}

std::vector<uint8_t> CustomPackageOfSize(size_t size) {
  // Everything around the single GIF, which must fill the rest exactly.
  const size_t overhead = gif::kImagePackageHeaderSize + gif::kImageBlockHeaderSize + 1;
  if (size <= overhead) throw std::invalid_argument("package size too small");
  std::vector<std::vector<uint8_t>> payloads = {
      SolidGif({4, 2, 0x20, 0x80, 0xF0}, size - overhead)};
  std::vector<uint8_t> package = gif::BuildImagePackage(payloads);
  if (package.size() != size) throw std::logic_error("package size not reached");
  return package;
}

std::string StatusName(EFI_STATUS status) {
  if (const char* name = EfiStatusName(status); name != nullptr) return name;
  char buffer[32];
  // Keeps unnamed codes distinct, so the status macros, which compare these strings, still tell
  // two of them apart.
  std::snprintf(buffer, sizeof(buffer), "status 0x%llx", static_cast<unsigned long long>(status));
  return buffer;
}

uint32_t FirstAddedLength(Machine& machine) {
  const auto& log = machine.display().AddLog();
  return log.empty() ? 0 : log.front().totalLength;
}

uint32_t RegisteredLength(Machine& machine) {
  for (const auto& call : machine.display().AddLog()) {
    // Failed attempts are passed over: a rejected 900-byte array followed by an accepted 500-byte
    // one gives 500 here, but 900 from FirstAddedLength.
    if (!EFI_ERROR(call.status)) return call.totalLength;
  }
  return 0;
}

void ExpectCleanFirmware(Machine& machine) {
  EXPECT_TRUE(machine.firmware().Errors().empty())
      << "firmware misuse: " << (machine.firmware().Errors().empty() ? "" : machine.firmware().Errors().front());
  EXPECT_TRUE(machine.GuardsIntact()) << "a write landed outside the visible frame buffer";
}

Box NonBlackBox(Machine& machine, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  sim::GopDevice* gop = machine.gop();
  Box box;
  if (gop == nullptr) return box;
  // Clamping lets the UINT32_MAX defaults mean the screen's edge.
  x1 = std::min(x1, gop->Width());
  y1 = std::min(y1, gop->Height());
  bool found = false;
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      uint8_t r, g, b;
      gop->RgbAt(x, y, r, g, b);
      if (r == 0 && g == 0 && b == 0) continue;
      if (!found) {
        // The far edges are exclusive: a lone pixel at (5, 7) gives 5,7 to 6,8.
        box = {x, y, x + 1, y + 1};
        found = true;
      } else {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x + 1);
        box.y1 = std::max(box.y1, y + 1);
      }
    }
  }
  return box;
}

std::ostream& operator<<(std::ostream& os, const Box& box) {
  return os << "[" << box.x0 << "," << box.y0 << " .. " << box.x1 << "," << box.y1 << ")";
}

}  // namespace splash::test
