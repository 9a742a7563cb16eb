// The driver's check of a custom logo package, on bytes: every form a custom
// logo may take is accepted, and each way out of that form is refused with
// its reason and the offset where it was found. Buffers are exactly sized, so
// ASan reports any read beyond the content.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/LogoPackageCheck.h"
#include "resources/Resources.h"
#include "sim/Machine.h"
#include "tools/gif/LzwEncoder.h"
#include "support/ByteBuilder.h"
#include "support/PackageCheck.h"

namespace {

using Bytes = std::vector<uint8_t>;

using splash::test::Put16;
using splash::test::Put32;

// A GIF payload described field by field, so that each case changes one.
struct GifShape {
  // The defaults form a valid payload: a 4 x 2 frame that fills its screen, eight pixels of index
  // 1, and a four-entry global table. A case that changes one field therefore fails for that field
  // alone.
  std::string signature = "GIF89a";
  uint32_t screenWidth = 4, screenHeight = 2;
  int globalBits = 2;  // a global table of 2^bits entries; 0: none
  Bytes before = {0x21, 0xF9, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00};  // GCE
  int images = 1;
  uint32_t left = 0, top = 0, width = 4, height = 2;
  int localBits = 0;
  uint8_t descriptorFlags = 0;  // interlace and the like
  // LZW codes start one bit wider than this. It is independent of globalBits, so a case can encode
  // an index the colour table has no entry for.
  int minCodeSize = 2;
  uint8_t pixel = 1;
  // When set, this must hold the minimum code size byte, the sub-blocks and, unless the case
  // leaves it out, the zero terminator. Gif() copies it unchanged and ignores pixel, minCodeSize
  // and subBlockSize.
  std::optional<Bytes> data;  // the LZW data as it stands, instead of encoding
  size_t subBlockSize = 255;
  Bytes after;
  bool trailer = true;
  Bytes tail;
};

// Appends 2^bits entries of three bytes, so bits = 2 gives 4 entries and 12 bytes, and bits = 0
// appends nothing. The red byte equals the index, which keeps the entries distinct.
void PutTable(Bytes &out, int bits) {
  for (int i = 0; i < (bits ? 1 << bits : 0); ++i) {
    out.insert(out.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7), 0x40});
  }
}

// Writes the fields in stream order without checking them, so an invalid shape yields an equally
// invalid payload. The before bytes go between the global table and the first image, after between
// the last image and the trailer, and tail behind the trailer.
Bytes Gif(const GifShape &shape) {
  Bytes out(shape.signature.begin(), shape.signature.end());
  Put16(out, shape.screenWidth);
  Put16(out, shape.screenHeight);
  // Bit 7 announces the table and the low three bits hold its size exponent less one: globalBits =
  // 2 gives 0x81, which a reader turns back into 2^(1+1) = 4 entries. Without a table the whole
  // byte is 0.
  out.push_back(shape.globalBits ? static_cast<uint8_t>(0x80 | (shape.globalBits - 1)) : 0);
  out.push_back(0);
  out.push_back(0);
  PutTable(out, shape.globalBits);
  out.insert(out.end(), shape.before.begin(), shape.before.end());
  for (int image = 0; image < shape.images; ++image) {
    out.push_back(0x2C);
    Put16(out, shape.left);
    Put16(out, shape.top);
    Put16(out, shape.width);
    Put16(out, shape.height);
    // Same size coding as the screen descriptor: localBits = 1 gives 0x80, a table of two entries.
    // The flags are merged in, so 0x40 marks the frame as interlaced without touching the table
    // bits.
    out.push_back(static_cast<uint8_t>(
        shape.descriptorFlags | (shape.localBits ? 0x80 | (shape.localBits - 1) : 0)));
    PutTable(out, shape.localBits);
    Bytes data;
    if (shape.data) {
      data = *shape.data;
    } else {
      // Follows the frame size and not the screen size, so a case that changes only width or
      // height still gets a raster that matches its frame, and just the frame's position is wrong.
      const Bytes pixels(size_t{shape.width} * shape.height, shape.pixel);
      data = splash::gif::EncodeLzw(pixels, shape.minCodeSize, shape.subBlockSize);
    }
    out.insert(out.end(), data.begin(), data.end());
  }
  out.insert(out.end(), shape.after.begin(), shape.after.end());
  if (shape.trailer) out.push_back(0x3B);
  out.insert(out.end(), shape.tail.begin(), shape.tail.end());
  return out;
}

