// How a GIF logo becomes the bitmap that is drawn: the platform module's own
// decoder and the simulator's (giflib) compose the first frame on its logical
// screen alike: black, the frame at its offset, its transparent colour left
// black (the boot screen shows through), the background colour index unused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/GifLimits.h"
#include "edk2/SplashPlatformDxe/SplashPlatform.h"
#include "sim/HiiImage.h"
#include "support/ByteBuilder.h"
#include "tools/gif/LzwEncoder.h"

// The platform module's pool, for its decoder on the host: every buffer is
// counted so that a test sees what stays allocated.
namespace {
int gOutstanding = 0;
}

VOID *AllocateZeroPool(UINTN Size) {
  VOID *Buffer = std::calloc(Size == 0 ? 1 : Size, 1);
  if (Buffer != NULL) gOutstanding++;
  return Buffer;
}

// Filled with a pattern, so that a pixel the decoder fails to write shows.
VOID *AllocateUncleared(UINTN Size) {
  VOID *Buffer = std::malloc(Size == 0 ? 1 : Size);
  if (Buffer != NULL) {
    gOutstanding++;
    std::memset(Buffer, 0xA5, Size == 0 ? 1 : Size);
  }
  return Buffer;
}

VOID FreePool(VOID *Buffer) {
  if (Buffer != NULL) gOutstanding--;
  std::free(Buffer);
}

namespace splash::test {
namespace {

struct Frame {
  uint16_t screenWidth = 9, screenHeight = 7;
  uint8_t background = 0;  // index into the global table
  uint16_t left = 0, top = 0, width = 9, height = 7;
  bool interlaced = false;
  bool localTable = false;  // a local table of other colours replaces the global one
  // Extension blocks before the frame, each written as it stands.
  std::vector<std::vector<uint8_t>> extensions;
  // Indices the code stream holds before it ends (all of the frame's by default).
  uint32_t coded = UINT32_MAX;
};

// Eight global colours, none black; a local table has other ones.
std::vector<uint8_t> Table(bool local) {
  std::vector<uint8_t> table;
  for (int i = 0; i < 8; ++i) {
    table.push_back(static_cast<uint8_t>(local ? 250 - 20 * i : 30 + 25 * i));
    table.push_back(static_cast<uint8_t>(local ? 15 + i : 200 - 10 * i));
    table.push_back(static_cast<uint8_t>(local ? 100 : 60 + 20 * i));
  }
  return table;
}

uint8_t IndexAt(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x + 2 * y) % 8); }

std::vector<uint8_t> Control(uint8_t packed, uint8_t index, uint8_t size = 4) {
  std::vector<uint8_t> block{0x21, 0xF9, size, packed, 0, 0};
  while (block.size() < size + 3u) block.push_back(index);
  block.push_back(0);
  return block;
}

const std::vector<uint8_t> kComment{0x21, 0xFE, 3, 'h', 'i', '!', 0};

std::vector<uint8_t> MakeGif(const Frame& f) {
  std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
  Put16(out, f.screenWidth);
  Put16(out, f.screenHeight);
  out.push_back(0xF2);  // global table of 8 entries
  out.push_back(f.background);
  out.push_back(0);
  const std::vector<uint8_t> global = Table(false);
  out.insert(out.end(), global.begin(), global.end());
  for (const auto& extension : f.extensions) out.insert(out.end(), extension.begin(), extension.end());
  out.push_back(0x2C);
  Put16(out, f.left);
  Put16(out, f.top);
  Put16(out, f.width);
  Put16(out, f.height);
  out.push_back(static_cast<uint8_t>((f.localTable ? 0x82 : 0) | (f.interlaced ? 0x40 : 0)));
  if (f.localTable) {
    const std::vector<uint8_t> local = Table(true);
    out.insert(out.end(), local.begin(), local.end());
  }
  // Rows in the order they are stored: four passes when interlaced.
  std::vector<uint8_t> indexes;
  const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  for (int pass = 0; pass < (f.interlaced ? 4 : 1); ++pass)
    for (uint32_t y = f.interlaced ? starts[pass] : 0; y < f.height; y += f.interlaced ? steps[pass] : 1)
      for (uint32_t x = 0; x < f.width; ++x) indexes.push_back(IndexAt(x, y));
  if (indexes.size() > f.coded) indexes.resize(f.coded);
  const std::vector<uint8_t> data = gif::EncodeLzw(indexes, 3);
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0x3B);
  return out;
}

