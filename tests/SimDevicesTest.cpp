// The simulated console devices and platform image services, observed through
// their protocols the way the driver uses them.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/Firmware.h"
#include "sim/Gop.h"
#include "sim/HiiImage.h"
#include "sim/ImageDisplay.h"
#include "sim/PngWriter.h"
#include "sim/TextConsole.h"
#include "support/ByteBuilder.h"

namespace splash::sim {
namespace {

// ---- Byte builders ------------------------------------------------------------

using splash::test::Put16;
using splash::test::Put32;

// Describes a test GIF. The defaults give a 4 x 3 frame at the origin of a screen of the same
// size, which the decoder accepts; tests change single fields to get other sizes or a refused
// file.
struct GifShape {
  int width = 4;
  int height = 3;
  // Logical screen; 0 means the frame's size.
  int screenWidth = 0;
  // A screen smaller than the frame, or an offset in left or top, yields a file that giflib writes
  // but the simulated database refuses.
  int screenHeight = 0;
  int left = 0;
  int top = 0;
  bool interlace = false;
  // Colour i is (10 i, 20 i, 30 i); the pixel at (x, y) has index (x + y) % colours.
  int colours = 4;
};

// The casts keep the low 8 bits, so large indices wrap: Colour(9) has blue 270 - 256 = 14. The
// tests that compare pixels use at most 7 colours, where 30 * 6 = 180 still fits.
GifColorType Colour(int index) {
  return GifColorType{static_cast<GifByteType>(10 * index), static_cast<GifByteType>(20 * index),
                      static_cast<GifByteType>(30 * index)};
}

// Used both to write the GIF and to compute what is expected of the decoded image. The pattern
// runs diagonally, so a shift by one column or one row changes the index: with 5 colours (3, 4)
// gives 7 % 5 = 2 and (4, 4) gives 3.
int IndexAt(const GifShape& shape, int x, int y) { return (x + y) % shape.colours; }

// Output callback for giflib. UserData is the pointer given to EGifOpen, here the vector that
// collects the file. giflib takes a return value other than length as a failed write, so the full
// length is returned.
int WriteToVector(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

// A GIF89a file written with giflib's encoder.
std::vector<uint8_t> MakeGif(const GifShape& shape) {
  // giflib keeps the address of this vector and appends to it until EGifCloseFile, so it must stay
  // in place until then.
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, &WriteToVector, &error);
  EXPECT_NE(gif, nullptr);
  EGifSetGifVersion(gif, true);
  // GIF colour tables have a power of two as their size, and GifMakeMapObject refuses other
  // counts. The size is rounded up: 5, 6 or 7 colours get a table of 8 entries.
  int mapSize = 2;
  while (mapSize < shape.colours) {
    mapSize *= 2;
  }
  std::vector<GifColorType> colours(static_cast<size_t>(mapSize));
  for (int i = 0; i < mapSize; ++i) {
    colours[static_cast<size_t>(i)] = Colour(i);
  }
  ColorMapObject* map = GifMakeMapObject(mapSize, colours.data());
  // A zero here means "as large as the frame", so MakeGif can't write a zero screen size itself;
  // the tests patch the finished bytes for that.
  const int screenWidth = shape.screenWidth != 0 ? shape.screenWidth : shape.width;
  const int screenHeight = shape.screenHeight != 0 ? shape.screenHeight : shape.height;
  EXPECT_EQ(EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, map), GIF_OK);
  // Without a local colour map the frame uses the global one written with the screen descriptor.
  EXPECT_EQ(EGifPutImageDesc(gif, shape.left, shape.top, shape.width, shape.height, shape.interlace,
                             nullptr),
            GIF_OK);
  // giflib wants interlaced rows in transmission order.
  std::vector<int> rows;
  if (shape.interlace) {
    // The four GIF passes, each as first row and step. For a height of 11 the order is 0, 8, then
    // 4, then 2, 6, 10, then 1, 3, 5, 7, 9, so each row is sent once.
    for (auto [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
      for (int y = first; y < shape.height; y += step) rows.push_back(y);
    }
  } else {
    for (int y = 0; y < shape.height; ++y) rows.push_back(y);
  }
  std::vector<GifPixelType> line(static_cast<size_t>(shape.width));
  for (int y : rows) {
    for (int x = 0; x < shape.width; ++x) {
      // The index is computed from the real row y and not from the place in the transmission
      // order, so a decoder that undoes the interlacing gets the same picture as from a sequential
      // file.
      line[static_cast<size_t>(x)] = static_cast<GifPixelType>(IndexAt(shape, x, y));
    }
    EXPECT_EQ(EGifPutLine(gif, line.data(), shape.width), GIF_OK);
  }
  // Closing writes the trailer byte and frees the GifFileType, so the vector is complete only
  // after this call.
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  // giflib made its own copy of the map for the screen descriptor, so this one still belongs to
  // the function and has to be freed separately.
  GifFreeMapObject(map);
  return out;
}

// A GIF whose pixels use indices up to 255 while its colour table has only
// two entries: written with a 256-entry table, then the table cut down.
std::vector<uint8_t> GifWithIndexBeyondPalette() {
  // With 256 colours IndexAt is simply x + y, so a 16 x 16 image uses indices 0 to 30. After the
  // cut, 2 and above have no table entry, while the compressed data stays well formed.
  GifShape shape;
  shape.colours = 256;
  shape.width = 16;
  shape.height = 16;
  std::vector<uint8_t> gif = MakeGif(shape);
  // The global colour table follows the 6-byte signature and the 7-byte screen descriptor.
  constexpr size_t kTable = 13;
  // The low three bits of byte 10 hold n for a table of 2^(n+1) entries. They must agree with the
  // bytes erased next, or the reader would look for the image descriptor in the wrong place.
  gif[10] = static_cast<uint8_t>((gif[10] & ~0x07) | 0x00);  // 2 entries
  // Keeps bytes 13 to 18, the first two entries, and removes bytes 19 to 780, the other 254.
  gif.erase(gif.begin() + kTable + 2 * 3, gif.begin() + kTable + 256 * 3);
  return gif;
}

// An image package: header (ImageInfoOffset 12, no palette), the raw blocks,
// an END block unless `end` is false.
std::vector<uint8_t> ImagePackage(const std::vector<std::vector<uint8_t>>& blocks,
                                  bool end = true) {
  // The blocks are gathered first because the package header needs their total size. They are
  // joined unchecked, so tests can pass malformed ones.
  std::vector<uint8_t> body;
  for (const auto& block : blocks) body.insert(body.end(), block.begin(), block.end());
  if (end) body.push_back(EFI_HII_IIBT_END);
  std::vector<uint8_t> package;
  // The header word holds the length in its low 24 bits and the type in the top 8. The length
  // includes the 12 header bytes: a package with just an END block has length 13. Tests below
  // patch single bytes here: 0 to 2 are the length, 4 to 7 the image offset, 8 to 11 the palette
  // offset.
  Put32(package, static_cast<uint32_t>(12 + body.size()) | (uint32_t{EFI_HII_PACKAGE_IMAGES} << 24));
  Put32(package, 12);
  Put32(package, 0);
  package.insert(package.end(), body.begin(), body.end());
  return package;
}

// Wraps a payload in a block of the JPEG type: one type byte, a 32-bit size, then the data. The
// tests put GIF files in it, which is what the simulated database decodes. The size counts the
// payload alone, not the 5 bytes before it.
std::vector<uint8_t> JpegBlock(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> block{EFI_HII_IIBT_IMAGE_JPEG};
  Put32(block, static_cast<uint32_t>(payload.size()));
  block.insert(block.end(), payload.begin(), payload.end());
  return block;
}

// Puts the 32-bit total length in front, as AddPackages expects it. The total includes its own 4
// bytes, so an array without packages has length 4.
std::vector<uint8_t> PackageArray(const std::vector<uint8_t>& packages) {
  std::vector<uint8_t> array;
  Put32(array, static_cast<uint32_t>(4 + packages.size()));
  array.insert(array.end(), packages.begin(), packages.end());
  return array;
}

// ---- GOP ------------------------------------------------------------------------

TEST(SimGop, ModeRecordDescribesTheFrameBuffer) {
  Firmware firmware;
  // A scan line of 700 pixels is 60 longer than the visible width, so code that mixes up the two
  // numbers gives wrong results here.
  GopDevice gop(firmware, 640, 480, PixelRedGreenBlueReserved8BitPerColor, 700);
  const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* mode = gop.Protocol()->Mode;
  EXPECT_EQ(mode->MaxMode, 1u);
  EXPECT_EQ(mode->Info->HorizontalResolution, 640u);
  EXPECT_EQ(mode->Info->VerticalResolution, 480u);
  EXPECT_EQ(mode->Info->PixelsPerScanLine, 700u);
  EXPECT_EQ(mode->Info->PixelFormat, PixelRedGreenBlueReserved8BitPerColor);
  // The size counts whole scan lines with their padding: 700 * 480 * 4 = 1344000 bytes.
  EXPECT_EQ(mode->FrameBufferSize, 700u * 480 * 4);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(mode->FrameBufferBase), gop.FrameBuffer());
}

TEST(SimGop, WritesOutsideTheVisiblePixelsAreDetected) {
  struct Case {
    const char* name;
    std::ptrdiff_t offset;  // from FrameBufferBase
  };
  const uint32_t width = 64, height = 8, line = 80;
  const std::ptrdiff_t end = std::ptrdiff_t{line} * height * 4;
  for (const Case& c : {Case{"byte before", -1}, Case{"a line before", -std::ptrdiff_t{line} * 4},
                        Case{"padding of line 0", width * 4}, Case{"padding of the last line",
                                                                    end - 1},
                        Case{"byte after", end}, Case{"far after", end + 4000}}) {
    SCOPED_TRACE(c.name);
    // Each case gets a new device, since a damaged guard would otherwise still be there for the
    // next one.
    Firmware firmware;
    GopDevice gop(firmware, width, height, PixelBlueGreenRedReserved8BitPerColor, line);
    gop.Fill(0x11223344);  // visible pixels are fair game
    ASSERT_TRUE(gop.GuardsIntact());
    auto* base = reinterpret_cast<uint8_t*>(gop.Protocol()->Mode->FrameBufferBase);
    // Flipping all bits changes the byte whatever it held. Writing a fixed value could happen to
    // match the guard and go unnoticed.
    base[c.offset] ^= 0xFF;
    EXPECT_FALSE(gop.GuardsIntact());
    // The offset is signed and counts from the frame buffer base, so damage in front of the buffer
    // is reported as a negative number.
    EXPECT_EQ(gop.FirstDamagedGuardOffset(), c.offset);
  }
}

TEST(SimGop, EveryNewDeviceStartsBlackWithIntactGuards) {
  // Devices come and go (as with one machine per fuzz input); each new one,
  // of whatever size, starts as the first did, whatever the last one held.
  struct Size {
    uint32_t width, height, line;
  };
  // Large and small sizes follow each other and 64 x 32 comes twice, so pixels or guards left over
  // from an earlier device of the same or another size would show up.
  for (const Size& size : {Size{64, 32, 70}, Size{40, 20, 41}, Size{100, 50, 0}, Size{64, 32, 70},
                           Size{1, 1, 0}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    Firmware firmware;
    GopDevice gop(firmware, size.width, size.height, PixelBlueGreenRedReserved8BitPerColor,
                  size.line);
    for (uint32_t y = 0; y < size.height; ++y) {
      for (uint32_t x = 0; x < size.width; ++x) {
        ASSERT_EQ(gop.RawPixel(x, y), 0u) << x << "," << y;
      }
    }
    EXPECT_TRUE(gop.GuardsIntact());
    // 0 stands for "no damage". It can't be mistaken for a real position, because offset 0 is the
    // first visible pixel and not a guard.
    EXPECT_EQ(gop.FirstDamagedGuardOffset(), 0);
    // Sets byte 3 of the pixels to 0xFF first, so the next call can show that FillRgb leaves it
    // alone.
    gop.Fill(0xFFFFFFFF);
    gop.FillRgb(1, 2, 3);
    EXPECT_EQ(gop.RawPixel(0, 0), 0xFF010203u);  // blue in byte 0, byte 3 kept
    EXPECT_TRUE(gop.GuardsIntact());
  }
}

TEST(SimGop, BltHonoursThePixelLayoutAndRefusesRectanglesOffScreen) {
  for (auto format : {PixelBlueGreenRedReserved8BitPerColor, PixelRedGreenBlueReserved8BitPerColor}) {
    Firmware firmware;
    GopDevice gop(firmware, 32, 16, format);
    EFI_GRAPHICS_OUTPUT_PROTOCOL* protocol = gop.Protocol();
    // The fields of a Blt pixel run blue, green, red, reserved, so 0xFF in third place is red in
    // both frame buffer layouts.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL red{0x00, 0x00, 0xFF, 0x00};
    // Fills the 2 x 2 block that ends exactly in the last pixel, (31, 15). A bounds check that is
    // one too strict would refuse it.
    ASSERT_EQ(protocol->Blt(protocol, &red, EfiBltVideoFill, 0, 0, 30, 14, 2, 2, 0), EFI_SUCCESS);
    uint8_t r, g, b;
    gop.RgbAt(31, 15, r, g, b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0xFF, 0, 0}));
    // The same red sits in byte 2 of a blue-first pixel and in byte 0 of a red-first one.
    EXPECT_EQ(gop.RawPixel(31, 15),
              format == PixelBlueGreenRedReserved8BitPerColor ? 0x00FF0000u : 0x000000FFu);
    // The pixel just left of the filled block must have stayed black.
    gop.RgbAt(29, 15, r, g, b);
    EXPECT_EQ(r, 0);

    // Reads the block back. A delta of 0 means the buffer rows are as long as the rectangle is
    // wide, so the four pixels lie one after another and back[3] is (31, 15).
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL back[4] = {};
    ASSERT_EQ(protocol->Blt(protocol, back, EfiBltVideoToBltBuffer, 30, 14, 0, 0, 2, 2, 0),
              EFI_SUCCESS);
    EXPECT_EQ(back[3].Red, 0xFF);

    struct Rect {
      UINTN x, y, w, h;
    };
    // Covers rectangles that stick out, start outside or are empty. The last two have sums that
    // wrap: the largest UINTN plus 2 is 1, which would pass a check of the form x + width <= 32.
    for (Rect rect : {Rect{31, 0, 2, 1}, Rect{0, 16, 1, 1}, Rect{32, 0, 1, 1}, Rect{0, 0, 0, 1},
                      Rect{~UINTN{0}, 0, 2, 1}, Rect{1, 1, ~UINTN{0}, 1}}) {
      EXPECT_EQ(protocol->Blt(protocol, &red, EfiBltVideoFill, 0, 0, rect.x, rect.y, rect.w,
                              rect.h, 0),
                EFI_INVALID_PARAMETER);
      // When reading from the screen the rectangle is the source, so its corner goes in the first
      // pair of coordinates instead of the second.
      EXPECT_EQ(protocol->Blt(protocol, back, EfiBltVideoToBltBuffer, rect.x, rect.y, 0, 0, rect.w,
                              rect.h, 0),
                EFI_INVALID_PARAMETER);
    }
    EXPECT_TRUE(gop.GuardsIntact());
  }
}

