// The committed built-in logo package, read back independently of the writer
// (giflib decodes the images), and the shared GIF writer and image package
// builder that produce it and custom packages.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "resources/Resources.h"
#include "gifio/GifMemory.h"
#include "tools/gif/GifWriter.h"
#include "tools/gif/HiiImagePackage.h"

namespace {

using splash::gif::Rgb;

uint32_t U16(std::span<const uint8_t> b, size_t at) { return b[at] | b[at + 1] << 8; }
// The top byte is widened to unsigned first: 0x80 shifted left by 24 would not fit a signed int.
// Neither reader checks bounds, so the caller must pass an offset inside the span.
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::vector<Rgb> palette;
  // How far giflib read into the file; comparing it with the payload size reveals bytes left over
  // after the image.
  size_t bytesRead = 0;
};

// Decodes a one-image GIF with giflib; nullopt when giflib refuses it.
std::optional<Decoded> DecodeWithGiflib(std::span<const uint8_t> file) {
  // Declared before the handle so that it is destroyed after it, as giflib reads through this
  // object while the GIF is open.
  splash::gif::GifMemoryReader reader{file};
  int error = 0;
  splash::gif::GifHandle gif = splash::gif::OpenGifInMemory(reader, &error);
  // Needs exactly one image and a global colour table, because the code below reads image 0 and
  // SColorMap without further checks.
  if (!gif || DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount != 1 || !gif->SColorMap)
    return std::nullopt;
  const SavedImage &image = gif->SavedImages[0];
  Decoded decoded;
  decoded.width = image.ImageDesc.Width;
  decoded.height = image.ImageDesc.Height;
  // Copied because the raster belongs to the giflib handle and goes away with it.
  decoded.pixels.assign(image.RasterBits, image.RasterBits + size_t(decoded.width) * decoded.height);
  for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
    const GifColorType c = gif->SColorMap->Colors[i];
    decoded.palette.push_back({c.Red, c.Green, c.Blue});
  }
  decoded.bytesRead = reader.offset;
  return decoded;
}

// Lengths of the data sub-blocks that start at `at`; `at` ends after the terminator.
std::vector<size_t> SubBlocks(std::span<const uint8_t> bytes, size_t &at) {
  std::vector<size_t> lengths;
  // For the bytes 2, a, b, 0 this records one length of 2, moves from 0 to 3 and stops at the
  // terminator; the final increment leaves at on 4. Truncated data can leave it beyond the end.
  while (at < bytes.size() && bytes[at] != 0) {
    lengths.push_back(bytes[at]);
    at += 1 + bytes[at];
  }
  ++at;
  return lengths;
}

// Checks the fixed shape of a logo payload: one global table of 2^bits
// colours, one GCE, one full-size image, sub-blocks of 255 bytes but the last.
void ExpectGifShape(std::span<const uint8_t> gif, uint32_t width, uint32_t height, int bits) {
  const size_t table = 3u << bits;
  // Header 13, graphic control extension 8, image descriptor 10 and the code size byte. With 5
  // bits the table takes 96 bytes, so the file must exceed 128; this keeps the fixed offsets below
  // inside the span.
  ASSERT_GT(gif.size(), 13 + table + 8 + 10 + 1);
  EXPECT_EQ(0, std::memcmp(gif.data(), "GIF89a", 6));
  EXPECT_EQ(width, U16(gif, 6));
  EXPECT_EQ(height, U16(gif, 8));
  // The top bit announces a global colour table and the low three bits hold its size less one, so
  // 5 bits give 0x84.
  EXPECT_EQ(0x80 | (bits - 1), gif[10]);
  EXPECT_EQ(0, gif[11]);
  EXPECT_EQ(0, gif[12]);
  const std::vector<uint8_t> gce(gif.begin() + 13 + table, gif.begin() + 13 + table + 8);
  EXPECT_EQ((std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}), gce);
  const size_t descriptor = 13 + table + 8;
  EXPECT_EQ(0x2C, gif[descriptor]);
  EXPECT_EQ(0u, U16(gif, descriptor + 1));
  EXPECT_EQ(0u, U16(gif, descriptor + 3));
  EXPECT_EQ(width, U16(gif, descriptor + 5));
  EXPECT_EQ(height, U16(gif, descriptor + 7));
  EXPECT_EQ(0x04, gif[descriptor + 9]);
  // GIF does not allow an LZW code size below 2, so a two-colour image with a 1-bit table still
  // uses 2.
  EXPECT_EQ(std::max(2, bits), gif[descriptor + 10]);
  size_t at = descriptor + 11;
  const std::vector<size_t> blocks = SubBlocks(gif, at);
  ASSERT_FALSE(blocks.empty());
  // The last block is left out since it may be shorter; with a single block nothing is compared.
  for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(255u, blocks[i]) << "sub-block " << i;
  EXPECT_EQ(gif.size() - 1, at) << "the trailer follows the block terminator";
  EXPECT_EQ(0x3B, gif.back());
}