struct Case {
  const char* name;
  Frame frame;
  int transparent;  // the index that must show black, or -1
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"WholeScreen", {}, -1},
    {"OffsetFrameOnABackgroundIndexThatIsNotBlack", {12, 10, 5, 3, 2, 6, 5}, -1},
    {"FrameInTheLowerRightCorner", {12, 10, 0, 7, 6, 5, 4}, -1},
    {"TransparentIndex", {.extensions = {Control(0x01, 3)}}, 3},
    {"TransparentIndexInAnOffsetInterlacedFrameWithLocalTable",
     {16, 20, 1, 2, 1, 11, 17, true, true, {Control(0x05, 6)}}, 6},
    {"IndexGivenButFlagClear", {.extensions = {Control(0x04, 3)}}, -1},
    {"ControlBlockOfTheWrongSize", {.extensions = {Control(0x01, 3, 5)}}, -1},
    {"FirstControlBlockDecides", {.extensions = {Control(0x00, 2), Control(0x01, 3)}}, -1},
    {"FirstTransparentControlBlockDecides",
     {.extensions = {Control(0x01, 2), kComment, Control(0x01, 3)}}, 2},
    {"ControlBlockAfterAComment", {.extensions = {kComment, Control(0x01, 0)}}, 0},
    {"TransparentIndexBeyondTheTable", {.extensions = {Control(0x01, 200)}}, -1},
};

class GifCompositionTest : public testing::TestWithParam<Case> {};

TEST_P(GifCompositionTest, PlatformAndSimulatorComposeTheScreenAlike) {
  const Case& c = GetParam();
  const Frame& f = c.frame;
  const std::vector<uint8_t> gif = MakeGif(f);

  UINT16 width = 0, height = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bitmap = nullptr;
  const char* reason = "";
  ASSERT_EQ(GifDecode(gif.data(), gif.size(), &width, &height, &bitmap, &reason), EFI_SUCCESS)
      << reason;
  sim::DecodedImage simulated;
  ASSERT_EQ(sim::DecodeGif(gif, simulated), EFI_SUCCESS);
  ASSERT_EQ(width, f.screenWidth);
  ASSERT_EQ(height, f.screenHeight);
  ASSERT_EQ(simulated.width, width);
  ASSERT_EQ(simulated.height, height);

  const std::vector<uint8_t> table = Table(f.localTable);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL expected{0, 0, 0, 0};
      const bool inFrame = x >= f.left && x < f.left + f.width && y >= f.top && y < f.top + f.height;
      if (inFrame) {
        const uint8_t index = IndexAt(x - f.left, y - f.top);
        if (index != c.transparent)
          expected = {table[index * 3 + 2], table[index * 3 + 1], table[index * 3], 0};
      }
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& platform = bitmap[y * width + x];
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& sim = simulated.pixels[y * width + x];
      auto same = [](const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& a, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& b) {
        return a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red && a.Reserved == b.Reserved;
      };
      ASSERT_TRUE(same(platform, expected)) << "platform at " << x << "," << y;
      ASSERT_TRUE(same(sim, expected)) << "simulator at " << x << "," << y;
    }
  }
  // Decoded with a copy, both bitmaps hold the same screen and are the
  // caller's to free.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* again = nullptr;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* copy = nullptr;
  ASSERT_EQ(GifDecodeWithCopy(gif.data(), gif.size(), &width, &height, &again, &copy, &reason),
            EFI_SUCCESS);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, again);
  const size_t bytes = size_t{width} * height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  EXPECT_EQ(std::memcmp(again, bitmap, bytes), 0);
  EXPECT_EQ(std::memcmp(copy, bitmap, bytes), 0);
  FreePool(again);
  FreePool(copy);
  FreePool(bitmap);
  EXPECT_EQ(gOutstanding, 0);
}

