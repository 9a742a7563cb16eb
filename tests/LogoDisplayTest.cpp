// Logo display: which image is drawn where, where the prompt will go, and the
// failure paths of ShowSplash.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace splash::test {
namespace {

struct WidthCase {
  uint32_t width;
  EFI_IMAGE_ID id;
  uint16_t imageWidth;
  uint16_t imageHeight;
};

void PrintTo(const WidthCase& row, std::ostream* os) { *os << row.width; }

class ImageChoiceTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ImageChoiceTest, BuiltInImageFollowsTheWidthAndIsCentredAt382Thousandths) {
  const WidthCase& row = GetParam();
  Machine::Config config;
  config.width = row.width;
  config.height = 1200;
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());

  ASSERT_EQ(machine.display().DrawLog().size(), 1u);
  const auto& draw = machine.display().DrawLog()[0];
  EXPECT_EQ(draw.id, row.id);
  EXPECT_EQ(draw.flags, 9u);
  EXPECT_EQ(draw.x, (row.width - row.imageWidth) / 2);
  EXPECT_EQ(draw.y, 1200u * 382 / 1000 - row.imageHeight / 2);

  // The image the driver keeps is the one on the screen, pixel for pixel.
  EFI_IMAGE_INPUT* image = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, machine.GetLogoImage(&image));
  ASSERT_EQ(image->Width, row.imageWidth);
  ASSERT_EQ(image->Height, row.imageHeight);
  sim::GopDevice* gop = machine.gop();
  for (uint32_t y = 0; y < image->Height; y += 7) {
    for (uint32_t x = 0; x < image->Width; x += 5) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& expected = image->Bitmap[y * image->Width + x];
      uint8_t r, g, b;
      gop->RgbAt(draw.x + x, draw.y + y, r, g, b);
      ASSERT_EQ(r, expected.Red) << x << "," << y;
      ASSERT_EQ(g, expected.Green) << x << "," << y;
      ASSERT_EQ(b, expected.Blue) << x << "," << y;
    }
  }
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(LogoDisplay, ImageChoiceTest,
                         ::testing::Values(WidthCase{1024, 1, 546, 182},
                                           WidthCase{1599, 1, 546, 182},
                                           WidthCase{1600, 2, 640, 213},
                                           WidthCase{1919, 2, 640, 213},
                                           WidthCase{1920, 3, 768, 256},
                                           WidthCase{2559, 3, 768, 256},
                                           WidthCase{2560, 4, 1024, 341},
                                           WidthCase{3839, 4, 1024, 341},
                                           WidthCase{3840, 5, 1536, 512},
                                           WidthCase{5120, 5, 1536, 512}),
                         [](const auto& info) { return std::to_string(info.param.width); });

// Custom images of chosen sizes on 1920 x 1080, located in the frame buffer.
struct PlacementCase {
  const char* name;
  uint16_t width, height;
  Box expected;
};

void PrintTo(const PlacementCase& row, std::ostream* os) { *os << row.name; }