// blockOffset counts from the start of the package, which lies four bytes into the array.
struct BuiltInImage {
  size_t blockOffset;
  size_t payloadBytes;
  uint32_t width;
  uint32_t height;
};
// Each block begins where the one before ends: 12 + 5 + 3687 = 3704. The last gives 21040 + 5 +
// 12092 = 33137, the place of the END block.
constexpr BuiltInImage kBuiltInImages[] = {
    {12, 3687, 546, 182},     {3704, 4370, 640, 213},   {8079, 5353, 768, 256},
    {13437, 7598, 1024, 341}, {21040, 12092, 1536, 512},
};

TEST(BuiltInLogoPackage, ArrayAndPackageHeaderHoldTheFixedLayout) {
  const std::span<const uint8_t> array(mBuiltInLogoPackage, BUILT_IN_LOGO_PACKAGE_SIZE);
  ASSERT_EQ(33142u, array.size());
  // The length prefix counts its own four bytes: 33138 + 4.
  EXPECT_EQ(33142u, U32(array, 0));
  const std::span<const uint8_t> package = array.subspan(4);
  // The length fills the low 24 bits and the package type the top byte, so the type is masked off
  // here and checked on its own.
  EXPECT_EQ(33138u, U32(package, 0) & 0xFFFFFF);
  EXPECT_EQ(0x06, package[3]);
  EXPECT_EQ(12u, U32(package, 4));
  EXPECT_EQ(0u, U32(package, 8));

  // Walk the blocks as a reader does; ids are 1, 2, ... in block order.
  size_t offset = U32(package, 4);
  int id = 0;
  for (const BuiltInImage &image : kBuiltInImages) {
    ++id;
    SCOPED_TRACE(id);
    EXPECT_EQ(image.blockOffset, offset);
    EXPECT_EQ(0x18, package[offset]);
    EXPECT_EQ(image.payloadBytes, U32(package, offset + 1));
    // The payload length comes from the package and not from the table of expected values, so the
    // walk advances just as a reader would.
    const auto payload = package.subspan(offset + 5, U32(package, offset + 1));
    EXPECT_EQ(image.width, U16(payload, 6));
    offset += 5 + payload.size();
  }
  EXPECT_EQ(33137u, offset);
  EXPECT_EQ(0x00, package[offset]);
  EXPECT_EQ(package.size(), offset + 1) << "END is the last byte of the array";
}

