// The driver's package check, whose LZW walk goes code by code, against the
// same check reading every raster value by value (tests/oracle): the same
// verdict and the same fault offset on hand-made code streams, on random
// ones around their own length, and on the corpora with their bytes changed.
// Buffers are exactly sized, so ASan reports any read beyond the content.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/LzwDecoder.h"
#include "core/LogoPackageCheck.h"
#include "resources/Resources.h"
#include "support/ByteBuilder.h"
#include "support/PackageCheck.h"
#include "tests/oracle/LogoPackageCheckOracle.h"
#include "tests/oracle/LzwDifferential.h"
#include "tests/oracle/LzwOracle.h"
#include "tools/gif/GifWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using splash::test::PackageVerdict;

Bytes Package(const std::vector<Bytes> &payloads) {
  Bytes blocks;
  for (const Bytes &payload : payloads) {
    blocks.push_back(0x18);
    splash::test::Put32(blocks, static_cast<uint32_t>(payload.size()));
    blocks.insert(blocks.end(), payload.begin(), payload.end());
  }
  blocks.push_back(0x00);
  Bytes package;
  splash::test::Put32(package, static_cast<uint32_t>(12 + blocks.size()) | 0x06000000u);
  splash::test::Put32(package, 12);
  splash::test::Put32(package, 0);
  package.insert(package.end(), blocks.begin(), blocks.end());
  return package;
}

// Both checks on the content; the driver's verdict, once both agree.
PackageVerdict CheckBoth(const Bytes &content) {
  const PackageVerdict verdict = splash::test::CheckExactCopy(content);
  auto copy = std::make_unique<UINT8[]>(content.size() + 1);
  std::copy(content.begin(), content.end(), copy.get());
  UINTN offset = 12345;
  const LOGO_CHECK_FAULT fault =
      check_oracle::CheckLogoPackageByValues(copy.get(), content.size(), &offset);
  EXPECT_EQ(verdict.fault, fault);
  EXPECT_EQ(verdict.offset, offset);
  return verdict;
}

Bytes Raster(int minCodeSize, const std::vector<uint16_t> &codes, uint16_t width, uint16_t height,
             int tableBits, size_t subBlockSize = 255) {
  const Bytes stream = lzw_oracle::PackCodes(minCodeSize, codes, subBlockSize);
  return Package({splash::gif::WrapCodeStream(stream, width, height, tableBits)});
}

// Values the stream yields value by value before its first negative read.
size_t ValueCount(const Bytes &stream) {
  const UINT8 *cursor = stream.data() + 1;
  size_t count = 0;
  lzw_oracle::LzwReadByte(&cursor, TRUE, stream[0]);
  while (lzw_oracle::LzwReadByte(&cursor, FALSE, 0) >= 0 && count < 1u << 24) ++count;
  return count;
}

struct StreamCase {
  const char *name;
  std::vector<uint16_t> codes;  // minimum code size 2: clear 4, end 5, entries from 6
  uint16_t width;
  int tableBits;                // 1: values 2 and 3 lie beyond the table
  LOGO_CHECK_FAULT fault;
};

void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