TEST(SimPngWriter, WritesAPngFileAndReportsUnwritablePaths) {
  Firmware firmware;
  GopDevice gop(firmware, 8, 4);
  const std::string path = ::testing::TempDir() + "/sim-devices-screen.png";
  ASSERT_TRUE(WritePng(path, gop));
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  ASSERT_GE(bytes.size(), 8u);
  // Compares the eight signature bytes of a PNG. The file is opened in binary mode because the
  // signature contains line ends that a text mode might convert.
  EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  EXPECT_FALSE(WritePng("/nonexistent-directory/screen.png", gop));
}

// ---- Text console ------------------------------------------------------------------

class SimTextConsole : public ::testing::Test {
 protected:
  // OutputString takes a pointer to non-const characters, so the text is copied into a string that
  // may be handed over.
  EFI_STATUS Print(TextConsole& console, const std::u16string& text) {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = console.Protocol();
    std::u16string copy = text;
    return out->OutputString(out, copy.data());
  }

  // Shared by the consoles and screens of one test. It carries the injected faults and the call
  // counts, and googletest builds a new fixture for each test, so neither leaks into the next.
  Firmware firmware;
};

TEST_F(SimTextConsole, OutputWrapsAndScrollsLikeUefiText) {
  struct Case {
    const char* name;
    UINTN column, row;  // cursor before
    std::u16string text;
    std::vector<std::u16string> rows;
    int32_t cursorColumn, cursorRow;
    int scrolls;
  };
  // Filling the last cell scrolls at once, not with the next character: "xy" at (3, 2) ends on row
  // 1 with the cursor at (0, 2). A lone newline keeps the column. The 20 characters of the last
  // case fill four rows of five; rows three and four each cause a scroll, which leaves ABCDE,
  // FGHIJ and a blank row.
  const std::vector<Case> cases = {
      {"plain", 0, 0, u"abc", {u"abc  ", u"     ", u"     "}, 3, 0, 0},
      {"wraps at the line end", 3, 0, u"abcd", {u"   ab", u"cd   ", u"     "}, 2, 1, 0},
      {"filling the last column moves on", 0, 1, u"abcde", {u"     ", u"abcde", u"     "}, 0, 2, 0},
      {"filling the last cell scrolls", 3, 2, u"xy", {u"     ", u"   xy", u"     "}, 0, 2, 1},
      {"newline on the last row scrolls", 1, 2, u"q\n", {u"     ", u" q   ", u"     "}, 2, 2, 1},
      {"cr lf", 2, 0, u"a\r\nb", {u"  a  ", u"b    ", u"     "}, 1, 1, 0},
      {"backspace stops at column 0", 1, 0, u"\b\b\bz", {u"z    ", u"     ", u"     "}, 1, 0, 0},
      {"long text scrolls twice", 0, 0, u"0123456789ABCDEFGHIJ",
       {u"ABCDE", u"FGHIJ", u"     "}, 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A 5 x 3 mode keeps the expected rows short. Without a screen the console still keeps its
    // text, which is all that is examined here.
    TextConsole console(firmware, {{5, 3}}, 0, nullptr);
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = console.Protocol();
    ASSERT_EQ(out->SetCursorPosition(out, c.column, c.row), EFI_SUCCESS);
    ASSERT_EQ(Print(console, c.text), EFI_SUCCESS);
    for (uint32_t row = 0; row < 3; ++row) {
      EXPECT_EQ(console.RowText(row), c.rows[row]) << "row " << row;
    }
    EXPECT_EQ(out->Mode->CursorColumn, c.cursorColumn);
    EXPECT_EQ(out->Mode->CursorRow, c.cursorRow);
    EXPECT_EQ(console.ScrollCount(), c.scrolls);
  }
}

TEST_F(SimTextConsole, CursorPositionsOutsideTheModeAreRefused) {
  // Mode 0 is active, so its 80 x 25 cells are the limit. (99, 30) would fit mode 1 and must still
  // be refused.
  TextConsole console(firmware, {{80, 25}, {100, 31}}, 0, nullptr);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = console.Protocol();
  ASSERT_EQ(out->SetCursorPosition(out, 7, 9), EFI_SUCCESS);
  struct Case {
    UINTN column, row;
    EFI_STATUS status;
  };
  // The two huge values catch narrowing before the check: 2^32 cut to 32 bits is 0, and the
  // largest UINTN read as a signed number is -1.
  for (Case c : {Case{79, 24, EFI_SUCCESS}, Case{80, 0, EFI_UNSUPPORTED},
                 Case{0, 25, EFI_UNSUPPORTED}, Case{99, 30, EFI_UNSUPPORTED},
                 Case{~UINTN{0}, 0, EFI_UNSUPPORTED}, Case{0, UINTN{1} << 32, EFI_UNSUPPORTED}}) {
    // Puts the cursor back to a known cell, because the accepted case moves it. A refused call
    // must then leave it at (7, 9).
    ASSERT_EQ(out->SetCursorPosition(out, 7, 9), EFI_SUCCESS);
    EXPECT_EQ(out->SetCursorPosition(out, c.column, c.row), c.status) << c.column << "," << c.row;
    if (c.status != EFI_SUCCESS) {
      EXPECT_EQ(out->Mode->CursorColumn, 7);
      EXPECT_EQ(out->Mode->CursorRow, 9);
    }
  }
  // Refused calls are logged too, with their status and the full 64-bit arguments.
  const TextConsole::Call& last = console.Log().back();
  EXPECT_EQ(last.member, "SetCursorPosition");
  EXPECT_EQ(last.args, (std::vector<uint64_t>{0, uint64_t{1} << 32}));
  EXPECT_EQ(last.status, EFI_UNSUPPORTED);

  out->Mode->CursorColumn = 80;  // a caller scribbling on the read-only mode record
  // The console reads its cursor back from the public mode record. Column 80 lies outside 80
  // columns, so the output is refused with an error instead of being written beyond the row.
  EXPECT_EQ(Print(console, u"x"), EFI_DEVICE_ERROR);
}

TEST_F(SimTextConsole, ModesFlaggedOrOutOfRangeAreRefusedAndSetModeResets) {
  TextConsole console(firmware, {{80, 25}, {80, 50, /*queryFails=*/true}, {100, 31, false, /*setFails=*/true}},
                      0, nullptr);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = console.Protocol();
  // MaxMode counts the modes that refuse a query or a switch as well, so the number 3 is the first
  // one out of range.
  EXPECT_EQ(out->Mode->MaxMode, 3);
  UINTN columns = 0, rows = 0;
  EXPECT_EQ(out->QueryMode(out, 0, &columns, &rows), EFI_SUCCESS);
  EXPECT_EQ(columns, 80u);
  EXPECT_EQ(rows, 25u);
  EXPECT_EQ(out->QueryMode(out, 1, &columns, &rows), EFI_UNSUPPORTED);
  EXPECT_EQ(out->QueryMode(out, 3, &columns, &rows), EFI_UNSUPPORTED);
  EXPECT_EQ(out->SetMode(out, 2), EFI_UNSUPPORTED);
  EXPECT_EQ(out->SetMode(out, 3), EFI_UNSUPPORTED);
  EXPECT_EQ(out->Mode->Mode, 0);

  // Attribute and text are set up so that the later mode switch has something to clear, and the
  // refused attribute something to leave unchanged.
  ASSERT_EQ(out->SetAttribute(out, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLACK)), EFI_SUCCESS);
  ASSERT_EQ(Print(console, u"hello"), EFI_SUCCESS);
  // An attribute has four foreground and three background bits, so 0x7F is the largest valid
  // value.
  EXPECT_EQ(out->SetAttribute(out, 0x80), EFI_UNSUPPORTED);
  // Black as background adds 0, so the stored attribute equals EFI_WHITE alone.
  EXPECT_EQ(out->Mode->Attribute, EFI_WHITE);
  EXPECT_EQ(console.AttrAt(0, 0), EFI_WHITE);

  ASSERT_EQ(out->SetMode(out, 1), EFI_SUCCESS);  // QueryMode refuses it, SetMode does not
  EXPECT_EQ(out->Mode->Mode, 1);
  EXPECT_EQ(console.Rows(), 50u);
  // The h of "hello" stood here; the switch must blank the text and move the cursor back to the
  // origin.
  EXPECT_EQ(console.CharAt(0, 0), u' ');
  EXPECT_EQ(out->Mode->CursorColumn, 0);
  EXPECT_EQ(out->Mode->CursorRow, 0);
}