TEST(BuiltInLogoPackage, EveryImageHasTheFixedShapeAndDecodesFully) {
  const std::span<const uint8_t> package(mBuiltInLogoPackage + 4, BUILT_IN_LOGO_PACKAGE_SIZE - 4);
  for (const BuiltInImage &image : kBuiltInImages) {
    SCOPED_TRACE(image.width);
    const auto payload = package.subspan(image.blockOffset + 5, image.payloadBytes);
    // Integer division, so 640 gives 213 and 1024 gives 341.
    EXPECT_EQ(image.width / 3, image.height);
    ExpectGifShape(payload, image.width, image.height, 5);

    const std::optional<Decoded> decoded = DecodeWithGiflib(payload);
    ASSERT_TRUE(decoded) << "giflib refuses the image";
    // giflib must have consumed the payload to its last byte, the trailer included.
    EXPECT_EQ(payload.size(), decoded->bytesRead);
    ASSERT_EQ(image.width * image.height, decoded->pixels.size());
    ASSERT_EQ(32u, decoded->palette.size());
    EXPECT_EQ((Rgb{0, 0, 0}), decoded->palette[0]) << "background drawn on a black screen";
    // The border is background and the logo has ink of several tones.
    EXPECT_EQ(0, decoded->pixels.front());
    EXPECT_EQ(0, decoded->pixels.back());
    size_t ink = 0;
    std::vector<bool> used(32);
    for (uint8_t p : decoded->pixels) {
      ink += p != 0;
      // Pixel values serve as indices into 32 flags, matching the 32-entry palette asserted above.
      used[p] = true;
    }
    // Ink must cover between 2 % and 50 % of the image. For 546 x 182 that is more than 1987 and
    // fewer than 49686 pixels, which catches a blank or an inverted logo.
    EXPECT_GT(ink, decoded->pixels.size() / 50);
    EXPECT_LT(ink, decoded->pixels.size() / 2);
    EXPECT_GE(std::count(used.begin(), used.end(), true), 24) << "anti-aliased edges";
  }
}

// ---- The shared writer.

std::vector<uint8_t> TestPixels(size_t count, size_t colours) {
  std::vector<uint8_t> pixels(count);
  // A fixed seed, so a failing case gives the same pixels on the next run.
  uint32_t state = 12345;
  for (size_t i = 0; i < count; ++i) {
    // Advances for each pixel, even where the value goes unused. Of every 21 pixels the first 7
    // are noise and the next 14 follow i / 50, which changes slowly and forms the runs.
    state = state * 1103515245 + 12345;
    // Runs as well as noise, so the string table fills and restarts.
    pixels[i] = static_cast<uint8_t>((i / 7 % 3 == 0 ? state >> 16 : i / 50) % colours);
  }
  return pixels;
}

struct WriterCase {
  uint32_t width;
  uint32_t height;
  size_t colours;
  // The colour count rounded up to a power of two, at least 2: three colours need 2 bits, a single
  // colour still 1.
  int bits;  // of the global colour table
};

TEST(GifWriter, RoundTripsThroughGiflib) {
  // Covers the limits as well as ordinary sizes: one pixel, the greatest width GIF can express,
  // and a full palette of 256.
  constexpr WriterCase kCases[] = {
      {1, 1, 1, 1},   {7, 3, 3, 2},      {40, 30, 32, 5},
      {546, 182, 32, 5}, {300, 200, 256, 8}, {65535, 1, 2, 1},
  };
  for (const WriterCase &c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.colours);
    const std::vector<uint8_t> pixels = TestPixels(size_t{c.width} * c.height, c.colours);
    std::vector<Rgb> palette;
    // None of these colours is black, so the black filler entries of a table that is not full can
    // be told from real ones.
    for (size_t i = 0; i < c.colours; ++i)
      palette.push_back({uint8_t(i * 7 + 1), uint8_t(255 - i), uint8_t(i * 3)});
    const splash::gif::IndexedImage image{c.width, c.height, pixels, palette};

    const std::vector<uint8_t> natural = splash::gif::WriteGif89a(image);
    ExpectGifShape(natural, c.width, c.height, c.bits);
    // Padded to exact sizes, including the first size after a full sub-block.
    const size_t fullBlock = splash::gif::GifContainerOverhead(size_t{1} << c.bits) + 1 + 255 + 1 + 1 + 2;
    // The max keeps the last size from falling below the natural one, which the writer would
    // refuse with length_error.
    for (size_t size : {natural.size(), natural.size() + 1, natural.size() + 300,
                        std::max(fullBlock, natural.size())}) {
      const std::vector<uint8_t> gif = size == natural.size() ? natural : splash::gif::WriteGif89a(image, size);
      ASSERT_EQ(size, gif.size());
      ExpectGifShape(gif, c.width, c.height, c.bits);
      const std::optional<Decoded> decoded = DecodeWithGiflib(gif);
      ASSERT_TRUE(decoded) << size << " bytes";
      EXPECT_EQ(pixels, decoded->pixels);
      // The table comes back at its full size: three colours yield four entries, the fourth being
      // black.
      ASSERT_EQ(size_t{1} << c.bits, decoded->palette.size());
      for (size_t i = 0; i < decoded->palette.size(); ++i)
        EXPECT_EQ(i < palette.size() ? palette[i] : Rgb{}, decoded->palette[i]);
    }
  }
}