// An image package with one JPEG-type block per payload and the END block;
// Length is the package's size.
Bytes Package(const std::vector<Bytes> &payloads) {
  Bytes blocks;
  for (const Bytes &payload : payloads) {
    // A block header is five bytes, the type and a 32-bit payload size. The offsets expected
    // further down count on that.
    blocks.push_back(0x18);
    Put32(blocks, static_cast<uint32_t>(payload.size()));
    blocks.insert(blocks.end(), payload.begin(), payload.end());
  }
  blocks.push_back(0x00);
  Bytes package;
  // Length fills the low 24 bits and the package type 0x06 the top byte. They are joined by a
  // plain OR, so a package of 2^24 bytes or more would spill into the type.
  Put32(package, static_cast<uint32_t>(12 + blocks.size()) | 0x06000000u);
  // The blocks begin right behind the 12-byte header, and the zero that follows says there is no
  // palette information.
  Put32(package, 12);
  Put32(package, 0);
  package.insert(package.end(), blocks.begin(), blocks.end());
  return package;
}

using Verdict = splash::test::PackageVerdict;

Verdict Check(const Bytes &content) { return splash::test::CheckExactCopy(content); }

constexpr size_t kFirstPayload = 12 + 5;  // content offset of image 1's payload

// One change to the default GifShape and the fault it must lead to. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct GifCase {
  const char *name;
  std::function<void(GifShape &)> change;
  LOGO_CHECK_FAULT fault;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of GifCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const GifCase &c, std::ostream *os) { *os << c.name; }

