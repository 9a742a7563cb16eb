// Text drawing as the firmware sees it: where messages and the prompt land
// in the frame buffer or on the text console, which pixels they paint, and
// what they leave alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/DrawingSupport.h"
#include "support/TestSupport.h"

namespace splash::test {
namespace {

constexpr uint32_t kMarker = 0xAB123456;  // a colour no grey can take, byte 3 set
constexpr uint32_t kErased = 0xAB000000;  // black with the marker's byte 3

// Gives a machine that has started and shown its splash. It uses EXPECT because the ASSERT macros
// return without a value and do not compile in a function that returns one. A failure here is
// reported, but the calling test goes on.
std::unique_ptr<Machine> Splashed(Machine::Config config) {
  auto machine = std::make_unique<Machine>(std::move(config));
  EXPECT_STATUS(EFI_SUCCESS, machine->Start());
  EXPECT_STATUS(EFI_SUCCESS, machine->ShowSplash());
  return machine;
}

// Sets only the screen size. The height matters most to the tests below: 768 rows lead to the text
// console, 1080 and more to the fonts.
Machine::Config Screen(uint32_t width, uint32_t height) {
  Machine::Config config;
  config.width = width;
  config.height = height;
  return config;
}

// ---- Font path: positions ---------------------------------------------------

struct FontPosition {
  const char* name;
  uint32_t width, height;
  // Half of what the measured text leaves free, rounded down: (1920 - 405) / 2 = 757 and (2560 -
  // 562) / 2 = 999.
  uint32_t x, y;
  uint32_t inkTop, inkBottom;  // prompt ink rows in the cell ('l' ascender, 'p' descender)
  uint32_t measured;
};

void PrintTo(const FontPosition& row, std::ostream* os) { *os << row.name; }

class MessagePositionTest : public ::testing::TestWithParam<FontPosition> {};

TEST_P(MessagePositionTest, PromptTextLandsCentredOnThePromptLine) {
  const FontPosition& row = GetParam();
  auto machine = Splashed(Screen(row.width, row.height));
  // Filled after the splash, so that only what the message paints can count as ink.
  machine->gop()->Fill(0);
  machine->console().ClearLog();
  // Taken after the splash, so the later comparison covers the message alone: drawing text must
  // not allocate pool memory.
  const int allocations = machine->firmware().CallCount("AllocatePool");

  ASSERT_STATUS(EFI_SUCCESS, machine->ShowMessage(kPrompt));
  // The last glyph's ink ends one column short of the measured width.
  EXPECT_EQ(NonBlackBox(*machine),
            (Box{row.x, row.y + row.inkTop, row.x + row.measured - 1, row.y + row.inkBottom + 1}));
  EXPECT_TRUE(machine->console().Log().empty());
  EXPECT_EQ(machine->firmware().CallCount("AllocatePool"), allocations);
  ExpectCleanFirmware(*machine);
}

INSTANTIATE_TEST_SUITE_P(TextDraw, MessagePositionTest,
                         ::testing::Values(FontPosition{"Font0At1080", 1920, 1080, 757, 910, 6,
                                                        29, 405},
                                           FontPosition{"Font1At1440", 2560, 1440, 999, 1207, 9,
                                                        43, 562},
                                           FontPosition{"Font1At2160", 3840, 2160, 1639, 1820, 9,
                                                        43, 562}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Text console: positions ------------------------------------------------

struct ConsolePosition {
  const char* name;
  size_t length;
  // Half of the free columns, rounded down: (80 - 11) / 2 gives 34. Messages of 79 characters or
  // more start at column 0.
  uint32_t column;
  size_t printed;  // characters that reach the console
};

void PrintTo(const ConsolePosition& row, std::ostream* os) { *os << row.name; }

class ConsoleMessageTest : public ::testing::TestWithParam<ConsolePosition> {};

// Neighbouring letters differ and the pattern repeats only after 52, so a shifted, dropped or
// doubled character shows up in the comparison.
std::u16string Letters(size_t length) {
  const std::u16string alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::u16string text;
  for (size_t i = 0; i < length; ++i) text += alphabet[i % alphabet.size()];
  return text;
}

TEST_P(ConsoleMessageTest, MessageIsCentredOnRowTwentyInsideTheLine) {
  const ConsolePosition& row = GetParam();
  Machine::Config config = Screen(1024, 768);
  config.textModes = {{80, 25}};
  auto machine = Splashed(config);
  // Read before the message, to check at the end that the driver put the console's attribute back.
  const int32_t attribute = machine->console().Attribute();
  machine->console().ClearLog();

  const std::u16string message = Letters(row.length);
  ASSERT_STATUS(EFI_SUCCESS, machine->ShowMessage(message));

  sim::TextConsole& console = machine->console();
  auto cursor = console.CallsTo("SetCursorPosition");
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0].args, (std::vector<uint64_t>{row.column, 20}));
  // For an over-long message only the first 79 characters are expected. The tail is cut, not moved
  // to the next row.
  EXPECT_EQ(console.RowText(20).substr(row.column, row.printed), message.substr(0, row.printed));
  for (uint32_t c = row.column; c < row.column + row.printed; ++c) {
    EXPECT_EQ(console.AttrAt(c, 20), 0x0F) << "column " << c;
  }
  // Nothing reached the line's last column, so nothing wrapped.
  EXPECT_EQ(console.CharAt(79, 20), u' ');
  EXPECT_EQ(console.RowText(21), std::u16string(80, u' '));
  EXPECT_EQ(console.ScrollCount(), 0);
  EXPECT_EQ(console.Attribute(), attribute);
  ExpectCleanFirmware(*machine);
}

INSTANTIATE_TEST_SUITE_P(TextDraw, ConsoleMessageTest,
                         ::testing::Values(ConsolePosition{"Forty", 40, 20, 40},
                                           ConsolePosition{"Ten", 10, 35, 10},
                                           ConsolePosition{"Eleven", 11, 34, 11},
                                           ConsolePosition{"FillsAllButLastColumn", 79, 0, 79},
                                           ConsolePosition{"AsLongAsTheLine", 80, 0, 79},
                                           ConsolePosition{"LongerThanTheLine", 200, 0, 79}),
                         [](const auto& info) { return std::string(info.param.name); });

// A console that cannot report its current mode is taken as 80 x 25, so a
// long message is still cut instead of wrapping and scrolling the screen.
TEST(TextDraw, ConsoleWithoutModeSizeIsTakenAsEightyByTwentyFive) {
  // The same size and long message as in the cases above, but the mode query fails. The result
  // must match LongerThanTheLine: column 0, row 20, 79 characters.
  Machine::Config config = Screen(1024, 768);
  config.textModes = {{80, 25, /*queryFails=*/true, false}};
  auto machine = Splashed(config);
  machine->console().ClearLog();
  const std::u16string message = Letters(200);
  ASSERT_STATUS(EFI_SUCCESS, machine->ShowMessage(message));
  EXPECT_EQ(machine->console().CallsTo("SetCursorPosition").at(0).args,
            (std::vector<uint64_t>{0, 20}));
  EXPECT_EQ(machine->console().RowText(20).substr(0, 79), message.substr(0, 79));
  EXPECT_EQ(machine->console().ScrollCount(), 0);
}

// ---- Font path: the pen walk -----------------------------------------------

struct WrapCase {
  const char* name;
  uint32_t width, height;
  // Fixed per height, because narrowing the screen to force the wrap does not move the line.
  uint32_t y;      // the prompt line
  Box firstCell;   // ink in the first cell, relative to the line's top
};

void PrintTo(const WrapCase& row, std::ostream* os) { *os << row.name; }

class WrapTest : public ::testing::TestWithParam<WrapCase> {};

// Ten Ws and a full stop: the message is wider than the screen, so it starts
// at X = 0, and the tenth W brings the pen to 10 advances.
TEST_P(WrapTest, PenGoesBackToTheLeftEdgeOnceItReachesTheWidth) {
  const WrapCase& row = GetParam();
  auto machine = Splashed(Screen(row.width, row.height));
  machine->gop()->Fill(0);
  ASSERT_STATUS(EFI_SUCCESS, machine->ShowMessage(u"WWWWWWWWWW."));
  // The font follows the height: from 1440 rows on, cells are 34 x 45, below that 23 x 30. A W
  // advances one pixel more than its cell, so ten of them take 240 or 350 pixels.
  const uint32_t cellWidth = row.height >= 1440 ? 34 : 23;
  const uint32_t cellHeight = row.height >= 1440 ? 45 : 30;
  // Looks only at the first cell, so the other nine Ws do not matter. Cells are opaque, so a full
  // stop that wraps onto the W wipes it: at width 240 only a dot of 3 x 3 pixels is left at rows
  // 21 to 23, while at 241 the W keeps its full 23 columns.
  Box ink = NonBlackBox(*machine, 0, row.y, cellWidth, row.y + cellHeight);
  EXPECT_EQ(ink, (Box{row.firstCell.x0, row.y + row.firstCell.y0, row.firstCell.x1,
                      row.y + row.firstCell.y1}));
  ExpectCleanFirmware(*machine);
}

INSTANTIATE_TEST_SUITE_P(
    TextDraw, WrapTest,
    ::testing::Values(
        // Ten advances of 24 equal the width: the full stop lands on the first W.
        WrapCase{"Font0Exact", 240, 1080, 910, {0, 21, 3, 24}},
        // One pixel wider: the full stop goes at X = 240 and the first W stays.
        WrapCase{"Font0OnePixelWider", 241, 1080, 910, {0, 7, 23, 24}},
        WrapCase{"Font1Exact", 350, 1440, 1207, {0, 32, 4, 36}},
        WrapCase{"Font1OnePixelWider", 351, 1440, 1207, {0, 10, 34, 36}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CellsCase {
  const char* name;
  uint32_t width, height;
  uint32_t x, y;
  // The advance is one more than the cell width, and that one pixel is the column the test expects
  // to stay untouched.
  uint32_t cellWidth, cellHeight, wAdvance;
};

void PrintTo(const CellsCase& row, std::ostream* os) { *os << row.name; }

class OpaqueCellsTest : public ::testing::TestWithParam<CellsCase> {};

// "WA": the W's cell, one column left alone, then the A's cell; every pixel
// of both cells painted, byte 3 kept.
TEST_P(OpaqueCellsTest, CellsArePaintedWholeAndTheColumnAfterAWIsLeftAlone) {
  const CellsCase& row = GetParam();
  auto machine = Splashed(Screen(row.width, row.height));
  sim::GopDevice& gop = *machine->gop();
  // The marker is a colour the text cannot produce, so even a pixel painted black counts as
  // painted.
  gop.Fill(kMarker);
  ASSERT_STATUS(EFI_SUCCESS, machine->ShowMessage(u"WA"));

  // For Font0 the text starts at 939, the W's cell covers 939 to 961, the gap is 962 and the A
  // starts at 963.
  const uint32_t gap = row.x + row.cellWidth;
  ASSERT_EQ(gap + 1, row.x + row.wAdvance);
  Region painted = PixelsWhere(*machine, [](uint32_t raw) { return raw != kMarker; });
  // The A is measured as 17 pixels but paints its whole 23-pixel cell. The box therefore ends at
  // 939 + 24 + 23 = 986, not at the measured end of 980.
  EXPECT_EQ(painted.box, (Box{row.x, row.y, row.x + row.wAdvance + row.cellWidth,
                              row.y + row.cellHeight}));
  // The box alone would not reveal holes. For Font0 it spans 47 x 30 = 1410 pixels and 2 x 23 x 30
  // = 1380 are painted, which leaves exactly the 30 pixels of the gap column.
  EXPECT_EQ(painted.count, size_t{2} * row.cellWidth * row.cellHeight);
  for (uint32_t y = row.y; y < row.y + row.cellHeight; ++y) {
    ASSERT_EQ(RawAt(gop, gap, y), kMarker) << "row " << y;
  }
  EXPECT_EQ(PixelsWhere(*machine, [](uint32_t raw) { return raw >> 24 != 0xAB; }).count, 0u);
  ExpectCleanFirmware(*machine);
}

INSTANTIATE_TEST_SUITE_P(
    TextDraw, OpaqueCellsTest,
    // "WA" measures 24 + 17 (font 0) and 35 + 25 (font 1).
    ::testing::Values(CellsCase{"Font0", 1920, 1080, (1920 - 41) / 2, 910, 23, 30, 24},
                      CellsCase{"Font1", 2560, 1440, (2560 - 60) / 2, 1207, 34, 45, 35}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The prompt: painted block and its erasure ------------------------------

struct BlockCase {
  const char* name;
  uint32_t width, height;
  uint32_t x, y;  // the prompt position with a 25-row console
  // Wider than the measured text, 420 against 405 in Font0, because the last cell is painted to
  // its full width and not just to its advance.
  uint32_t blockWidth, blockHeight;
};

void PrintTo(const BlockCase& row, std::ostream* os) { *os << row.name; }

class PromptBlockTest : public ::testing::TestWithParam<BlockCase> {};

// The prompt is drawn by one event and erased by another, so the erasure has to find the same
// block again. Too small a block would leave text behind, too large a one would destroy pixels
// around it.
TEST_P(PromptBlockTest, PromptPaintsItsBlockAndReadyToBootBlackensExactlyThat) {
  const BlockCase& row = GetParam();
  Machine::Config config = Screen(row.width, row.height);
  config.config = MorvexConfig(1, 0);
  auto machine = Splashed(config);
  // After the splash, every pixel gets the marker, so the prompt's black background can be told
  // from what was never touched.
  machine->gop()->Fill(kMarker);
  const Box block{row.x, row.y, row.x + row.blockWidth, row.y + row.blockHeight};
  const size_t area = size_t{row.blockWidth} * row.blockHeight;

  machine->SignalPromptGroup();
  Region painted = PixelsWhere(*machine, [](uint32_t raw) { return raw != kMarker; });
  EXPECT_EQ(painted.box, block);
  // A count equal to the box's area means that the block has no gaps.
  EXPECT_EQ(painted.count, area);
  EXPECT_EQ(PixelsWhere(*machine, [](uint32_t raw) { return raw >> 24 != 0xAB; }).count, 0u);

  machine->SignalReadyToBoot();
  // Erased pixels are black but keep the marker's byte 3, so plain zero would not match here.
  Region erased = PixelsWhere(*machine, [](uint32_t raw) { return raw == kErased; });
  EXPECT_EQ(erased.box, block);
  EXPECT_EQ(erased.count, area);
  // Each pixel must be either untouched or erased. This catches remains of the text inside the
  // block and stray writes outside it.
  EXPECT_EQ(PixelsWhere(*machine, [](uint32_t raw) { return raw != kMarker && raw != kErased; })
                .count,
            0u);
  ExpectCleanFirmware(*machine);
}

INSTANTIATE_TEST_SUITE_P(
    TextDraw, PromptBlockTest,
    ::testing::Values(BlockCase{"Font0", 1920, 1080, 757, 606, 420, 30},
                      BlockCase{"Font1", 2560, 1440, 999, 732, 585, 45}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Empty strings ------------------------------------------------------------

TEST(TextDraw, EmptyMessageWritesNothingOnTheFontPath) {
  auto machine = Splashed(Screen(1920, 1080));
  // On a black screen an opaque black cell would go unnoticed; on the marker it would change the
  // snapshot.
  machine->gop()->Fill(kMarker);
  const std::vector<uint32_t> before = Snapshot(*machine);
  machine->console().ClearLog();
  ASSERT_STATUS(EFI_SUCCESS, machine->ShowMessage(u""));
  EXPECT_TRUE(Snapshot(*machine) == before);
  EXPECT_TRUE(machine->console().Log().empty());
}

// Unlike the font path, the console path goes through its full sequence of calls for an empty
// message and prints an empty string.
TEST(TextDraw, EmptyMessageOnTheTextConsoleStillSetsAttributeAndCursor) {
  Machine::Config config = Screen(1024, 768);
  config.textModes = {{80, 25}};
  auto machine = Splashed(config);
  const int32_t attribute = machine->console().Attribute();
  machine->console().ClearLog();
  ASSERT_STATUS(EFI_SUCCESS, machine->ShowMessage(u""));

  // The order matters: the first SetAttribute applies to the text, the last one restores what the
  // console had before.
  EXPECT_EQ(ConsoleMembers(*machine),
            (std::vector<std::string>{"SetAttribute", "SetCursorPosition", "OutputString",
                                      "SetAttribute"}));
  auto attributes = machine->console().CallsTo("SetAttribute");
  EXPECT_EQ(attributes.at(0).args.at(0), 0x0Fu);
  EXPECT_EQ(attributes.at(1).args.at(0), static_cast<uint64_t>(attribute));
  // With nothing to centre, the cursor goes to the middle of the line, column 80 / 2 = 40.
  EXPECT_EQ(machine->console().CallsTo("SetCursorPosition").at(0).args,
            (std::vector<uint64_t>{40, 20}));
  EXPECT_EQ(machine->console().CallsTo("OutputString").at(0).text, u"");
}

// ---- Text console: the erase keeps the attribute -----------------------------

TEST(TextDraw, ErasingOnTheTextConsoleRestoresTheAttributeItFound) {
  Machine::Config config = Screen(1024, 768);
  config.textModes = {{80, 25}};
  config.config = MorvexConfig(1, 0);
  auto machine = Splashed(config);
  sim::TextConsole& console = machine->console();
  {
    sim::Firmware::Scope scope(machine->firmware());
    // Set after the splash and different from both 0x0F and 0x00, the attributes used for drawing
    // and erasing. Finding 0x1E at the end therefore proves a restore and not a leftover.
    console.Protocol()->SetAttribute(console.Protocol(), 0x1E);
  }
  machine->SignalPromptGroup();
  machine->SignalReadyToBoot();

  EXPECT_EQ(console.Attribute(), 0x1E);
  auto output = console.CallsTo("OutputString");
  ASSERT_EQ(output.size(), 2u);
  EXPECT_EQ(output[0].attribute, 0x0F);
  // Attribute 0x00 is black on black: the erase prints the same text again, invisibly. That is why
  // the row still reads as the prompt below and only its attributes change.
  EXPECT_EQ(output[1].attribute, 0x00);
  EXPECT_EQ(output[1].text, kPrompt);
  // Inside the mode: column 39 of the last row, the text ending before the
  // line's last column.
  EXPECT_EQ(console.RowText(24).substr(39, 40), kPrompt);
  for (uint32_t c = 39; c < 79; ++c) EXPECT_EQ(console.AttrAt(c, 24), 0x00) << c;
  EXPECT_EQ(console.ScrollCount(), 0);
  ExpectCleanFirmware(*machine);
}

// ---- Characters outside 0x20..0x7F -----------------------------------------

struct ForeignCase {
  const char* name;
  std::u16string text;
  // One space for each foreign character, so both strings have the same length. Four control
  // characters in a row become four spaces.
  std::u16string asSpaces;
};

void PrintTo(const ForeignCase& row, std::ostream* os) { *os << row.name; }

class ForeignCharactersTest : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignCharactersTest, MeasureAndDrawAsSpacesOnTheFontPath) {
  const ForeignCase& row = GetParam();
  auto hostile = Splashed(Screen(1920, 1080));
  // A second machine draws the plain version, so the two whole frame buffers can be compared
  // without knowing any glyph.
  auto plain = Splashed(Screen(1920, 1080));
  ASSERT_STATUS(EFI_SUCCESS, hostile->ShowMessage(row.text));
  ASSERT_STATUS(EFI_SUCCESS, plain->ShowMessage(row.asSpaces));
  EXPECT_TRUE(Snapshot(*hostile) == Snapshot(*plain));
  // Two messages that drew nothing would also give equal snapshots, so ink is required from row
  // 900 down. The message line at this size is row 910.
  EXPECT_NE(NonBlackBox(*hostile, 0, 900), Box{});
  ExpectCleanFirmware(*hostile);
}

INSTANTIATE_TEST_SUITE_P(
    TextDraw, ForeignCharactersTest,
    ::testing::Values(ForeignCase{"Latin1", u"A\u00E9B", u"A B"},
                      ForeignCase{"ControlCharacters", u"x\n\r\b\ty", u"x    y"},
                      ForeignCase{"NonCharacter", u"x\uFFFFy", u"x y"},
                      ForeignCase{"Surrogate", u"x\xD800y", u"x y"},
                      ForeignCase{"Delete", u"x\x7Fy", u"x y"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextDraw, ForeignCharactersReachTheConsoleAsSpaces) {
  Machine::Config config = Screen(1024, 768);
  config.textModes = {{80, 25}};
  auto machine = Splashed(config);
  machine->console().ClearLog();
  // The literal is split after the 7F escape because the f that follows is a hexadecimal digit and
  // would be read as part of it.
  ASSERT_STATUS(EFI_SUCCESS, machine->ShowMessage(u"a\nb\rc\bd\u00E9e\x7F" u"f\uFFFF"));

  std::u16string printed;
  // The pieces are joined, so the test does not depend on how many calls the driver uses to print
  // the message.
  for (const auto& call : machine->console().CallsTo("OutputString")) printed += call.text;
  EXPECT_EQ(printed, u"a b c d e f ");
  // Twelve characters: column (640 - 96) / 2 / 8.
  EXPECT_EQ(machine->console().RowText(20).substr(34, 12), u"a b c d e f ");
  // A line feed that reached the console would move the cursor off row 20 instead of printing a
  // space.
  EXPECT_EQ(machine->console().ScrollCount(), 0);
}

}  // namespace
}  // namespace splash::test