TEST_F(SimTextConsole, InjectedFaultsAreReturnedAndLogged) {
  TextConsole console(firmware, {{80, 25}}, 0, nullptr);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = console.Protocol();
  // The fault hits one call and is then used up: the first output fails and the second works.
  firmware.InjectFault("OutputString", EFI_DEVICE_ERROR);
  EXPECT_EQ(Print(console, u"lost"), EFI_DEVICE_ERROR);
  EXPECT_EQ(console.RowText(0).substr(0, 4), u"    ");
  EXPECT_EQ(Print(console, u"kept"), EFI_SUCCESS);
  ASSERT_EQ(console.CallsTo("OutputString").size(), 2u);
  EXPECT_EQ(console.CallsTo("OutputString")[0].text, u"lost");
  EXPECT_EQ(console.CallsTo("OutputString")[0].status, EFI_DEVICE_ERROR);
  // The count includes the call that failed.
  EXPECT_EQ(firmware.CallCount("OutputString"), 2);
}

TEST_F(SimTextConsole, DrawsOnlyTheCellsItWritesInTheCentredGrid) {
  GopDevice gop(firmware, 800, 600);
  TextConsole console(firmware, {{80, 25}}, 0, &gop);
  // Byte 3 gets the value 0x7F so that a write to the reserved byte would show, and the colour is
  // neither the black nor the white the console uses.
  gop.Fill(0x7F203040);  // stands for what the driver drew
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = console.Protocol();
  ASSERT_EQ(out->SetAttribute(out, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLACK)), EFI_SUCCESS);
  ASSERT_EQ(out->SetCursorPosition(out, 2, 3), EFI_SUCCESS);
  ASSERT_EQ(Print(console, u"H"), EFI_SUCCESS);

  // Grid of 640 x 475 centred on 800 x 600: origin (80, 62); cell (2, 3) at (96, 119).
  const uint32_t x0 = 96, y0 = 119;
  int ink = 0;
  for (uint32_t y = 0; y < 600; ++y) {
    for (uint32_t x = 0; x < 800; ++x) {
      const uint32_t raw = gop.RawPixel(x, y);
      const bool inCell = x >= x0 && x < x0 + 8 && y >= y0 && y < y0 + 19;
      // Checked for each pixel, inside the cell as well as outside.
      EXPECT_EQ(raw >> 24, 0x7Fu) << x << "," << y;  // byte 3 is never written
      if (!inCell) {
        ASSERT_EQ(raw, 0x7F203040u) << "outside the cell at " << x << "," << y;
      } else if ((raw & 0xFFFFFF) == 0xFFFFFF) {
        ++ink;
      }
    }
  }
  // A loose lower bound, so the test does not depend on the exact shape of the glyph.
  EXPECT_GT(ink, 10);  // the glyph's ink is white on black
  EXPECT_TRUE(gop.GuardsIntact());
}