const GifCase kGifCases[] = {
    {"Plain", [](GifShape &) {}, LogoCheckOk},
    {"Gif87aWithoutExtensions", [](GifShape &s) { s.signature = "GIF87a"; s.before.clear(); },
     LogoCheckOk},
    {"OneByOne", [](GifShape &s) { s.screenWidth = s.screenHeight = s.width = s.height = 1; },
     LogoCheckOk},
    {"WidestScreen", [](GifShape &s) { s.screenWidth = s.width = 4096; s.screenHeight = s.height = 1; },
     LogoCheckOk},
    {"TallestScreen", [](GifShape &s) { s.screenHeight = s.height = 4096; s.screenWidth = s.width = 1; },
     LogoCheckOk},
    // The platform composes screens of up to 4096 x 2048 pixels, 4096 on a
    // side; a small frame on a larger screen would still cost it the screen.
    {"LargestScreenAroundOnePixel",
     [](GifShape &s) { s.screenWidth = 4096; s.screenHeight = 2048; s.width = s.height = 1; },
     LogoCheckOk},
    {"LargestScreenOnItsSide",
     [](GifShape &s) { s.screenWidth = 2048; s.screenHeight = 4096; s.width = s.height = 1; },
     LogoCheckOk},
    {"LargestScreenFrameInTheFarCorner",
     [](GifShape &s) {
       s.screenWidth = 4096; s.screenHeight = 2048; s.left = 4092; s.top = 2046;
     },
     LogoCheckOk},
    {"ScreenOneRowPastThePlatform",
     [](GifShape &s) { s.screenWidth = 4096; s.screenHeight = 2049; s.width = s.height = 1; },
     LogoCheckGifScreen},
    {"ScreenWithinThePixelsButTooWide",
     [](GifShape &s) { s.screenWidth = 8192; s.screenHeight = 1024; s.width = s.height = 1; },
     LogoCheckGifScreen},
    {"SquareScreenOfTheOldBound",
     [](GifShape &s) { s.screenWidth = s.screenHeight = 4096; s.width = s.height = 1; },
     LogoCheckGifScreen},
    {"FrameInsideALargerScreen",
     [](GifShape &s) { s.screenWidth = 9; s.screenHeight = 5; s.left = 5; s.top = 3; },
     LogoCheckOk},
    {"LocalTableOnly", [](GifShape &s) { s.globalBits = 0; s.localBits = 1; }, LogoCheckOk},
    {"LocalTableOverridesAWiderGlobal",
     [](GifShape &s) { s.globalBits = 8; s.localBits = 1; s.pixel = 1; }, LogoCheckOk},
    {"FullTableMinCodeSize8", [](GifShape &s) { s.globalBits = 8; s.minCodeSize = 8; s.pixel = 255; },
     LogoCheckOk},
    {"Interlaced", [](GifShape &s) { s.descriptorFlags = 0x40; }, LogoCheckOk},
    {"TwoByteSubBlocks",
     [](GifShape &s) { s.width = s.screenWidth = 64; s.subBlockSize = 2; }, LogoCheckOk},
    {"CommentAndApplicationExtensionsAround",
     [](GifShape &s) {
       s.before.insert(s.before.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0});
       s.after = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0};
     },
     LogoCheckOk},

    {"UnknownVersion", [](GifShape &s) { s.signature = "GIF88a"; }, LogoCheckGifSignature},
    {"NotAGif", [](GifShape &s) { s.signature = "\x89PNG\r\n"; }, LogoCheckGifSignature},
    {"ScreenWidthZero", [](GifShape &s) { s.screenWidth = 0; }, LogoCheckGifScreen},
    {"ScreenHeightZero", [](GifShape &s) { s.screenHeight = 0; }, LogoCheckGifScreen},
    {"ScreenBeyondTheBound", [](GifShape &s) { s.screenWidth = 4097; }, LogoCheckGifScreen},
    {"ScreenOfAllOnes", [](GifShape &s) { s.screenWidth = s.screenHeight = 0xFFFF; },
     LogoCheckGifScreen},
    {"NoColourTable", [](GifShape &s) { s.globalBits = 0; }, LogoCheckGifColourTable},
    {"UnknownRecord", [](GifShape &s) { s.before = {0x99}; }, LogoCheckGifStructure},
    {"ExtensionWithoutDataSubBlock", [](GifShape &s) { s.after = {0x21, 0xFE, 0}; },
     LogoCheckGifStructure},
    {"ExtensionCutAfterItsLabel", [](GifShape &s) { s.after = {0x21, 0xFE}; s.trailer = false; },
     LogoCheckGifStructure},
    {"ZeroByteWhereARecordBelongs", [](GifShape &s) { s.after = {0x00}; }, LogoCheckGifStructure},
    {"ExtensionChainRunsOut", [](GifShape &s) { s.after = {0x21, 0xFE, 200, 'x'}; s.trailer = false; },
     LogoCheckGifStructure},
    {"LzwChainRunsOut",
     [](GifShape &s) { s.data = Bytes{2, 3, 0x8C, 0x2D, 0x99}; s.trailer = false; },
     LogoCheckGifStructure},
    {"NoImage", [](GifShape &s) { s.images = 0; }, LogoCheckGifFrame},
    {"TwoImages", [](GifShape &s) { s.images = 2; }, LogoCheckGifFrame},
    {"FrameWidthZero", [](GifShape &s) { s.width = 0; s.data = Bytes{2, 1, 0x2C, 0}; },
     LogoCheckGifFrame},
    {"FrameWiderThanScreen", [](GifShape &s) { s.width = 5; }, LogoCheckGifFrame},
    {"FrameBelowTheScreen", [](GifShape &s) { s.top = 1; }, LogoCheckGifFrame},
    {"FrameOffsetWraps", [](GifShape &s) { s.left = 0xFFFF; }, LogoCheckGifFrame},
    {"FrameOneColumnPastTheLargestScreen",
     [](GifShape &s) {
       s.screenWidth = 4096; s.screenHeight = 2048; s.left = 4093; s.top = 2046;
     },
     LogoCheckGifFrame},
    {"MinCodeSize1", [](GifShape &s) { s.data = Bytes{1, 1, 0x00, 0}; }, LogoCheckGifCodeSize},
    {"MinCodeSize9", [](GifShape &s) { s.globalBits = 8; s.data = Bytes{9, 1, 0x00, 0}; },
     LogoCheckGifCodeSize},
    {"RasterShortOfTheFrame",
     [](GifShape &s) { s.data = splash::gif::EncodeLzw(Bytes(7, 1), 2); }, LogoCheckGifRaster},
    {"RasterBeyondTheFrame",
     [](GifShape &s) { s.data = splash::gif::EncodeLzw(Bytes(9, 1), 2); }, LogoCheckGifRaster},
    // Clear, then code 7 while entry 6 is the next free one.
    {"CodeBeyondTheTable", [](GifShape &s) { s.data = Bytes{2, 2, 0xCC, 0x01, 0}; },
     LogoCheckGifRaster},
    {"IndexBeyondTheColourTable", [](GifShape &s) { s.globalBits = 1; s.pixel = 3; },
     LogoCheckGifColourIndex},
    {"IndexBeyondTheLocalTable",
     [](GifShape &s) { s.globalBits = 8; s.localBits = 1; s.pixel = 2; }, LogoCheckGifColourIndex},
    {"NoTrailer", [](GifShape &s) { s.trailer = false; }, LogoCheckGifTrailer},
    {"BytesAfterTheTrailer", [](GifShape &s) { s.tail = {0x00}; }, LogoCheckGifTrailer},
};

