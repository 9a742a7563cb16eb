// The driver's string-copy LZW decoder against the earlier value-by-value
// decoder (tests/oracle): for well-formed, cut, re-chunked, bit-flipped and
// made-up code streams, at the raster's size and around it, both give the
// same status, the same pixels (untouched ones included) and the same
// LzwReadByte values and cursor.
#include "resources/Resources.h"
#include "tests/oracle/LzwDifferential.h"
#include "tools/gif/LzwEncoder.h"
#include "tests/support/RandomRaster.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using lzw_oracle::CompareDecoders;
using lzw_oracle::PackCodes;

Bytes RandomRaster(size_t count, int minCodeSize, bool noise, std::mt19937 &rng) {
  return splash::test::RandomRaster(count, 1u << std::min(minCodeSize, 8), noise, rng);
}

Bytes Payload(const Bytes &stream) {
  Bytes data;
  for (size_t pos = 1; stream.at(pos) != 0; pos += 1 + stream[pos]) {
    data.insert(data.end(), stream.begin() + pos + 1, stream.begin() + pos + 1 + stream[pos]);
  }
  return data;
}

Bytes Chunk(uint8_t minCodeSize, const Bytes &data, size_t subBlockSize) {
  Bytes out{minCodeSize};
  for (size_t offset = 0; offset < data.size(); offset += subBlockSize) {
    const size_t length = std::min(subBlockSize, data.size() - offset);
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), data.begin() + offset, data.begin() + offset + length);
  }
  out.push_back(0);
  return out;
}

// The stream against rasters of its own size, smaller and larger, and a few
// shapes that cut it early.
void ExpectSameAroundSize(const Bytes &stream, int width, int height) {
  const int count = width * height;
  const std::pair<int, int> shapes[] = {
      {width, height}, {1, count}, {1, count - 1}, {1, count + 1}, {1, count - 17},
      {1, count + 17}, {1, 1},     {2, 1},         {3, 5},         {1, count / 2}};
  for (const auto &[w, h] : shapes) {
    if (w < 1 || h < 1) continue;
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    EXPECT_EQ(CompareDecoders(stream, w, h), "");
  }
}

TEST(LzwDifferential, EncodedRastersAtAndAroundTheirSize) {
  std::mt19937 rng(11);
  const struct {
    int width, height, minCodeSize;
  } kShapes[] = {{1, 1, 2},   {7, 3, 2},   {34, 90, 8},  {23, 1680, 8}, {100, 40, 5},
                 {255, 16, 4}, {64, 64, 3}, {200, 150, 8}, {40, 40, 11},  {300, 200, 2}};
  for (const auto &shape : kShapes) {
    for (bool noise : {false, true}) {
      SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << " min "
                                      << shape.minCodeSize << (noise ? " noise" : " runs"));
      const Bytes raster = RandomRaster(static_cast<size_t>(shape.width) * shape.height,
                                        shape.minCodeSize, noise, rng);
      ExpectSameAroundSize(splash::gif::EncodeLzw(raster, shape.minCodeSize), shape.width,
                           shape.height);
    }
  }
}

TEST(LzwDifferential, FontStripsAtAndAroundTheirSize) {
  for (int font = 0; font < FONT_COUNT; ++font) {
    SCOPED_TRACE(font);
    const UINT8 *strip = mFontStrips[font];
    size_t end = 5;
    while (strip[end] != 0) end += 1 + strip[end];
    const Bytes stream(strip + 4, strip + end + 1);
    ExpectSameAroundSize(stream, strip[0] | strip[1] << 8, strip[2] | strip[3] << 8);
  }
}

// Sub-blocks of one byte, which a code cannot bridge with two carried bytes,
// and of two and three.
TEST(LzwDifferential, ShortSubBlocks) {
  std::mt19937 rng(5);
  const Bytes raster = RandomRaster(34 * 90, 8, false, rng);
  const Bytes stream = splash::gif::EncodeLzw(raster, 8);
  for (size_t size : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(size);
    ExpectSameAroundSize(Chunk(8, Payload(stream), size), 34, 90);
  }
}

// The data cut anywhere, with or without its end code: data used up mid-code,
// mid-string and mid-table.
TEST(LzwDifferential, CutStreams) {
  std::mt19937 rng(9);
  for (int minCodeSize : {2, 8}) {
    const Bytes raster = RandomRaster(3000, minCodeSize, minCodeSize == 2, rng);
    const Bytes data = Payload(splash::gif::EncodeLzw(raster, minCodeSize));
    for (size_t cut = 0; cut < data.size(); cut += 1 + cut / 8) {
      SCOPED_TRACE(testing::Message() << "min " << minCodeSize << " cut at " << cut);
      const Bytes prefix(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_EQ(CompareDecoders(Chunk(static_cast<uint8_t>(minCodeSize), prefix, 255), 1, 3000),
                "");
    }
  }
}

// Single and multiple bit flips in the code bytes: corrupt codes, codes beyond
// the table, clears and end codes in odd places.
TEST(LzwDifferential, FlippedBits) {
  std::mt19937 rng(13);
  for (int round = 0; round < 400; ++round) {
    const int minCodeSize = 2 + static_cast<int>(rng() % 7);
    const Bytes raster = RandomRaster(500 + rng() % 3000, minCodeSize, rng() % 2 == 0, rng);
    Bytes data = Payload(splash::gif::EncodeLzw(raster, minCodeSize));
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) {
      data[rng() % data.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    SCOPED_TRACE(round);
    const int size = static_cast<int>(raster.size());
    const Bytes stream = Chunk(static_cast<uint8_t>(minCodeSize), data, 255);
    EXPECT_EQ(CompareDecoders(stream, 1, size), "");
    EXPECT_EQ(CompareDecoders(stream, 1, size + static_cast<int>(rng() % 64)), "");
  }
}

// Made-up code sequences: mostly codes the table serves (strings of every
// length, undefined codes, full tables), with clears, end codes and codes
// beyond the table mixed in.
TEST(LzwDifferential, MadeUpCodeSequences) {
  std::mt19937 rng(17);
  for (int round = 0; round < 300; ++round) {
    const int minCodeSize = 2 + static_cast<int>(rng() % 10);
    std::vector<uint16_t> codes(1 + rng() % 6000);
    const unsigned hostile = rng() % 400;
    for (auto &code : codes) {
      code = static_cast<uint16_t>(rng() % 1000 < hostile ? 0x8000 | (rng() & 0xFFF)
                                                          : rng() % 0x8000);
    }
    codes[0] = static_cast<uint16_t>(0x8000 | (1u << minCodeSize));
    SCOPED_TRACE(testing::Message() << "round " << round << " min " << minCodeSize);
    const Bytes stream = PackCodes(minCodeSize, codes, 1 + rng() % 255, true);
    EXPECT_EQ(CompareDecoders(stream, 1, 1 + static_cast<int>(rng() % 60000)), "");
    EXPECT_EQ(CompareDecoders(stream, 37, 41), "");
  }
}

TEST(LzwDifferential, RandomBytes) {
  std::mt19937 rng(19);
  for (int round = 0; round < 500; ++round) {
    Bytes data(1 + rng() % 2000);
    for (auto &b : data) b = static_cast<uint8_t>(rng());
    const uint8_t minCodeSize = static_cast<uint8_t>(round % 5 == 0 ? rng() : 2 + rng() % 10);
    SCOPED_TRACE(round);
    EXPECT_EQ(CompareDecoders(Chunk(minCodeSize, data, 1 + rng() % 255), 1,
                              1 + static_cast<int>(rng() % 20000)),
              "");
  }
}

}  // namespace