TEST_F(SimTextConsole, SetModeBlanksTheScreenAndAGridLargerThanTheScreenIsClipped) {
  GopDevice gop(firmware, 600, 400, PixelRedGreenBlueReserved8BitPerColor);
  // Byte 3 is 0 here because the console does not write it. That makes it possible to expect 0 for
  // the whole raw pixel after blanking.
  gop.Fill(0x00FFFFFF);
  // Mode 1 needs 800 x 589 pixels, more than the 600 x 400 screen in both directions.
  TextConsole console(firmware, {{80, 25}, {100, 31}}, 0, &gop);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = console.Protocol();
  ASSERT_EQ(out->SetMode(out, 1), EFI_SUCCESS);
  for (uint32_t y = 0; y < 400; y += 7) {
    for (uint32_t x = 0; x < 600; x += 7) {
      ASSERT_EQ(gop.RawPixel(x, y), 0u);
    }
  }
  // Writes a character into each cell, so cells beyond all four edges are drawn. Filling the last
  // cell also causes a scroll. The guards show that nothing was written outside the visible
  // pixels.
  std::u16string full(100 * 31, u'#');
  ASSERT_EQ(Print(console, full), EFI_SUCCESS);
  EXPECT_TRUE(gop.GuardsIntact());
}

// ---- HII image -------------------------------------------------------------------