class LogoCheckGifTest : public testing::TestWithParam<GifCase> {};

TEST_P(LogoCheckGifTest, PayloadAsImageOneAndAsImageTwo) {
  GifShape shape;
  GetParam().change(shape);
  const Bytes gif = Gif(shape);
  const Verdict first = Check(Package({gif}));
  EXPECT_EQ(first.fault, GetParam().fault);
  if (first.fault != LogoCheckOk) {
    EXPECT_GE(first.offset, kFirstPayload);
    // The end is inclusive because a payload that runs out, as without its trailer, may be
    // reported one past its last byte.
    EXPECT_LE(first.offset, kFirstPayload + gif.size());
  }
  // Every image of the package is checked, not only the one the driver shows.
  const Bytes good = Gif(GifShape{});
  EXPECT_EQ(Check(Package({good, gif})).fault, GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(LogoPackageCheck, LogoCheckGifTest, testing::ValuesIn(kGifCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Package-level changes of a valid two-image package.
struct PackageCase {
  const char *name;
  std::function<void(Bytes &)> change;
  LOGO_CHECK_FAULT fault;
  // Unused for LogoCheckEndBlock, where the test derives the offset from the package size.
  size_t offset;  // where the fault is reported
};

void PrintTo(const PackageCase &c, std::ostream *os) { *os << c.name; }

// Rewrites the 24-bit Length in bytes 0 to 2 and leaves the type in byte 3 alone. The buffer must
// hold at least three bytes.
void SetLength(Bytes &p, uint32_t length) {
  p[0] = static_cast<uint8_t>(length);
  p[1] = static_cast<uint8_t>(length >> 8);
  p[2] = static_cast<uint8_t>(length >> 16);
}

// Overwrites four bytes in little-endian order, so at + 4 must not exceed the buffer's size.
void Set32(Bytes &p, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

const size_t kGifSize = Gif(GifShape{}).size();
// Offset of the second block's type byte. The table below copies this value at start-up, so it has
// to be initialised first.
const size_t kSecondBlock = kFirstPayload + kGifSize;

// Cases that append bytes leave Length stale, which is the fault, whereas BlockHeaderCutByTheEnd
// updates it so that the check gets as far as the blocks: three bytes remain there for a five-byte
// header. FirstBlockSizeOneLong makes the second block's type byte follow the first trailer, hence
// the offset of that trailer, kSecondBlock - 1. FirstBlockSizeHuge would wrap in 32 bits: 17 +
// 0xFFFFFFF0 gives 1.
const PackageCase kPackageCases[] = {
    {"Valid", [](Bytes &) {}, LogoCheckOk, 0},
    {"LengthOneShort", [](Bytes &p) { SetLength(p, static_cast<uint32_t>(p.size() - 1)); },
     LogoCheckPackageHeader, 0},
    {"LengthZero", [](Bytes &p) { SetLength(p, 0); }, LogoCheckPackageHeader, 0},
    {"StringPackageType", [](Bytes &p) { p[3] = 0x04; }, LogoCheckPackageHeader, 0},
    {"FormsPackageType", [](Bytes &p) { p[3] = 0x02; }, LogoCheckPackageHeader, 0},
    {"EndPackageAfterIt",
     [](Bytes &p) { p.insert(p.end(), {0x04, 0x00, 0x00, 0xDF}); }, LogoCheckPackageHeader, 0},
    {"SecondPackageAfterIt",
     [](Bytes &p) { const Bytes copy = p; p.insert(p.end(), copy.begin(), copy.end()); },
     LogoCheckPackageHeader, 0},
    {"ImageInfoOffset13", [](Bytes &p) { Set32(p, 4, 13); }, LogoCheckInfoOffsets, 4},
    {"ImageInfoOffsetZero", [](Bytes &p) { Set32(p, 4, 0); }, LogoCheckInfoOffsets, 4},
    {"PaletteInfoPresent", [](Bytes &p) { Set32(p, 8, 12); }, LogoCheckInfoOffsets, 4},
    {"FirstBlockABitmap", [](Bytes &p) { p[12] = 0x14; }, LogoCheckBlockType, 12},
    {"FirstBlockPng", [](Bytes &p) { p[12] = 0x19; }, LogoCheckBlockType, 12},
    {"SecondBlockADuplicate", [](Bytes &p) { p[kSecondBlock] = 0x20; }, LogoCheckBlockType,
     kSecondBlock},
    {"SecondBlockASkip", [](Bytes &p) { p[kSecondBlock] = 0x22; }, LogoCheckBlockType,
     kSecondBlock},
    {"SecondBlockAnExt1", [](Bytes &p) { p[kSecondBlock] = 0x30; }, LogoCheckBlockType,
     kSecondBlock},
    {"SecondBlockAnEnd", [](Bytes &p) { p[kSecondBlock] = 0x00; }, LogoCheckBlockType,
     kSecondBlock},
    {"FirstBlockSizeOneLong", [](Bytes &p) { Set32(p, 13, static_cast<uint32_t>(kGifSize + 1)); },
     LogoCheckGifTrailer, kSecondBlock - 1},
    {"LastBlockSizeReachesTheEnd",
     [](Bytes &p) { Set32(p, kSecondBlock + 1, static_cast<uint32_t>(kGifSize + 1)); },
     LogoCheckBlockSize, kSecondBlock},
    {"FirstBlockSizeHuge", [](Bytes &p) { Set32(p, 13, 0xFFFFFFF0u); }, LogoCheckBlockSize, 12},
    {"BlockHeaderCutByTheEnd",
     [](Bytes &p) { p.insert(p.end() - 1, {0x18, 0x00}); SetLength(p, static_cast<uint32_t>(p.size())); },
     LogoCheckBlockSize, kSecondBlock + 5 + kGifSize},
    {"LastByteNotEnd", [](Bytes &p) { p.back() = 0x18; }, LogoCheckEndBlock, 0},
};

class LogoCheckPackageTest : public testing::TestWithParam<PackageCase> {};

TEST_P(LogoCheckPackageTest, RefusedWhereTheFormBreaks) {
  Bytes package = Package({Gif(GifShape{}), Gif(GifShape{})});
  GetParam().change(package);
  const Verdict verdict = Check(package);
  EXPECT_EQ(verdict.fault, GetParam().fault);
  if (GetParam().fault == LogoCheckEndBlock) {
    EXPECT_EQ(verdict.offset, package.size() - 1);
  } else {
    EXPECT_EQ(verdict.offset, GetParam().offset);
  }
}

INSTANTIATE_TEST_SUITE_P(LogoPackageCheck, LogoCheckPackageTest, testing::ValuesIn(kPackageCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LogoPackageCheck, TooSmallOrAbsentContentIsRefused) {
  // The smallest size with room for the header, one block header and the END block is 12 + 5 + 1 =
  // 18, so 17 is the last size tried.
  for (size_t size = 0; size < 18; ++size) {
    Bytes content(size, 0);
    // Length and type are made to agree with the buffer where it has room for them, so the refusal
    // comes from the size alone. The comma keeps both writes under the condition.
    if (size >= 4) SetLength(content, static_cast<uint32_t>(size)), content[3] = 0x06;
    EXPECT_EQ(Check(content).fault, LogoCheckPackageHeader) << size;
  }
  // Calls the check directly, because a vector cannot stand for a null pointer with a nonzero
  // size. The last argument is null as well, so the refusal must not depend on it.
  EXPECT_EQ(CheckLogoPackage(nullptr, 100, nullptr), LogoCheckPackageHeader);
}

TEST(LogoPackageCheck, ImagesBeyondSixteenBitIdsAreRefused) {
  GifShape tiny;
  tiny.screenWidth = tiny.width = tiny.screenHeight = tiny.height = 1;
  tiny.before.clear();
  // 0xFFFF images is the largest count 16-bit ids can number from 1. Dropping the extension keeps
  // the payload small, so that 65,536 blocks still fit the 24-bit Length.
  const std::vector<Bytes> images(0xFFFF, Gif(tiny));
  EXPECT_EQ(Check(Package(images)).fault, LogoCheckOk);
  std::vector<Bytes> more = images;
  more.push_back(Gif(tiny));
  const Verdict verdict = Check(Package(more));
  EXPECT_EQ(verdict.fault, LogoCheckImageCount);
  // The fault is placed at the type byte of block 65,536, behind the header and 65,535 whole
  // blocks.
  EXPECT_EQ(verdict.offset, 12 + 0xFFFF * (5 + Gif(tiny).size()));
}

// Every proper prefix of a payload, framed as a complete package, is refused:
// no GIF is complete before its trailer.
TEST(LogoPackageCheck, EveryTruncatedPayloadIsRefused) {
  GifShape shape;
  shape.width = shape.screenWidth = 40;
  shape.height = shape.screenHeight = 3;
  // Short sub-blocks and the trailing comment extension make the cuts fall in many places: on size
  // bytes, inside data, before terminators and between records.
  shape.subBlockSize = 3;
  shape.after = {0x21, 0xFE, 2, 'h', 'i', 0};
  const Bytes gif = Gif(shape);
  // Proves the whole payload valid first, so that a refusal in the loop can only come from the
  // cut.
  ASSERT_EQ(Check(Package({gif})).fault, LogoCheckOk);
  for (size_t size = 0; size < gif.size(); ++size) {
    // Package() recomputes the block size and Length for the shortened payload, so the framing
    // stays right. The loop starts with an empty payload.
    const Bytes cut(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_NE(Check(Package({cut})).fault, LogoCheckOk) << size;
  }
}

// Screens of all images together are bounded, whatever their frames: four of
// the largest pass, and a fifth screen of one pixel is refused at its size
// fields, before its data is walked.
TEST(LogoPackageCheck, PixelBudgetCountsScreensOfAllImages) {
  GifShape big;
  big.screenWidth = 4096;
  big.screenHeight = 2048;
  big.width = big.height = 1;
  GifShape small;
  small.screenWidth = small.width = small.screenHeight = small.height = 1;
  const Bytes bigGif = Gif(big);
  const std::vector<Bytes> four(4, bigGif);
  EXPECT_EQ(Check(Package(four)).fault, LogoCheckOk);
  std::vector<Bytes> five = four;
  five.push_back(Gif(small));
  const Verdict verdict = Check(Package(five));
  EXPECT_EQ(verdict.fault, LogoCheckPixelBudget);
  EXPECT_EQ(verdict.offset, kFirstPayload + 4 * (5 + bigGif.size()) + 6);
}

// At boot, as the firmware sees it: a package the platform could not compose
// (a screen beyond its limit, or screens beyond the budget, around frames of
// one pixel) is never handed to it; the built-in package is registered and
// drawn, and CMOS 0x6A bit 0 says a custom package was stored.
TEST(LogoPackageCheck, PackagesBeyondThePlatformBootTheBuiltInLogo) {
  GifShape square;
  square.screenWidth = square.screenHeight = 4096;
  square.width = square.height = 1;
  GifShape largest;
  largest.screenWidth = 4096;
  largest.screenHeight = 2048;
  largest.width = largest.height = 1;
  const std::vector<Bytes> contents = {Package({Gif(square)}),
                                       Package(std::vector<Bytes>(5, Gif(largest)))};
  for (const Bytes &content : contents) {
    splash::sim::Machine::Config config;
    config.width = 1920;
    config.height = 1080;
    config.logoPackage = content;
    splash::sim::Machine machine(config);
    machine.cmos().Write(0x6A, 0x40);
    ASSERT_EQ(machine.Start(), EFI_SUCCESS);
    ASSERT_EQ(machine.ShowSplash(), EFI_SUCCESS);
    ASSERT_EQ(machine.display().AddLog().size(), 1u);
    EXPECT_EQ(machine.display().AddLog()[0].totalLength, BUILT_IN_LOGO_PACKAGE_SIZE);
    ASSERT_FALSE(machine.display().DrawLog().empty());
    EXPECT_EQ(machine.display().DrawLog()[0].id, 3);  // the built-in image for 1920 pixels
    EXPECT_EQ(machine.cmos().Read(0x6A), 0x41);
  }
}

}  // namespace
