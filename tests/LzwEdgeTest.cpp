// Calls into the LZW decoder that it refuses before reading anything: no
// stream or raster, and code widths its bit reader cannot serve.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/LzwDecoder.h"

namespace {

// A 2 x 1 raster: clear, two root values, end (minimum code size 2).
const std::vector<uint8_t> kStream = {0x02, 0x02, 0x44, 0x0A, 0x00};

struct RasterCall {
  const char* name;
  bool data;
  bool pixels;
};

class LzwRefusedRasterTest : public ::testing::TestWithParam<RasterCall> {};

TEST_P(LzwRefusedRasterTest, AbortsWithoutWriting) {
  uint8_t pixels[2] = {0xEE, 0xEE};
  EXPECT_EQ(DecodeLzwRaster(GetParam().data ? kStream.data() : nullptr, 2, 1,
                            GetParam().pixels ? pixels : nullptr),
            EFI_ABORTED);
  EXPECT_EQ(pixels[0], 0xEE);
  EXPECT_EQ(pixels[1], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(LzwEdge, LzwRefusedRasterTest,
                         ::testing::Values(RasterCall{"NoStream", false, true},
                                           RasterCall{"NoRaster", true, false},
                                           RasterCall{"Neither", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LzwEdge, TheStreamItselfDecodes) {
  uint8_t pixels[2] = {0xEE, 0xEE};
  ASSERT_EQ(DecodeLzwRaster(kStream.data(), 2, 1, pixels), EFI_SUCCESS);
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[1], 1);
}

class LzwBadWidthTest : public ::testing::TestWithParam<INT32> {};

TEST_P(LzwBadWidthTest, EndsTheDataWithoutMovingTheCursor) {
  const UINT8* cursor = kStream.data() + 1;
  LzwGetCode(&cursor, 0, TRUE);
  EXPECT_EQ(LzwGetCode(&cursor, GetParam(), FALSE), LZW_END_OF_DATA);
  EXPECT_EQ(cursor, kStream.data() + 1);
}

INSTANTIATE_TEST_SUITE_P(LzwEdge, LzwBadWidthTest, ::testing::Values(-1, 0, 13, 16));

}  // namespace
