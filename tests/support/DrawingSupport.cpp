/*
 * Reads back what a simulated machine drew: pixel values straight from the frame buffer and member
 * names from the console's log. The region search and the snapshot both walk the visible pixels
 * row by row through the same raw read, and return an empty result when there is no graphics
 * device.
 */
#include "DrawingSupport.h"

#include <algorithm>
#include <cstring>

namespace splash::test {

uint32_t RawAt(sim::GopDevice& gop, uint32_t x, uint32_t y) {
  uint32_t raw;
  // Rows lie PixelsPerScanLine apart, not Width: with 1024 per line, pixel (3, 2) starts at byte
  // (2 * 1024 + 3) * 4 = 8204.
  std::memcpy(&raw, gop.FrameBuffer() + (size_t{y} * gop.PixelsPerScanLine() + x) * 4, 4);
  return raw;
}

Region PixelsWhere(Machine& machine, const std::function<bool(uint32_t raw)>& predicate) {
  Region region;
  sim::GopDevice* gop = machine.gop();
  if (gop == nullptr) return region;
  for (uint32_t y = 0; y < gop->Height(); ++y) {
    for (uint32_t x = 0; x < gop->Width(); ++x) {
      if (!predicate(RawAt(*gop, x, y))) continue;
      // The first match must set the box outright, since the default zeros would hold x0 and y0 at
      // 0.
      if (region.count++ == 0) {
        region.box = {x, y, x + 1, y + 1};
      } else {
        region.box.x0 = std::min(region.box.x0, x);
        region.box.y0 = std::min(region.box.y0, y);
        region.box.x1 = std::max(region.box.x1, x + 1);
        region.box.y1 = std::max(region.box.y1, y + 1);
      }
    }
  }
  return region;
}

std::vector<uint32_t> Snapshot(Machine& machine) {
  std::vector<uint32_t> pixels;
  sim::GopDevice* gop = machine.gop();
  if (gop == nullptr) return pixels;
  pixels.reserve(size_t{gop->Width()} * gop->Height());
  for (uint32_t y = 0; y < gop->Height(); ++y) {
    for (uint32_t x = 0; x < gop->Width(); ++x) pixels.push_back(RawAt(*gop, x, y));
  }
  return pixels;
}

std::vector<std::string> ConsoleMembers(Machine& machine) {
  std::vector<std::string> members;
  for (const auto& call : machine.console().Log()) {
    if (call.member != "QueryMode") members.push_back(call.member);
  }
  return members;
}

}  // namespace splash::test