TEST(GifWriter, RefusesBadImagesAndUnreachableSizes) {
  const std::vector<uint8_t> four(4);
  const std::vector<uint8_t> outside{0, 1, 2, 3};
  // Exactly 65536 pixels, so the count matches the image and the width is the one thing wrong with
  // it.
  const std::vector<uint8_t> wide(65536);
  const std::vector<Rgb> two(2), none, tooMany(257);
  struct Bad {
    const char *what;
    splash::gif::IndexedImage image;
  };
  // Each row breaks a single rule. The zero-width image, for instance, has no pixels, so its pixel
  // count of 0 is right.
  const Bad kBad[] = {
      {"zero width", {0, 4, {}, two}},
      {"width above 65535", {65536, 1, wide, two}},
      {"pixel count", {3, 1, four, two}},
      {"no palette", {2, 2, four, none}},
      {"palette of 257", {2, 2, four, tooMany}},
      {"index outside the palette", {2, 2, outside, two}},
  };
  for (const Bad &bad : kBad)
    EXPECT_THROW(splash::gif::WriteGif89a(bad.image), std::invalid_argument) << bad.what;

  const splash::gif::IndexedImage image{2, 2, four, two};
  const size_t natural = splash::gif::WriteGif89a(image).size();
  const size_t overhead = splash::gif::GifContainerOverhead(2);
  // The image itself is valid here, so an unreachable size is reported as length_error and not as
  // invalid_argument.
  EXPECT_THROW(splash::gif::WriteGif89a(image, natural - 1), std::length_error);
  // 255 data bytes take one sub-block, 256 take two: one stream size between
  // them is out of reach.
  EXPECT_NO_THROW(splash::gif::WriteGif89a(image, overhead + 1 + 1 + 255 + 1));
  // With 255 data bytes the file is overhead + 258 long. One more data byte also needs a second
  // length byte, which makes overhead + 260, so overhead + 259 cannot be built.
  EXPECT_THROW(splash::gif::WriteGif89a(image, overhead + 1 + 1 + 255 + 1 + 1), std::length_error);
  EXPECT_NO_THROW(splash::gif::WriteGif89a(image, overhead + 1 + 2 + 256 + 1));
}

TEST(GifWriter, PaddingRefusesMalformedCodeStreams) {
  // A first byte of 5 makes 32 the clear code and 33 the end code. Codes start out six bits wide,
  // so the bytes 0x20 and 0x21 hold them in their low bits.
  const std::vector<std::vector<uint8_t>> kMalformed = {
      {},                       // empty
      {1, 1, 0x00, 0},          // minimum code size below 2
      {5, 1, 0x20},             // no block terminator
      {5, 2, 0x20, 0x00, 0},    // clear codes only, no end code
      {5, 1, 0x21, 0, 0x3B},    // bytes after the terminator
      {5, 5, 0x20, 0x00},       // truncated sub-block
  };
  // The target of 100 bytes is larger than any of these streams, so a refusal stems from the
  // stream's form and not from a lack of room.
  for (const auto &stream : kMalformed)
    EXPECT_THROW(splash::gif::PadLzwStream(stream, 100), std::invalid_argument)
        << testing::PrintToString(stream);
}

// ---- The image package and package array.

