// Helpers for the drawing tests: raw frame-buffer regions and console call
// sequences.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace splash::test {

inline constexpr char16_t kPrompt[] = u"To interrupt normal startup, press Enter";

// Raw value of a visible pixel (byte 0 in the low bits).
uint32_t RawAt(sim::GopDevice& gop, uint32_t x, uint32_t y);

// Bounding box and number of the visible pixels whose raw value satisfies a
// predicate.
struct Region {
  Box box;
  size_t count = 0;
};
Region PixelsWhere(Machine& machine, const std::function<bool(uint32_t raw)>& predicate);

// The visible pixels as raw values, row after row.
std::vector<uint32_t> Snapshot(Machine& machine);

// Members called on the text console since its log was cleared, without the
// QueryMode calls (asking for the size is not what these tests look at).
std::vector<std::string> ConsoleMembers(Machine& machine);

}  // namespace splash::test