class SimHiiImage : public ::testing::Test {
 protected:
  // Hands the packages to the database directly, without the length prefix and without the checks
  // of AddPackages. That lets tests store payloads of any kind. Several lists may share this GUID,
  // each with its own handle.
  EFI_HII_HANDLE Register(const std::vector<uint8_t>& packages) {
    return database.RegisterPackageList(gSplashLogoPackageListGuid, packages);
  }
  // Goes through the protocol as a driver would. On success the caller owns image.Bitmap and has
  // to return it with FreePool.
  EFI_STATUS GetImage(EFI_HII_HANDLE handle, EFI_IMAGE_ID id, EFI_IMAGE_INPUT& image) {
    EFI_HII_IMAGE_PROTOCOL* hii = database.Protocol();
    return hii->GetImage(hii, handle, id, &image);
  }

  Firmware firmware;
  HiiDatabase database{firmware};
};

TEST_F(SimHiiImage, DecodesTheGifOfTheImageBlockWithTheId) {
  for (bool interlace : {false, true}) {
    SCOPED_TRACE(interlace ? "interlaced" : "sequential");
    GifShape shape;
    shape.width = 13;
    shape.height = 11;
    shape.interlace = interlace;
    shape.colours = 5;
    GifShape other;  // image 1 stands before it
    // Ids count from 1 in block order, so id 2 is the second image. The first has another size,
    // and returning it by mistake would fail on width and height.
    EFI_HII_HANDLE handle = Register(ImagePackage({JpegBlock(MakeGif(other)), JpegBlock(MakeGif(shape))}));
    EFI_IMAGE_INPUT image{};
    ASSERT_EQ(GetImage(handle, 2, image), EFI_SUCCESS);
    EXPECT_EQ(image.Flags, 0u);
    ASSERT_EQ(image.Width, 13);
    ASSERT_EQ(image.Height, 11);
    ASSERT_TRUE(firmware.OwnsPool(image.Bitmap));
    for (int y = 0; y < 11; ++y) {
      for (int x = 0; x < 13; ++x) {
        // The bitmap has no padding between rows, so pixel (x, y) is at y * 13 + x.
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel = image.Bitmap[y * 13 + x];
        const GifColorType expected = Colour(IndexAt(shape, x, y));
        ASSERT_EQ((std::array<int, 3>{pixel.Red, pixel.Green, pixel.Blue}),
                  (std::array<int, 3>{expected.Red, expected.Green, expected.Blue}))
            << x << "," << y;
      }
    }
    // Freed in each round, so the count after the loop shows what GetImage itself has left
    // allocated.
    firmware.FreePool(image.Bitmap);
  }
  EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST_F(SimHiiImage, ImageIdsFollowSkipAndDuplicateBlocks) {
  GifShape small;
  GifShape wide;
  wide.width = 9;
  std::vector<uint8_t> skip2{EFI_HII_IIBT_SKIP2};
  Put16(skip2, 3);
  std::vector<uint8_t> duplicate{EFI_HII_IIBT_DUPLICATE};
  Put16(duplicate, 1);
  // The length byte 5 covers the whole EXT block, header included, so two bytes of data follow.
  // Stepping by any other amount would make the parser lose the SKIP2 and the duplicate behind it.
  std::vector<uint8_t> ext1{EFI_HII_IIBT_EXT1, 0x42, 5, 0, 0};
  // ids: 1 small, 2 skipped, 3 wide, 4..6 skipped, 7 duplicate of 1. EDK II
  // compares the id before it steps over an EXT block, so id 4 lands on it.
  EFI_HII_HANDLE handle = Register(ImagePackage({JpegBlock(MakeGif(small)),
                                                  {EFI_HII_IIBT_SKIP1, 1},
                                                  JpegBlock(MakeGif(wide)), ext1, skip2, duplicate}));
  struct Case {
    EFI_IMAGE_ID id;
    EFI_STATUS status;
    uint16_t width;
  };
  // The widths tell the images apart: 4 for the first, which id 7 must give again through the
  // duplicate, and 9 for id 3. Id 8 lies past the END block, and 0 is not a valid id.
  for (Case c : {Case{1, EFI_SUCCESS, 4}, Case{2, EFI_NOT_FOUND, 0}, Case{3, EFI_SUCCESS, 9},
                 Case{4, EFI_NOT_FOUND, 0}, Case{5, EFI_NOT_FOUND, 0}, Case{7, EFI_SUCCESS, 4},
                 Case{8, EFI_NOT_FOUND, 0}, Case{0, EFI_INVALID_PARAMETER, 0}}) {
    EFI_IMAGE_INPUT image{};
    EXPECT_EQ(GetImage(handle, c.id, image), c.status) << "id " << c.id;
    // The structure starts zeroed, so a width of 0 after a failure means that it was not filled
    // in.
    EXPECT_EQ(image.Width, c.width) << "id " << c.id;
    if (image.Bitmap != nullptr) firmware.FreePool(image.Bitmap);
  }
}

TEST_F(SimHiiImage, RefusedImagesLeaveNothingAllocated) {
  GifShape good;
  GifShape largeFrame;  // frame larger than the logical screen
  largeFrame.width = 8;
  largeFrame.screenWidth = 4;
  std::vector<uint8_t> truncated = MakeGif(good);
  truncated.resize(truncated.size() - 6);
  std::vector<uint8_t> zeroWidth = MakeGif(good);
  zeroWidth[6] = zeroWidth[7] = 0;
  std::vector<uint8_t> huge = MakeGif(good);
  huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;  // 65535 x 65535 screen

  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    EFI_STATUS status;
  };
  const std::vector<Case> cases = {
      {"not a GIF", {0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0}, EFI_UNSUPPORTED},
      {"empty payload", {}, EFI_UNSUPPORTED},
      {"header only", {'G', 'I', 'F', '8', '9', 'a', 4, 0}, EFI_VOLUME_CORRUPTED},
      {"frame larger than the screen", MakeGif(largeFrame), EFI_VOLUME_CORRUPTED},
      {"index beyond the colour map", GifWithIndexBeyondPalette(), EFI_VOLUME_CORRUPTED},
      {"truncated image data", truncated, EFI_VOLUME_CORRUPTED},
      {"zero width", zeroWidth, EFI_BAD_BUFFER_SIZE},
      {"lying 65535 x 65535 screen", huge, EFI_BAD_BUFFER_SIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EFI_HII_HANDLE handle = Register(ImagePackage({JpegBlock(c.payload)}));
    EFI_IMAGE_INPUT image{7, 1, 1, nullptr};
    EXPECT_EQ(GetImage(handle, 1, image), c.status);
    EXPECT_EQ(image.Flags, 7u);  // untouched
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
  }
}

// Covers a decoder that remembers earlier results: equal payloads may share the decoding work, but
// each caller must get a separate buffer, and a payload that differs in one byte must be decoded
// as its own image.
TEST_F(SimHiiImage, TheSamePayloadAgainGivesAFreshBitmapEveryTime) {
  GifShape shape;
  shape.width = 7;
  shape.height = 5;
  shape.colours = 6;
  const std::vector<uint8_t> gif = MakeGif(shape);
  // Same length, one colour changed: must not pass for the first payload.
  std::vector<uint8_t> recoloured = gif;
  // The table starts at byte 13 with three bytes for each colour, so byte 16 is the red of colour
  // 1. It changes from 10 to 95, as 0x0A ^ 0x55 = 0x5F.
  recoloured[13 + 3] ^= 0x55;  // red of colour 1
  EFI_HII_HANDLE first = Register(ImagePackage({JpegBlock(gif)}));
  EFI_HII_HANDLE second = Register(ImagePackage({JpegBlock(gif)}));
  EFI_HII_HANDLE other = Register(ImagePackage({JpegBlock(recoloured)}));

  std::vector<EFI_IMAGE_INPUT> images;
  // Asks twice through the same handle, once through another list with the same payload, and once
  // for the recoloured one.
  for (EFI_HII_HANDLE handle : {first, first, second, other}) {
    EFI_IMAGE_INPUT image{};
    ASSERT_EQ(GetImage(handle, 1, image), EFI_SUCCESS);
    ASSERT_EQ(image.Width, 7);
    ASSERT_EQ(image.Height, 5);
    ASSERT_TRUE(firmware.OwnsPool(image.Bitmap));
    // The earlier bitmaps are still allocated, so an equal address would mean a shared buffer and
    // not a reused one.
    for (const EFI_IMAGE_INPUT& earlier : images) EXPECT_NE(earlier.Bitmap, image.Bitmap);
    images.push_back(image);
  }
  EXPECT_EQ(firmware.OutstandingAllocations(), 4u);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      const GifColorType expected = Colour(IndexAt(shape, x, y));
      // The first three images must be identical. The fourth is checked separately below, where
      // just the pixels with index 1 differ.
      for (size_t i = 0; i < 3; ++i) {
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& pixel = images[i].Bitmap[y * 7 + x];
        ASSERT_EQ((std::array<int, 3>{pixel.Red, pixel.Green, pixel.Blue}),
                  (std::array<int, 3>{expected.Red, expected.Green, expected.Blue}))
            << x << "," << y;
      }
      const int red = images[3].Bitmap[y * 7 + x].Red;
      EXPECT_EQ(red, IndexAt(shape, x, y) == 1 ? (expected.Red ^ 0x55) : expected.Red);
    }
  }
  // The caller's buffer is its own: writing it changes no later image.
  images[0].Bitmap[0] = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{1, 2, 3, 4};
  EFI_IMAGE_INPUT again{};
  ASSERT_EQ(GetImage(first, 1, again), EFI_SUCCESS);
  // Colour 0 is black, so the 3 and 1 written into the first caller's red and blue would be
  // visible here if the buffer were shared.
  EXPECT_EQ(again.Bitmap[0].Red, Colour(0).Red);
  EXPECT_EQ(again.Bitmap[0].Blue, Colour(0).Blue);
  firmware.FreePool(again.Bitmap);

  // No pool for an image decoded before: the same failure, nothing held.
  firmware.InjectFault("AllocatePool", EFI_OUT_OF_RESOURCES);
  EFI_IMAGE_INPUT failed{7, 1, 1, nullptr};
  EXPECT_EQ(GetImage(first, 1, failed), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(failed.Flags, 7u);
  EXPECT_EQ(failed.Bitmap, nullptr);
  // The four earlier bitmaps are still held, and the failed call has added none.
  EXPECT_EQ(firmware.OutstandingAllocations(), 4u);
  for (const EFI_IMAGE_INPUT& image : images) firmware.FreePool(image.Bitmap);
  EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST_F(SimHiiImage, LookupErrorsAndPoolFailure) {
  GifShape good;
  EFI_HII_HANDLE handle = Register(ImagePackage({JpegBlock(MakeGif(good))}));
  // A list with nothing but an END package: 4 bytes long, with the type in the last byte.
  EFI_HII_HANDLE noImages = Register({0x04, 0x00, 0x00, EFI_HII_PACKAGE_END});
  int unrelated = 0;
  EFI_IMAGE_INPUT image{};
  EXPECT_EQ(GetImage(handle, 2, image), EFI_NOT_FOUND);
  // The address of a local variable serves as a handle the database did not give out. Handles have
  // to be looked up, not followed as pointers.
  EXPECT_EQ(GetImage(&unrelated, 1, image), EFI_NOT_FOUND);
  EXPECT_EQ(GetImage(nullptr, 1, image), EFI_NOT_FOUND);
  EXPECT_EQ(GetImage(noImages, 1, image), EFI_NOT_FOUND);
  EFI_HII_IMAGE_PROTOCOL* hii = database.Protocol();
  EXPECT_EQ(hii->GetImage(hii, handle, 1, nullptr), EFI_INVALID_PARAMETER);

  // Each fault is used up by the call after it: the first lets the lookup and decoding start and
  // fails the bitmap's allocation, the second fails GetImage itself.
  firmware.InjectFault("AllocatePool", EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(GetImage(handle, 1, image), EFI_OUT_OF_RESOURCES);
  firmware.InjectFault("GetImage", EFI_DEVICE_ERROR);
  EXPECT_EQ(GetImage(handle, 1, image), EFI_DEVICE_ERROR);
  EXPECT_EQ(firmware.OutstandingAllocations(), 0u);

  ASSERT_TRUE(database.RemovePackageList(handle));
  // A handle is no longer known once its list is removed, and using it gives the same status as a
  // foreign one.
  EXPECT_EQ(GetImage(handle, 1, image), EFI_NOT_FOUND);
}

// ---- Image display ----------------------------------------------------------------

class SimImageDisplay : public ::testing::Test {
 protected:
  // Takes the array by value, so the bytes passed to AddPackages are gone when Add returns.
  // Whatever the database needs later must have been copied by then.
  EFI_STATUS Add(ImageDisplay& display, std::vector<uint8_t> array, EFI_HII_HANDLE& handle) {
    IMAGE_DISPLAY_PROTOCOL* protocol = display.Protocol();
    return protocol->AddPackages(protocol, &gSplashLogoPackageListGuid, array.data(), &handle);
  }

  Firmware firmware;
  HiiDatabase database{firmware};
};

TEST_F(SimImageDisplay, AddPackagesRefusesMalformedArrays) {
  GifShape good;
  const std::vector<uint8_t> image = ImagePackage({JpegBlock(MakeGif(good))});
  const std::vector<uint8_t> end{0x04, 0x00, 0x00, EFI_HII_PACKAGE_END};
  // Returns a copy with one byte replaced, so the valid package can be reused for all cases. at()
  // throws if the position does not exist, instead of writing past the end.
  auto with = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes.at(at) = value;
    return bytes;
  };
  auto concat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<uint8_t> jpegTooLong = JpegBlock(MakeGif(good));
  // The low byte of the payload size. The case that uses it leaves out the END block, because that
  // byte would otherwise supply the missing one and the block would not run past the package.
  jpegTooLong[1] += 1;  // payload size one beyond the block

  struct Case {
    const char* name;
    std::vector<uint8_t> array;
    EFI_STATUS status;
  };
  // The patched bytes are low or middle bytes of little-endian fields: 0x70 at byte 5 turns the
  // image offset 12 into 0x700C, 0x70 at byte 9 makes the palette offset 0x7000, and 4 at byte 4
  // points into the 12-byte header. An array with total length 4 has no packages and is valid.
  const std::vector<Case> cases = {
      {"image package", PackageArray(image), EFI_SUCCESS},
      {"image package and END", PackageArray(concat(image, end)), EFI_SUCCESS},
      {"no packages", {4, 0, 0, 0}, EFI_SUCCESS},
      {"total below 4", {3, 0, 0, 0}, EFI_INVALID_PARAMETER},
      {"total 0", {0, 0, 0, 0}, EFI_INVALID_PARAMETER},
      {"torn package header", {6, 0, 0, 0, 4, 0}, EFI_INVALID_PARAMETER},
      {"package length 0", PackageArray({0, 0, 0, 0x06}), EFI_INVALID_PARAMETER},
      {"package longer than the array", PackageArray(with(image, 0, image[0] + 1)),
       EFI_INVALID_PARAMETER},
      {"bytes after the last package", PackageArray(concat(image, {0})), EFI_INVALID_PARAMETER},
      {"package after END", PackageArray(concat(end, image)), EFI_INVALID_PARAMETER},
      {"image info offset outside", PackageArray(with(image, 5, 0x70)), EFI_INVALID_PARAMETER},
      {"image info offset inside the header", PackageArray(with(image, 4, 4)),
       EFI_INVALID_PARAMETER},
      {"no END block", PackageArray(ImagePackage({JpegBlock(MakeGif(good))}, false)),
       EFI_INVALID_PARAMETER},
      {"block runs past the package", PackageArray(ImagePackage({jpegTooLong}, false)),
       EFI_INVALID_PARAMETER},
      {"unknown block type", PackageArray(ImagePackage({{0x7E}})), EFI_INVALID_PARAMETER},
      {"palette offset outside", PackageArray(with(image, 9, 0x70)), EFI_INVALID_PARAMETER},
      {"lying 4 GiB total", {0xFF, 0xFF, 0xFF, 0xFF}, EFI_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageDisplay display(firmware, database, nullptr);
    // The database is shared by all cases, so the count is compared with its value before the
    // call. A refused array must not leave a list behind.
    const size_t listsBefore = database.PackageListCount();
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(Add(display, c.array, handle), c.status);
    EXPECT_EQ(database.PackageListCount(), listsBefore + (c.status == EFI_SUCCESS ? 1 : 0));
    // A malformed array is an ordinary refusal and must not be recorded as an error by the
    // firmware.
    EXPECT_TRUE(firmware.Errors().empty());
    EXPECT_EQ(handle != nullptr, c.status == EFI_SUCCESS);
    if (handle != nullptr) {
      // What the database keeps stops before the list's END package.
      const bool endsInEnd = c.array.size() >= 8 && c.array.back() == EFI_HII_PACKAGE_END;
      ASSERT_NE(database.Packages(handle), nullptr);
      // The 4-byte length prefix is dropped and so is the 4-byte END package, if there is one. The
      // empty array of 4 bytes therefore leaves 0 bytes.
      EXPECT_EQ(database.Packages(handle)->size(), c.array.size() - (endsInEnd ? 8 : 4));
      // One package list per GUID (and driver handle): make room for the next.
      ASSERT_EQ(display.Protocol()->RemovePackages(display.Protocol(), handle), EFI_SUCCESS);
    }
  }
}

TEST_F(SimImageDisplay, AddPackagesKeepsItsOwnCopyAndRefusesNullArguments) {
  ImageDisplay display(firmware, database, nullptr);
  IMAGE_DISPLAY_PROTOCOL* protocol = display.Protocol();
  GifShape good;
  std::vector<uint8_t> array = PackageArray(ImagePackage({JpegBlock(MakeGif(good))}));
  EFI_HII_HANDLE handle = nullptr;
  EXPECT_EQ(protocol->AddPackages(protocol, nullptr, array.data(), &handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->AddPackages(protocol, &gSplashLogoPackageListGuid, nullptr, &handle),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->AddPackages(protocol, &gSplashLogoPackageListGuid, array.data(), nullptr),
            EFI_INVALID_PARAMETER);
  ASSERT_EQ(Add(display, array, handle), EFI_SUCCESS);  // Add passes a copy that dies at once
  EFI_IMAGE_INPUT image{};
  ASSERT_EQ(database.GetImage(handle, 1, &image), EFI_SUCCESS);
  firmware.FreePool(image.Bitmap);
  // The three calls refused for null arguments are logged as well, which makes four with the
  // successful one.
  ASSERT_EQ(display.AddLog().size(), 4u);
  EXPECT_EQ(display.AddLog().back().totalLength, array.size());
  EXPECT_EQ(protocol->RemovePackages(protocol, handle), EFI_SUCCESS);
  // The handle was given back by the call before, so the second removal finds nothing.
  EXPECT_EQ(protocol->RemovePackages(protocol, handle), EFI_NOT_FOUND);
}

TEST_F(SimImageDisplay, DrawImageIdClipsToTheScreenInBothLayouts) {
  constexpr uint32_t kWidth = 40, kHeight = 30;
  constexpr uint32_t kMarker = 0xA5123456;
  GifShape shape;
  shape.width = 10;
  shape.height = 8;
  shape.colours = 7;
  const std::vector<uint8_t> array = PackageArray(ImagePackage({JpegBlock(MakeGif(shape))}));
  struct Position {
    UINTN x, y;
  };
  // Equals -5 as an unsigned number. Adding an image column of 5 wraps to 0, so clipping that adds
  // first would draw on the left edge; the whole image must be treated as off screen instead.
  const UINTN wrapped = ~UINTN{0} - 4;  // what (HRes - Width) / 2 gives when the image is wider
  for (auto format : {PixelBlueGreenRedReserved8BitPerColor, PixelRedGreenBlueReserved8BitPerColor}) {
    // For a 10 x 8 image on 40 x 30 pixels, (35, 26) leaves 5 columns and 4 rows visible, (39, 29)
    // a single pixel, and (40, 0) and (0, 30) none. 2^32 would become 0 if cut to 32 bits.
    for (Position at : {Position{0, 0}, Position{15, 11}, Position{35, 26}, Position{39, 29},
                        Position{40, 0}, Position{0, 30}, Position{wrapped, 5}, Position{5, wrapped},
                        Position{UINTN{1} << 32, 0}}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " at " << at.x << "," << at.y);
      GopDevice gop(firmware, kWidth, kHeight, format, 48);
      gop.Fill(kMarker);
      ImageDisplay display(firmware, database, &gop);
      EFI_HII_HANDLE handle = nullptr;
      ASSERT_EQ(Add(display, array, handle), EFI_SUCCESS);
      IMAGE_DISPLAY_PROTOCOL* protocol = display.Protocol();
      // Drawing succeeds even when no pixel of the image lands on the screen.
      ASSERT_EQ(protocol->DrawImageId(protocol, handle, 1, 9, at.x, at.y), EFI_SUCCESS);
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          // The order matters: x - at.x is evaluated once x >= at.x is known, so the subtraction
          // can't wrap. Both are unsigned.
          const bool inside = x >= at.x && x - at.x < 10 && y >= at.y && y - at.y < 8;
          uint8_t r, g, b;
          gop.RgbAt(x, y, r, g, b);
          if (inside) {
            const GifColorType c = Colour(IndexAt(shape, static_cast<int>(x - at.x),
                                                  static_cast<int>(y - at.y)));
            ASSERT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{c.Red, c.Green, c.Blue}))
                << x << "," << y;
            // The reserved byte keeps the marker's 0xA5 even where the image is drawn.
            ASSERT_EQ(gop.RawPixel(x, y) >> 24, kMarker >> 24);
          } else {
            ASSERT_EQ(gop.RawPixel(x, y), kMarker) << x << "," << y;
          }
        }
      }
      EXPECT_TRUE(gop.GuardsIntact());
      ASSERT_EQ(display.DrawLog().size(), 1u);
      // The flags are logged as passed, and x as the unclipped position.
      EXPECT_EQ(display.DrawLog()[0].flags, 9u);
      EXPECT_EQ(display.DrawLog()[0].x, at.x);
      EXPECT_EQ(firmware.OutstandingAllocations(), 0u);  // the decoded bitmap went back
      ASSERT_EQ(protocol->RemovePackages(protocol, handle), EFI_SUCCESS);  // one list per GUID
    }
  }
}