const StreamCase kStreamCases[] = {
    {"Exact", {4, 0, 1, 5}, 2, 1, LogoCheckOk},
    // Five codes filling two bytes exactly (the fourth widens the codes to
    // four bits): no padding bits left to be read as a code.
    {"ExactWithoutEndCode", {4, 0, 1, 0, 1}, 4, 1, LogoCheckOk},
    {"PaddingBitsReadAsAnotherValue", {4, 0, 1}, 2, 1, LogoCheckGifRaster},
    {"ExactThenClearAndEnd", {4, 0, 1, 4, 5}, 2, 1, LogoCheckOk},
    // 0, then entries 6, 7, 8 each one value longer than the one before.
    {"GrowingStrings", {4, 0, 6, 7, 8, 5}, 10, 1, LogoCheckOk},
    {"GrowingStringsCutByTheRaster", {4, 0, 6, 7, 8, 5}, 9, 1, LogoCheckGifRaster},
    {"GrowingStringsShortOfTheRaster", {4, 0, 6, 7, 8, 5}, 11, 1, LogoCheckGifRaster},
    {"RootBeyondTheTable", {4, 0, 2, 5}, 2, 1, LogoCheckGifColourIndex},
    {"OpeningRootBeyondTheTable", {4, 3, 5}, 1, 1, LogoCheckGifColourIndex},
    {"RootBeyondTheTableAfterAClear", {4, 0, 4, 3, 5}, 2, 1, LogoCheckGifColourIndex},
    {"RootBeyondTheTableAfterTheRaster", {4, 0, 1, 2, 5}, 2, 1, LogoCheckGifRaster},
    {"StringOfABadRootCutByTheRaster", {4, 0, 6, 5}, 2, 2, LogoCheckGifRaster},
    {"RootWithinALargerTable", {4, 0, 3, 5}, 2, 2, LogoCheckOk},
    {"EndCodeEarly", {4, 0, 5}, 2, 1, LogoCheckGifRaster},
    {"ClearThenRootAfterTheRaster", {4, 0, 1, 4, 0, 5}, 2, 1, LogoCheckGifRaster},
    {"OpeningCodeAboveTheRoots", {4, 6, 5}, 1, 1, LogoCheckGifRaster},
    {"CodeBeyondTheNextEntry", {4, 0, 7, 5}, 3, 1, LogoCheckGifRaster},
    {"ClearCodesOnly", {4, 4, 4}, 1, 1, LogoCheckGifRaster},
};

class LogoCheckStreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(LogoCheckStreamTest, SameVerdictCodeByCodeAsValueByValue) {
  const StreamCase &c = GetParam();
  for (const size_t subBlock : {size_t{255}, size_t{1}}) {
    SCOPED_TRACE(subBlock);
    EXPECT_EQ(CheckBoth(Raster(2, c.codes, c.width, 1, c.tableBits, subBlock)).fault, c.fault);
  }
}

