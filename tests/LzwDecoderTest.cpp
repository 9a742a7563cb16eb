// The font-strip LZW decoder: hand-made code streams for the edges, and
// differential checks against giflib in both directions.
#include "codec/LzwDecoder.h"
#include "resources/Resources.h"
#include "gifio/GifMemory.h"
#include "tools/gif/GifWriter.h"
#include "tools/gif/LzwEncoder.h"
#include "tests/support/RandomRaster.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Code {
  int value;
  int width;
};

// Packs codes LSB first and wraps them as table-based image data.
Bytes MakeStream(int minCodeSize, const std::vector<Code> &codes, size_t subBlockSize = 255) {
  Bytes data;
  uint64_t accumulator = 0;
  int bits = 0;
  for (const Code &code : codes) {
    accumulator |= static_cast<uint64_t>(code.value) << bits;
    bits += code.width;
    while (bits >= 8) {
      data.push_back(static_cast<uint8_t>(accumulator));
      accumulator >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) {
    data.push_back(static_cast<uint8_t>(accumulator));
  }
  Bytes stream{static_cast<uint8_t>(minCodeSize)};
  for (size_t offset = 0; offset < data.size(); offset += subBlockSize) {
    size_t length = std::min(subBlockSize, data.size() - offset);
    stream.push_back(static_cast<uint8_t>(length));
    stream.insert(stream.end(), data.begin() + offset, data.begin() + offset + length);
  }
  stream.push_back(0);
  return stream;
}

// The same code bytes cut into sub-blocks of another size.
Bytes Rechunk(const Bytes &stream, size_t subBlockSize) {
  Bytes data;
  size_t pos = 1;
  while (stream.at(pos) != 0) {
    size_t length = stream[pos];
    data.insert(data.end(), stream.begin() + pos + 1, stream.begin() + pos + 1 + length);
    pos += 1 + length;
  }
  Bytes out{stream[0]};
  for (size_t offset = 0; offset < data.size(); offset += subBlockSize) {
    size_t length = std::min(subBlockSize, data.size() - offset);
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), data.begin() + offset, data.begin() + offset + length);
  }
  out.push_back(0);
  return out;
}

// Results of `count` reads of LzwReadByte after initialising for the stream.
// The stream lives in an exactly sized vector, so ASan flags any read past its
// terminator; `consumed` reports where the cursor ended.
std::vector<int> Read(const Bytes &stream, size_t count, size_t *consumed = nullptr) {
  const UINT8 *cursor = stream.data() + 1;
  EXPECT_EQ(LzwReadByte(&cursor, TRUE, stream[0]), 0);
  std::vector<int> results;
  for (size_t i = 0; i < count; ++i) {
    results.push_back(LzwReadByte(&cursor, FALSE, 0));
  }
  if (consumed != nullptr) {
    *consumed = static_cast<size_t>(cursor - stream.data());
  }
  return results;
}

