// Helpers shared by the driver tests: variable contents, small custom logo
// packages and the checks every boot flow ends with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/Machine.h"

namespace splash::test {

using sim::Machine;

inline constexpr uint32_t kBuiltInArrayLength = 33142;
inline constexpr const char kStockMarker[] = "SplashDxe stock logo v1";  // 23 bytes, no NUL

// "TBQ" content: byte 1 and byte 4 set, the rest zero.
std::vector<uint8_t> Tbq(uint8_t byte1, uint8_t byte4, size_t size = 25);
// "MorvexConfig" content: the prompt switch (39) and text-fallback switch (41).
std::vector<uint8_t> MorvexConfig(uint8_t promptSwitch, uint8_t fallbackSwitch,
                                  size_t size = 242);
// The content of a "SplashLogoPackage" variable: one image package whose
// images are solid rectangles of the given sizes (image 1 first).
struct SolidImage {
  uint16_t width;
  uint16_t height;
  uint8_t red, green, blue;
};
std::vector<uint8_t> CustomPackage(const std::vector<SolidImage>& images);
// A custom package padded to exactly `size` bytes (for the size-sensitive
// cases); throws when the size cannot be reached.
std::vector<uint8_t> CustomPackageOfSize(size_t size);

std::string StatusName(EFI_STATUS status);

// Total length of the first package array handed to AddPackages (0: none).
uint32_t FirstAddedLength(Machine& machine);
// Total length of the array that was registered successfully (0: none).
uint32_t RegisteredLength(Machine& machine);

// What every boot must leave: no misuse of the services, the frame buffers'
// guard zones intact.
void ExpectCleanFirmware(Machine& machine);

// Bounding box of pixels whose colour differs from black, in the visible
// screen (x1/y1 exclusive); empty (all 0) when there are none.
struct Box {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Box&) const = default;
};
Box NonBlackBox(Machine& machine, uint32_t x0 = 0, uint32_t y0 = 0, uint32_t x1 = UINT32_MAX,
                uint32_t y1 = UINT32_MAX);
std::ostream& operator<<(std::ostream& os, const Box& box);

}  // namespace splash::test

#define EXPECT_STATUS(expected, actual)                                            \
  EXPECT_EQ(::splash::test::StatusName(expected), ::splash::test::StatusName(actual))
#define ASSERT_STATUS(expected, actual)                                            \
  ASSERT_EQ(::splash::test::StatusName(expected), ::splash::test::StatusName(actual))