INSTANTIATE_TEST_SUITE_P(LogoPackageCheck, LogoCheckStreamTest, testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Random code streams, most of them served by the table, with and without an
// end code, at their own length and around it, against colour tables of
// every size: every verdict of the walk comes up, and each agrees.
TEST(LogoPackageCheckDifferential, RandomStreamsAroundTheirLength) {
  std::mt19937 rng(20);
  std::map<LOGO_CHECK_FAULT, int> seen;
  for (int round = 0; round < 3000; ++round) {
    const int minCodeSize = 2 + static_cast<int>(rng() % 7);
    const int clear = 1 << minCodeSize;
    std::vector<uint16_t> codes{static_cast<uint16_t>(clear)};
    const size_t length = round % 50 == 0 ? 5000 + rng() % 3000 : rng() % 200;
    for (size_t i = 0; i < length; ++i) {
      const uint32_t pick = rng() % 100;
      // Mostly codes the table serves; now and then a clear or a raw code.
      codes.push_back(pick < 2    ? static_cast<uint16_t>(clear)
                      : pick < 4  ? static_cast<uint16_t>(0x8000 | (rng() & 0xFFF))
                                  : static_cast<uint16_t>(rng() & 0x7FFF));
    }
    if (rng() % 4 != 0) codes.push_back(static_cast<uint16_t>(clear + 1));
    const Bytes stream = lzw_oracle::PackCodes(minCodeSize, codes, 1 + rng() % 255, true);
    const size_t count = ValueCount(stream);
    const int tableBits = 1 + static_cast<int>(rng() % 8);
    for (const long delta : {0L, -1L, 1L, -7L}) {
      const long pixels = static_cast<long>(count) + delta;
      // A frame of that many pixels on a screen the check takes.
      long width = std::min(pixels, 4096L);
      while (width > 0 && (pixels % width != 0 || pixels / width > 2048)) --width;
      if (pixels < 1 || width == 0) continue;
      const Bytes content = Package({splash::gif::WrapCodeStream(
          stream, static_cast<uint16_t>(width), static_cast<uint16_t>(pixels / width), tableBits)});
      const PackageVerdict verdict = CheckBoth(content);
      ++seen[verdict.fault];
      if (testing::Test::HasFailure()) {
        FAIL() << "round " << round << ", " << pixels << " pixels";
      }
    }
  }
  EXPECT_GT(seen[LogoCheckOk], 0);
  EXPECT_GT(seen[LogoCheckGifRaster], 0);
  EXPECT_GT(seen[LogoCheckGifColourIndex], 0);
}

// The codec's scan on its own, for every minimum code size it takes (the
// check passes only 2..8), against the reference decoder read value by value.
INT32 ScanByValues(const Bytes &stream, size_t count, uint32_t limit) {
  const UINT8 *cursor = stream.data() + 1;
  if (lzw_oracle::LzwReadByte(&cursor, TRUE, stream[0]) < 0) return LZW_SCAN_NOT_EXACT;
  for (size_t i = 0; i < count; ++i) {
    const INT32 value = lzw_oracle::LzwReadByte(&cursor, FALSE, 0);
    if (value < 0) return LZW_SCAN_NOT_EXACT;
    if (static_cast<uint32_t>(value) >= limit) return LZW_SCAN_BEYOND_LIMIT;
  }
  return lzw_oracle::LzwReadByte(&cursor, FALSE, 0) == LZW_END_OF_DATA ? LZW_SCAN_EXACT
                                                                       : LZW_SCAN_NOT_EXACT;
}

TEST(LogoPackageCheckDifferential, ScanForEveryCodeSize) {
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    const int minCodeSize = 2 + round % 10;
    const int clear = 1 << minCodeSize;
    std::vector<uint16_t> codes{static_cast<uint16_t>(clear)};
    for (size_t i = rng() % 300; i-- != 0;) {
      codes.push_back(rng() % 50 == 0 ? static_cast<uint16_t>(clear) : static_cast<uint16_t>(rng() & 0x7FFF));
    }
    if (rng() % 3 != 0) codes.push_back(static_cast<uint16_t>(clear + 1));
    const Bytes stream = lzw_oracle::PackCodes(minCodeSize, codes, 1 + rng() % 255, true);
    const size_t count = ValueCount(stream);
    const uint32_t limit = 1 + rng() % (2 * clear);
    for (const size_t asked : {count, count + 1, count > 0 ? count - 1 : 0, count / 2}) {
      ASSERT_EQ(LzwScanRaster(stream.data(), asked, limit), ScanByValues(stream, asked, limit))
          << "round " << round << ", " << asked << " values, limit " << limit;
    }
  }
  const Bytes refused{12, 1, 0, 0};
  EXPECT_EQ(LzwScanRaster(refused.data(), 1, 256), LZW_SCAN_NOT_EXACT);
}

Bytes ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every stored package of the corpora, then each with bytes changed at
// random (the LZW data among them): the two checks agree throughout.
TEST(LogoPackageCheckDifferential, CorporaAndTheirMutations) {
  std::vector<Bytes> contents;
  for (const char *folder : {"tests/corpus/package", "fuzz/corpus/LogoPackageCheck"}) {
    for (const auto &entry :
         std::filesystem::directory_iterator(std::filesystem::path(SPLASH_SOURCE_DIR) / folder)) {
      contents.push_back(ReadFile(entry.path()));
    }
  }
  ASSERT_GT(contents.size(), 20u);
  // The built-in package as a custom one: five real pictures.
  EXPECT_EQ(CheckBoth(Bytes(mBuiltInLogoPackage + 4, mBuiltInLogoPackage + BUILT_IN_LOGO_PACKAGE_SIZE))
                .fault,
            LogoCheckOk);
  std::mt19937 rng(7);
  for (const Bytes &content : contents) {
    CheckBoth(content);
    if (content.empty()) continue;
    for (int round = 0; round < 300; ++round) {
      Bytes changed = content;
      for (uint32_t n = 1 + rng() % 3; n-- != 0;) {
        uint8_t &byte = changed[rng() % changed.size()];
        byte = rng() % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(byte ^ (1u << (rng() % 8)));
      }
      CheckBoth(changed);
      if (testing::Test::HasFailure()) FAIL() << "round " << round;
    }
  }
}

}  // namespace