const PlacementCase kPlacements[] = {
    {"Fits", 800, 300, {560, 262, 1360, 562}},
    {"OddWidth", 801, 300, {559, 262, 1360, 562}},
    // Wider than the screen: placed at X = 0 and clipped at the right edge.
    {"TooWide", 2000, 100, {0, 362, 1920, 462}},
    // Half its height exceeds 412: placed at Y = 0, clipped at the bottom.
    {"TooTall", 100, 1200, {910, 0, 1010, 1080}},
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, ImageLandsWhereTheArithmeticPutsIt) {
  const PlacementCase& row = GetParam();
  Machine::Config config;
  config.logoPackage = CustomPackage({{row.width, row.height, 0xC0, 0x40, 0x20}});
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  EXPECT_EQ(NonBlackBox(machine), row.expected);
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(LogoDisplay, PlacementTest, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

// The prompt position is seen where the prompt is drawn: its ink on the font
// path, the cursor on the text console.
TEST(LogoDisplay, PromptPositionOnTheFontPath) {
  struct Case {
    uint32_t rows;
    uint32_t top;
  };
  for (Case c : {Case{25, 606}, Case{31, 663}}) {
    Machine::Config config;
    config.textModes = {{80, 25}, {80, 50}, {100, c.rows}};
    config.textMode = c.rows == 25 ? 0 : 2;
    config.config = MorvexConfig(1, 0);
    Machine machine(config);
    ASSERT_STATUS(EFI_SUCCESS, machine.Start());
    ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
    Box logo = NonBlackBox(machine);
    machine.SignalPromptGroup();
    // The prompt's ink: "T" starts in the first column of its cell, the "l"
    // ascender reaches row 6, the "p" descenders row 29, and the last glyph
    // ends one column short of the measured 405 pixels.
    Box prompt = NonBlackBox(machine, 0, logo.y1);
    EXPECT_EQ(prompt, (Box{757, c.top + 6, 757 + 404, c.top + 30})) << c.rows << " rows";
  }
}

TEST(LogoDisplay, PromptPositionOnTheTextConsoleIsClampedIntoTheMode) {
  struct Case {
    uint32_t width, height;
    std::vector<sim::TextConsole::Mode> modes;
    int32_t mode;
    int32_t column, row;
  };
  const Case cases[] = {
      // 800 x 600 in 80 x 50: X = 240, Y = min(210 + 25 * 19, 581) = 581.
      {800, 600, {{80, 25}, {80, 50}}, 1, 30, 30},
      // 1024 x 768 in 80 x 25: X = 352, Y = 496 would be column 44, row 26;
      // kept inside the mode it ends before the last column of the last row.
      {1024, 768, {{80, 25}}, 0, 39, 24},
  };
  for (const Case& c : cases) {
    Machine::Config config;
    config.width = c.width;
    config.height = c.height;
    config.textModes = c.modes;
    config.textMode = c.mode;
    config.config = MorvexConfig(1, 0);
    Machine machine(config);
    ASSERT_STATUS(EFI_SUCCESS, machine.Start());
    ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
    machine.console().ClearLog();
    machine.SignalPromptGroup();
    auto cursor = machine.console().CallsTo("SetCursorPosition");
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(cursor[0].args.at(0), static_cast<uint64_t>(c.column)) << c.width;
    EXPECT_EQ(cursor[0].args.at(1), static_cast<uint64_t>(c.row)) << c.width;
    EXPECT_EQ(machine.console().ScrollCount(), 0);
    EXPECT_EQ(machine.console().RowText(c.row).substr(c.column, 40),
              u"To interrupt normal startup, press Enter");
  }
}

TEST(LogoDisplay, SecondShowSplashIsRefusedAndChangesNothing) {
  Machine::Config config;
  config.textModes = {{80, 25}, {80, 50}};
  config.textMode = 1;
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  machine.console().ClearLog();
  EXPECT_STATUS(EFI_UNSUPPORTED, machine.ShowSplash());
  EXPECT_EQ(machine.display().DrawLog().size(), 1u);
  EXPECT_TRUE(machine.console().Log().empty());
  // The console mode captured by the first call is what PrepareConsole restores.
  ASSERT_STATUS(EFI_SUCCESS, machine.PrepareConsole());
  auto setMode = machine.console().CallsTo("SetMode");
  ASSERT_EQ(setMode.size(), 1u);
  EXPECT_EQ(setMode[0].args.at(0), 1u);
}

TEST(LogoDisplay, EmptyStoredVariableLeavesNoPackageAndNoLogo) {
  Machine::Config config;
  config.logoPackage = std::vector<uint8_t>{};
  config.config = MorvexConfig(1, 0);
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  EXPECT_TRUE(machine.display().AddLog().empty());
  EXPECT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  EXPECT_TRUE(machine.display().DrawLog().empty());
  EFI_IMAGE_INPUT* image = nullptr;
  EXPECT_STATUS(EFI_UNSUPPORTED, machine.GetLogoImage(&image));
  // The prompt position was fixed all the same.
  machine.SignalPromptGroup();
  EXPECT_EQ(NonBlackBox(machine).x0, 757u);
}

struct DisplayFailure {
  const char* name;
  const char* service;
  int skip;
  EFI_STATUS expected;
  EFI_STATUS logoImage;  // what GetLogoImage answers afterwards
};

void PrintTo(const DisplayFailure& row, std::ostream* os) { *os << row.name; }

const DisplayFailure kDisplayFailures[] = {
    // The first pool call of ShowSplash is the font raster, the second the
    // image record.
    {"NoPoolForImageRecord", "AllocatePool", 1, EFI_OUT_OF_RESOURCES, EFI_NOT_FOUND},
    {"GetImageFails", "GetImage", 0, EFI_DEVICE_ERROR, EFI_NOT_FOUND},
    {"DrawImageIdFails", "DrawImageId", 0, EFI_DEVICE_ERROR, EFI_SUCCESS},
};

class DisplayFailureTest : public ::testing::TestWithParam<DisplayFailure> {};

TEST_P(DisplayFailureTest, ReturnsTheStatusWithThePromptPositionFixed) {
  const DisplayFailure& row = GetParam();
  Machine::Config config;
  config.config = MorvexConfig(1, 0);
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  machine.firmware().InjectFault(row.service, row.expected, row.skip, 1);
  EXPECT_STATUS(row.expected, machine.ShowSplash());

  EFI_IMAGE_INPUT* image = nullptr;
  EXPECT_STATUS(row.logoImage, machine.GetLogoImage(&image));
  EXPECT_EQ(image != nullptr, row.logoImage == EFI_SUCCESS);
  // What stays allocated: the font raster, and the image with its bitmap
  // only when it was fetched.
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), row.logoImage == EFI_SUCCESS ? 3u : 1u)
      << machine.firmware().DescribeOutstanding();

  Box before = NonBlackBox(machine);
  machine.SignalPromptGroup();
  Box after = NonBlackBox(machine, 0, 600);
  EXPECT_EQ(after.x0, 757u) << "prompt drawn at the fixed position";
  (void)before;
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(LogoDisplay, DisplayFailureTest, ::testing::ValuesIn(kDisplayFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace splash::test