std::vector<int> Concat(std::vector<int> a, const std::vector<int> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<int> Repeat(int value, size_t count) { return std::vector<int>(count, value); }

std::vector<int> Iota(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// Minimum code size 2: clear 4, end 5, codes 3 bits wide until entry 7 exists.
constexpr int kClear2 = 4;
constexpr int kEnd2 = 5;

// Minimum code size 8: 256 + 2 + 253 data codes after the first bring the
// table to entry 511, the last one that keeps codes 9 bits wide.
std::vector<Code> WidthGrowthAt511() {
  std::vector<Code> codes{{256, 9}};
  for (int value = 0; value <= 254; ++value) codes.push_back({value, 9});
  codes.push_back({255, 10});
  codes.push_back({257, 10});
  return codes;
}

// Minimum code size 2, root 0 repeated until entry 4095 is defined, then more
// 12-bit codes with the table full, a clear, and 3-bit codes again.
std::vector<Code> FullTable() {
  std::vector<Code> codes{{kClear2, 3}, {0, 3}};
  int next = 6;  // the entry the next data code defines
  int width = 3;
  while (next < 4096) {
    codes.push_back({0, width});
    ++next;
    if (next == (1 << width) && width < 12) ++width;
  }
  // Entry 4095 is "00"; with no room left, these define nothing.
  codes.push_back({4095, 12});
  codes.push_back({3, 12});
  codes.push_back({4095, 12});
  codes.push_back({kClear2, 12});
  codes.push_back({2, 3});
  codes.push_back({kEnd2, 3});
  return codes;
}

struct ReadCase {
  std::string name;
  Bytes stream;
  std::vector<int> expected;
  friend void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }
};

std::vector<ReadCase> ReadCases() {
  return {
      {"LeadingClearCodesAreSkipped",
       MakeStream(2, {{kClear2, 3}, {kClear2, 3}, {kClear2, 3}, {3, 3}, {kEnd2, 3}}),
       {3, -2}},
      {"UndefinedCodeIsPreviousStringPlusItsFirstValue",
       MakeStream(2, {{kClear2, 3}, {1, 3}, {6, 3}, {kEnd2, 3}}),
       {1, 1, 1, -2}},
      {"CodesWidenOnceEntry7IsDefined",
       MakeStream(2, {{kClear2, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {8, 4}, {kEnd2, 4}}),
       {0, 1, 2, 3, 2, 3, -2}},
      {"CodesWidenOnceEntry511IsDefined", MakeStream(8, WidthGrowthAt511()),
       Concat(Iota(0, 255), {-2})},
      {"FullTableKeeps12BitCodesUntilClear", MakeStream(2, FullTable()),
       Concat(Repeat(0, 4091), {0, 0, 3, 0, 0, 2, -2})},
      {"ClearAfterClearIsSkipped",
       MakeStream(2, {{kClear2, 3}, {1, 3}, {kClear2, 3}, {kClear2, 3}, {2, 3}, {kEnd2, 3}}),
       {1, 2, -2}},
      {"EndRightAfterClearEndsTheData",
       MakeStream(2, {{kClear2, 3}, {1, 3}, {kClear2, 3}, {kEnd2, 3}, {2, 3}}),
       {1, -2, -2}},
      {"EndAsFirstCodeEndsTheData", MakeStream(2, {{kClear2, 3}, {kEnd2, 3}, {1, 3}}), {-2, -2}},
      {"ReadsAfterTheEndKeepReturningEnd",
       MakeStream(2, {{kClear2, 3}, {2, 3}, {kEnd2, 3}, {1, 3}, {1, 3}}),
       {2, -2, -2, -2, -2}},
      // 6 bits of codes; the 2 padding bits are too few for a code.
      {"DataWithoutEndCodeIsUsedUp", MakeStream(2, {{kClear2, 3}, {1, 3}}), {1, -2, -2}},
      {"NoDataAtAll", Bytes{2, 0}, {-2, -2}},
      // Code 7 with entry 6 next: the only way to make an entry its own
      // prefix, refused before it defines anything; the data ends there.
      {"CodeBeyondTheNextEntryIsCorrupt",
       MakeStream(2, {{kClear2, 3}, {1, 3}, {7, 3}, {6, 3}, {7, 4}}),
       {1, -3, -2, -2, -2, -2, -2}},
      // Entries 9 and 10 as each other's prefixes need code 10 while 8 is next.
      {"PrefixLoopNeedsACodeBeyondTheNextEntry",
       MakeStream(2, {{kClear2, 3}, {0, 3}, {0, 3}, {0, 3}, {10, 4}, {9, 4}, {11, 4}, {10, 4}}),
       Concat(Repeat(0, 3), {-3, -2})},
      // A table opened by a code that is no root value has no string for it.
      {"OpeningCodeBeyondTheRootsIsCorrupt",
       MakeStream(2, {{kClear2, 3}, {6, 3}, {6, 3}, {kEnd2, 3}}), {-3, -2}},
  };
}

class LzwReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(LzwReadTest, DeliversValuesThenResults) {
  const ReadCase &c = GetParam();
  EXPECT_EQ(Read(c.stream, c.expected.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, LzwReadTest, testing::ValuesIn(ReadCases()),
                         [](const auto &info) { return info.param.name; });

TEST(LzwDecoder, EndCodeMidBlockSkipsTheRestThroughTheTerminator) {
  Bytes stream = MakeStream(2, {{kClear2, 3}, {1, 3}, {kEnd2, 3}});
  // Rubbish after the end code, in the same sub-block and in two more.
  stream.pop_back();
  stream[1] = 5;
  stream.insert(stream.end(), {0xFF, 0xFF, 0xFF, 3, 1, 2, 3, 1, 0xEE, 0});
  size_t consumed = 0;
  EXPECT_EQ(Read(stream, 4, &consumed), (std::vector<int>{1, -2, -2, -2}));
  EXPECT_EQ(consumed, stream.size());
}

TEST(LzwDecoder, EndCodeOnTheLastBitComesFromTheCarriedBytes) {
  // Minimum code size 3: four codes of 4 bits fill exactly two bytes.
  Bytes stream = MakeStream(3, {{8, 4}, {1, 4}, {2, 4}, {9, 4}});
  ASSERT_EQ(stream, (Bytes{3, 2, 0x18, 0x92, 0}));
  size_t consumed = 0;
  EXPECT_EQ(Read(stream, 4, &consumed), (std::vector<int>{1, 2, -2, -2}));
  EXPECT_EQ(consumed, stream.size());
}

TEST(LzwDecoder, SubBlockSizeDoesNotChangeTheValues) {
  std::mt19937 rng(7);
  Bytes raster(34 * 90);
  for (auto &p : raster) p = rng() % 4 == 0 ? static_cast<uint8_t>(rng()) : 0;
  const Bytes big = splash::gif::EncodeLzw(raster, 8, 255);
  for (size_t size : {1u, 2u, 3u, 254u, 255u}) {
    SCOPED_TRACE(size);
    const Bytes stream = Rechunk(big, size);
    Bytes pixels(raster.size(), 0xAA);
    EXPECT_EQ(DecodeLzwRaster(stream.data(), 34, 90, pixels.data()), EFI_SUCCESS);
    EXPECT_EQ(pixels, raster);
  }
}

struct RasterCase {
  std::string name;
  Bytes stream;
  INT32 width;
  INT32 height;
  EFI_STATUS status;
  Bytes pixels;  // expected raster; 0xAA marks pixels left untouched
  friend void PrintTo(const RasterCase &c, std::ostream *os) { *os << c.name; }
};

Bytes Untouched(size_t n) { return Bytes(n, 0xAA); }

std::vector<RasterCase> RasterCases() {
  const Bytes four = MakeStream(2, {{kClear2, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {kEnd2, 4}});
  return {
      {"ExactRaster", four, 2, 2, EFI_SUCCESS, {1, 2, 3, 0}},
      {"RasterOnePixelShortIsAbortedFullyWritten", four, 3, 1, EFI_ABORTED, {1, 2, 3}},
      {"ShortDataLeavesTheRestAsItWas", four, 3, 2, EFI_SUCCESS, {1, 2, 3, 0, 0xAA, 0xAA}},
      // Minimum code size 9: root 300 is stored as 300 & 0xFF.
      {"ValuesAreStoredAsTheirLow8Bits",
       MakeStream(9, {{512, 10}, {300, 10}, {1, 10}, {513, 10}}), 2, 1, EFI_SUCCESS, {44, 1}},
      {"MinCodeSize0IsRefused", Bytes{0, 1, 0x01, 0}, 2, 1, EFI_ABORTED, Untouched(2)},
      {"MinCodeSize1IsRefused", Bytes{1, 1, 0x02, 0}, 2, 1, EFI_ABORTED, Untouched(2)},
      {"MinCodeSize12IsRefused", Bytes{12, 2, 0x00, 0x10, 0}, 2, 1, EFI_ABORTED, Untouched(2)},
      {"MinCodeSize255IsRefused", Bytes{255, 1, 0x00, 0}, 2, 1, EFI_ABORTED, Untouched(2)},
      {"CodeBeyondTheNextEntryIsAborted",
       MakeStream(2, {{kClear2, 3}, {1, 3}, {7, 3}, {6, 3}, {7, 4}}), 4, 2, EFI_ABORTED,
       {1, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      // The corrupt code is met by the read after the last pixel.
      {"CodeBeyondTheNextEntryAfterTheLastPixelIsAborted",
       MakeStream(2, {{kClear2, 3}, {1, 3}, {7, 3}}), 1, 1, EFI_ABORTED, {1}},
  };
}

class LzwRasterTest : public testing::TestWithParam<RasterCase> {};

TEST_P(LzwRasterTest, FillsAndReports) {
  const RasterCase &c = GetParam();
  Bytes pixels = Untouched(c.pixels.size());
  EXPECT_EQ(DecodeLzwRaster(c.stream.data(), c.width, c.height, pixels.data()), c.status);
  EXPECT_EQ(pixels, c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Rasters, LzwRasterTest, testing::ValuesIn(RasterCases()),
                         [](const auto &info) { return info.param.name; });

TEST(LzwDecoder, RefusedCodeSizeEndsEveryReadWithoutTouchingTheStream) {
  for (int size : {0, 1, 12, 255, -1}) {
    SCOPED_TRACE(size);
    const Bytes stream{1, 0x01, 0};
    const UINT8 *cursor = stream.data() + 1;
    EXPECT_LT(LzwReadByte(&cursor, TRUE, size), 0);
    EXPECT_EQ(LzwReadByte(&cursor, FALSE, 0), LZW_END_OF_DATA);
    EXPECT_EQ(cursor, stream.data() + 1);
  }
}

TEST(LzwDecoder, RasterSizesBelowOneAreRefusedWithNothingWritten) {
  const Bytes stream = MakeStream(2, {{kClear2, 3}, {1, 3}, {kEnd2, 3}});
  for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {-1, 4}, {4, -1}, {0, 0}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    uint8_t pixel = 0xAA;
    EXPECT_EQ(DecodeLzwRaster(stream.data(), w, h, &pixel), EFI_ABORTED);
    EXPECT_EQ(pixel, 0xAA);
  }
}

TEST(LzwDecoder, DecodingAgainGivesTheSameRaster) {
  const Bytes raster{1, 2, 3, 0, 0, 1, 2, 3, 3, 3, 3, 3};
  const Bytes stream = splash::gif::EncodeLzw(raster, 2);
  for (int round = 0; round < 2; ++round) {
    Bytes pixels(raster.size());
    EXPECT_EQ(DecodeLzwRaster(stream.data(), 4, 3, pixels.data()), EFI_SUCCESS);
    EXPECT_EQ(pixels, raster);
  }
}

// ---- giflib cross-checks ----------------------------------------------------


int WriteMemory(GifFileType *gif, const GifByteType *in, int length) {
  static_cast<Bytes *>(gif->UserData)->insert(static_cast<Bytes *>(gif->UserData)->end(), in,
                                              in + length);
  return length;
}

// A GIF89a file around a code stream, with a colour table sized for it.
Bytes WrapAsGif(const Bytes &stream, int width, int height) {
  const int tableBits = std::max(1, std::min<int>(stream[0], 8));
  return splash::gif::WrapCodeStream(stream, static_cast<uint16_t>(width),
                                     static_cast<uint16_t>(height), tableBits);
}


Bytes DecodeWithGiflib(const Bytes &gifFile) {
  splash::gif::GifMemoryReader reader{gifFile};
  int error = 0;
  splash::gif::GifHandle gif = splash::gif::OpenGifInMemory(reader, &error);
  if (gif == nullptr) {
    ADD_FAILURE() << "DGifOpen: " << GifErrorString(error);
    return {};
  }
  Bytes raster;
  if (DGifSlurp(gif.get()) == GIF_OK && gif->ImageCount == 1) {
    const SavedImage &image = gif->SavedImages[0];
    raster.assign(image.RasterBits,
                  image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
  } else {
    ADD_FAILURE() << "DGifSlurp: " << GifErrorString(gif->Error);
  }
  return raster;
}

// The table-based image data that giflib writes for a raster.
Bytes EncodeWithGiflib(const Bytes &raster, int width, int height, int bits) {
  Bytes file;
  int error = 0;
  GifFileType *gif = EGifOpen(&file, WriteMemory, &error);
  EXPECT_NE(gif, nullptr);
  ColorMapObject *map = GifMakeMapObject(1 << bits, nullptr);
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, bits, 0, map), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
  Bytes row(width);
  for (int y = 0; y < height; ++y) {
    std::copy_n(raster.begin() + y * width, width, row.begin());
    EXPECT_EQ(EGifPutLine(gif, row.data(), width), GIF_OK);
  }
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  GifFreeMapObject(map);

  // Header, screen descriptor, colour table, image descriptor; then the data.
  size_t pos = 13 + 3 * (1u << bits);
  EXPECT_EQ(file.at(pos), 0x2C);
  pos += 10;
  size_t end = pos + 1;
  while (file.at(end) != 0) end += 1 + file[end];
  return Bytes(file.begin() + pos, file.begin() + end + 1);
}

struct Shape {
  int width;
  int height;
  int minCodeSize;
};

const Shape kShapes[] = {{1, 1, 2}, {7, 3, 2}, {34, 90, 8}, {23, 1680, 8},
                         {100, 40, 5}, {255, 16, 4}, {64, 64, 3}, {300, 200, 8}};

// Glyph-like rasters or noise, by the seed's parity.
Bytes RandomRaster(const Shape &shape, uint32_t seed) {
  std::mt19937 rng(seed);
  return splash::test::RandomRaster(static_cast<size_t>(shape.width) * shape.height,
                                    1u << shape.minCodeSize, seed % 2 == 0, rng);
}

class LzwGiflibTest : public testing::TestWithParam<std::tuple<Shape, uint32_t>> {};

TEST_P(LzwGiflibTest, OurEncodingDecodesTheSameWithGiflib) {
  auto [shape, seed] = GetParam();
  const Bytes raster = RandomRaster(shape, seed);
  const Bytes stream = splash::gif::EncodeLzw(raster, shape.minCodeSize);
  EXPECT_EQ(DecodeWithGiflib(WrapAsGif(stream, shape.width, shape.height)), raster);

  Bytes pixels(raster.size(), 0xAA);
  EXPECT_EQ(DecodeLzwRaster(stream.data(), shape.width, shape.height, pixels.data()), EFI_SUCCESS);
  EXPECT_EQ(pixels, raster);
}

TEST_P(LzwGiflibTest, GiflibEncodingDecodesTheSameWithOurs) {
  auto [shape, seed] = GetParam();
  const Bytes raster = RandomRaster(shape, seed);
  const Bytes stream = EncodeWithGiflib(raster, shape.width, shape.height, shape.minCodeSize);
  ASSERT_EQ(stream.at(0), shape.minCodeSize);
  Bytes pixels(raster.size(), 0xAA);
  EXPECT_EQ(DecodeLzwRaster(stream.data(), shape.width, shape.height, pixels.data()), EFI_SUCCESS);
  EXPECT_EQ(pixels, raster);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LzwGiflibTest,
                         testing::Combine(testing::ValuesIn(kShapes), testing::Values(1u, 2u)),
                         [](const auto &info) {
                           const Shape &s = std::get<0>(info.param);
                           return std::to_string(s.width) + "x" + std::to_string(s.height) +
                                  "Min" + std::to_string(s.minCodeSize) + "Seed" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The committed font strips: every pixel from the stream, the end code right
// after the last one, and the same raster as giflib's.
TEST(LzwDecoder, FontStripsDecodeExactlyToTheirRasters) {
  const size_t expectedPixels[FONT_COUNT] = {38640, 85680};
  for (int font = 0; font < FONT_COUNT; ++font) {
    SCOPED_TRACE(font);
    const UINT8 *strip = mFontStrips[font];
    const int width = strip[0] | (strip[1] << 8);
    const int height = strip[2] | (strip[3] << 8);
    ASSERT_EQ(static_cast<size_t>(width) * height, expectedPixels[font]);
    size_t end = 5;
    while (strip[end] != 0) end += 1 + strip[end];
    const Bytes stream(strip + 4, strip + end + 1);

    const std::vector<int> reads = Read(stream, expectedPixels[font] + 1);
    EXPECT_TRUE(std::all_of(reads.begin(), reads.end() - 1, [](int v) { return v >= 0; }));
    EXPECT_EQ(reads.back(), LZW_END_OF_DATA);

    Bytes pixels(expectedPixels[font], 0xAA);
    EXPECT_EQ(DecodeLzwRaster(strip + 4, width, height, pixels.data()), EFI_SUCCESS);
    EXPECT_EQ(pixels, DecodeWithGiflib(WrapAsGif(stream, width, height)));
  }
}

// ---- the encoder's own contract ----------------------------------------------

TEST(LzwEncoder, RefusesWhatGifCannotHold) {
  const Bytes ok{0, 1, 2, 3};
  EXPECT_THROW(splash::gif::EncodeLzw(ok, 1), std::invalid_argument);
  EXPECT_THROW(splash::gif::EncodeLzw(ok, 12), std::invalid_argument);
  EXPECT_THROW(splash::gif::EncodeLzw(Bytes{0, 4}, 2), std::invalid_argument);
  EXPECT_THROW(splash::gif::EncodeLzw(ok, 2, 1), std::invalid_argument);
  EXPECT_THROW(splash::gif::EncodeLzw(ok, 2, 256), std::invalid_argument);
}

TEST(LzwEncoder, WritesClearFirstAndEndRightAfterTheLastPixel) {
  // Clear, 1, 6 ("1 1"), end: the minimum-code-size-2 example in reverse.
  EXPECT_EQ(splash::gif::EncodeLzw(Bytes{1, 1, 1}, 2),
            MakeStream(2, {{kClear2, 3}, {1, 3}, {6, 3}, {kEnd2, 3}}));
  EXPECT_EQ(splash::gif::EncodeLzw(Bytes{}, 2), MakeStream(2, {{kClear2, 3}, {kEnd2, 3}}));
}

TEST(LzwEncoder, ClearsTheMomentTheTableIsFull) {
  // Noise at minimum code size 8 fills the table quickly; after each clear
  // the width drops back to 9 bits. Check that every clear code follows the
  // code with which the decoder defines entry 4095 by walking the stream's
  // codes.
  std::mt19937 rng(3);
  Bytes raster(20000);
  for (auto &p : raster) p = static_cast<uint8_t>(rng());
  const Bytes stream = splash::gif::EncodeLzw(raster, 8);
  Bytes data;
  for (size_t pos = 1; stream[pos] != 0; pos += 1 + stream[pos]) {
    data.insert(data.end(), stream.begin() + pos + 1, stream.begin() + pos + 1 + stream[pos]);
  }
  size_t bit = 0;
  auto get = [&](int width) {
    int code = 0;
    for (int j = 0; j < width; ++j, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << j;
    return code;
  };
  int clears = 0;
  int width = 9;
  int next = 258;
  bool first = true;
  for (;;) {
    int code = get(width);
    if (code == 257) break;
    if (code == 256) {
      if (clears++ > 0) EXPECT_EQ(next, 4096) << "clear before the table filled";
      width = 9;
      next = 258;
      first = true;
      continue;
    }
    ASSERT_LE(code, next) << "code beyond the table";
    if (!first) {
      ASSERT_LT(next, 4096) << "a code after the table filled, not a clear";
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    first = false;
  }
  EXPECT_GE(clears, 3);
  EXPECT_LE(data.size() * 8 - bit, 7u);
}

}  // namespace