TEST(HiiImagePackage, BuildsBlocksInOrderAndAnArrayAroundThem) {
  // The same four pixels serve as a 2 x 2 and a 4 x 1 image. The second GIF is padded to 300
  // bytes, so its length no longer fits one byte and the wider size field is tested.
  const std::vector<uint8_t> pixels{0, 1, 1, 0};
  const std::vector<Rgb> palette{{0, 0, 0}, {255, 255, 255}};
  const std::vector<std::vector<uint8_t>> gifs = {
      splash::gif::WriteGif89a({2, 2, pixels, palette}),
      splash::gif::WriteGif89a({4, 1, pixels, palette}, 300),
  };
  const std::vector<uint8_t> package = splash::gif::BuildImagePackage(gifs);
  // A 12-byte header, five bytes before each payload for type and length, and one END byte.
  const size_t expected = 12 + 5 + gifs[0].size() + 5 + gifs[1].size() + 1;
  ASSERT_EQ(expected, package.size());
  // The OR works as an addition because the length stays below 2^24 and does not touch the type
  // byte.
  EXPECT_EQ(expected | 0x06000000u, U32(package, 0));
  EXPECT_EQ(12u, U32(package, 4));
  EXPECT_EQ(0u, U32(package, 8));
  size_t at = 12;
  for (const auto &gif : gifs) {
    EXPECT_EQ(0x18, package[at]);
    EXPECT_EQ(gif.size(), U32(package, at + 1));
    EXPECT_TRUE(std::equal(gif.begin(), gif.end(), package.begin() + at + 5));
    at += 5 + gif.size();
  }
  EXPECT_EQ(0x00, package[at]);

  const std::vector<uint8_t> array = splash::gif::BuildPackageArray(package);
  EXPECT_EQ(package.size() + 4, U32(array, 0));
  EXPECT_TRUE(std::equal(package.begin(), package.end(), array.begin() + 4));
}

TEST(HiiImagePackage, RefusesWhatTheFormatCannotHold) {
  const std::vector<uint8_t> pixels{0};
  const std::vector<Rgb> palette{{0, 0, 0}};
  const std::vector<uint8_t> gif = splash::gif::WriteGif89a({1, 1, pixels, palette});
  std::vector<uint8_t> notGif = gif;
  notGif[4] = '7';  // GIF87a
  std::vector<uint8_t> noTrailer = gif;
  noTrailer.pop_back();
  // The largest package is 0xFFFFFF bytes: header, one block and END.
  std::vector<uint8_t> largest(0xFFFFFF - 12 - 5 - 1);
  // The GIF is copied without its trailer, zeros fill the rest and the trailer goes at the very
  // end. The builder accepts this, so the filler between is no ground for refusal.
  std::copy(gif.begin(), gif.end() - 1, largest.begin());
  largest.back() = 0x3B;
  std::vector<uint8_t> tooLarge = largest;
  // Inserted before the trailer, so the payload still ends properly and its length alone is at
  // fault: the package would need 0x1000000 bytes, one more than 24 bits can hold.
  tooLarge.insert(tooLarge.end() - 1, 0);

  EXPECT_EQ(0xFFFFFFu, splash::gif::BuildImagePackage(std::vector<std::vector<uint8_t>>{largest}).size());
  using Payloads = std::vector<std::vector<uint8_t>>;
  // The payload lists with a good GIF first make sure that later payloads are checked too.
  const Payloads kBad[] = {{}, {notGif}, {gif, noTrailer}, {tooLarge}, {gif, {}}};
  for (const Payloads &payloads : kBad)
    EXPECT_THROW(splash::gif::BuildImagePackage(payloads), std::invalid_argument)
        << payloads.size() << " payloads";

  const std::vector<uint8_t> package = splash::gif::BuildImagePackage(std::vector<std::vector<uint8_t>>{gif});
  std::vector<uint8_t> twoPackages = package;
  twoPackages.insert(twoPackages.end(), package.begin(), package.end());
  // Several packages may share one array; the prefix then covers them together plus its own four
  // bytes.
  EXPECT_EQ(2 * package.size() + 4, U32(splash::gif::BuildPackageArray(twoPackages), 0));
  std::vector<uint8_t> shortLength = package;
  // Overwrites the low byte of the length. This package is under 256 bytes, so the length now
  // reads 3, less than the four-byte package header itself.
  shortLength[0] = 3;
  std::vector<uint8_t> trailing = package;
  trailing.push_back(0);
  // Besides the two above: an empty array, and a package cut by one byte so that its stated length
  // runs past the data. In trailing, the single byte left over is too short to be a package.
  const std::vector<uint8_t> kBadArrays[] = {
      {}, {package.begin(), package.end() - 1}, shortLength, trailing};
  for (const auto &bytes : kBadArrays)
    EXPECT_THROW(splash::gif::BuildPackageArray(bytes), std::invalid_argument) << bytes.size();
}

}  // namespace