INSTANTIATE_TEST_SUITE_P(Gif, GifCompositionTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A code stream that ends before the frame does leaves the rest of the frame
// at index 0, whether the frame covers its screen or not; with a copy, the
// copy says the same.
TEST(GifComposition, PixelsAStreamEndsBeforeShowIndexZero) {
  struct Short {
    const char* name;
    Frame frame;
  };
  const Short cases[] = {
      {"CoveringFrame", {.coded = 20}},
      {"OffsetFrame", {12, 10, 5, 3, 2, 6, 5, false, false, {}, 7}},
      {"InterlacedCoveringFrame", {9, 16, 0, 0, 0, 9, 16, true, false, {}, 30}},
  };
  const std::vector<uint8_t> table = Table(false);
  for (const Short& s : cases) {
    SCOPED_TRACE(s.name);
    const Frame& f = s.frame;
    const std::vector<uint8_t> gif = MakeGif(f);
    for (const bool withCopy : {false, true}) {
      UINT16 width = 0, height = 0;
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bitmap = nullptr;
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL* copy = nullptr;
      const char* reason = "";
      ASSERT_EQ(withCopy ? GifDecodeWithCopy(gif.data(), gif.size(), &width, &height, &bitmap,
                                             &copy, &reason)
                         : GifDecode(gif.data(), gif.size(), &width, &height, &bitmap, &reason),
                EFI_SUCCESS)
          << reason;
      // The stored order of the frame's pixels, as MakeGif wrote them.
      std::vector<uint32_t> storedRow;
      const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
      for (int pass = 0; pass < (f.interlaced ? 4 : 1); ++pass)
        for (uint32_t y = f.interlaced ? starts[pass] : 0; y < f.height;
             y += f.interlaced ? steps[pass] : 1)
          storedRow.push_back(y);
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          EFI_GRAPHICS_OUTPUT_BLT_PIXEL expected{0, 0, 0, 0};
          if (x >= f.left && x < f.left + f.width && y >= f.top && y < f.top + f.height) {
            const uint32_t fy = y - f.top;
            uint32_t order = 0;
            while (storedRow[order] != fy) ++order;
            const bool coded = order * f.width + (x - f.left) < f.coded;
            const uint8_t index = coded ? IndexAt(x - f.left, fy) : 0;
            expected = {table[index * 3 + 2], table[index * 3 + 1], table[index * 3], 0};
          }
          const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& got = bitmap[y * width + x];
          ASSERT_TRUE(got.Blue == expected.Blue && got.Green == expected.Green &&
                      got.Red == expected.Red && got.Reserved == expected.Reserved)
              << "at " << x << "," << y << (withCopy ? " with a copy" : "");
        }
      }
      if (withCopy) {
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::memcmp(copy, bitmap, size_t{width} * height * sizeof(*bitmap)), 0);
      }
      FreePool(copy);
      FreePool(bitmap);
      EXPECT_EQ(gOutstanding, 0);
    }
  }
}

// Both refuse the same screens and frames, and nothing stays allocated.
TEST(GifComposition, ScreensBeyondThePlatformsLimitAndFramesOutsideTheScreenAreRefused) {
  struct Refused {
    const char* name;
    Frame frame;
  };
  const Refused cases[] = {
      {"WiderThan4096", {4097, 1, 0, 0, 0, 1, 1}},
      {"MorePixelsThan4096By2048", {4096, 2049, 0, 0, 0, 1, 1}},
      {"FramePastTheRightEdge", {9, 7, 0, 1, 0, 9, 7}},
      {"FramePastTheBottom", {9, 7, 0, 0, 3, 9, 5}},
  };
  for (const Refused& r : cases) {
    SCOPED_TRACE(r.name);
    const std::vector<uint8_t> gif = MakeGif(r.frame);
    UINT16 width = 0, height = 0;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bitmap = nullptr;
    const char* reason = "";
    EXPECT_EQ(GifDecode(gif.data(), gif.size(), &width, &height, &bitmap, &reason), EFI_UNSUPPORTED);
    EXPECT_EQ(bitmap, nullptr);
    sim::DecodedImage simulated;
    EXPECT_TRUE(EFI_ERROR(sim::DecodeGif(gif, simulated)));
    EXPECT_EQ(gOutstanding, 0);
  }
  // The largest screen is composed.
  const std::vector<uint8_t> largest = MakeGif({4096, 2048, 0, 4095, 2047, 1, 1});
  UINT16 width = 0, height = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* bitmap = nullptr;
  const char* reason = "";
  ASSERT_EQ(GifDecode(largest.data(), largest.size(), &width, &height, &bitmap, &reason), EFI_SUCCESS);
  EXPECT_EQ(width, 4096);
  EXPECT_EQ(height, 2048);
  FreePool(bitmap);
  EXPECT_EQ(gOutstanding, 0);
}

}  // namespace
}  // namespace splash::test