TEST_F(SimImageDisplay, DrawImageIdErrors) {
  GifShape shape;
  const std::vector<uint8_t> array = PackageArray(ImagePackage({JpegBlock(MakeGif(shape))}));
  ImageDisplay noScreen(firmware, database, nullptr);
  EFI_HII_HANDLE handle = nullptr;
  ASSERT_EQ(Add(noScreen, array, handle), EFI_SUCCESS);
  IMAGE_DISPLAY_PROTOCOL* protocol = noScreen.Protocol();
  // The handle and image are valid here; the missing screen alone causes the refusal.
  EXPECT_EQ(protocol->DrawImageId(protocol, handle, 1, 9, 0, 0), EFI_UNSUPPORTED);

  GopDevice gop(firmware, 16, 16);
  ImageDisplay display(firmware, database, &gop);
  protocol = display.Protocol();
  // The list was added through the other display. Both use the same database, so the handle is
  // known here and it is the id 2 that is not found.
  EXPECT_EQ(protocol->DrawImageId(protocol, handle, 2, 9, 0, 0), EFI_NOT_FOUND);
  firmware.InjectFault("DrawImageId", EFI_DEVICE_ERROR);
  EXPECT_EQ(protocol->DrawImageId(protocol, handle, 1, 9, 0, 0), EFI_DEVICE_ERROR);
  // A call that fails by an injected fault still gets its entry, with the status it returned.
  EXPECT_EQ(display.DrawLog().back().status, EFI_DEVICE_ERROR);
  EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

}  // namespace
}  // namespace splash::sim
