// Every drawing path across screens from 1 x 1 to 8192 x 8192, line lengths
// longer than the width, both pixel layouts and text modes from 1 x 1 up,
// with hostile messages: nothing lands outside the visible frame buffer, the
// console never scrolls, nothing is misused or leaked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/DrawingSupport.h"
#include "support/TestSupport.h"

namespace splash::test {
namespace {

using Modes = std::vector<sim::TextConsole::Mode>;

struct Geometry {
  const char* name;
  uint32_t width, height;
  EFI_GRAPHICS_PIXEL_FORMAT format = PixelBlueGreenRedReserved8BitPerColor;
  uint32_t pixelsPerScanLine = 0;
  Modes modes = {{80, 25}};
  int32_t mode = 0;
  bool gop = true;
  uint8_t fallback = 0;  // text-fallback switch of "MorvexConfig"
  bool splash = true;    // without ShowSplash there is no control protocol
};

constexpr auto kRgb = PixelRedGreenBlueReserved8BitPerColor;

const Geometry kGeometries[] = {
    {"OnePixel", 1, 1},
    {"Seven", 7, 7, kRgb},
    {"NineteenPadded", 19, 19, PixelBlueGreenRedReserved8BitPerColor, 23},
    {"Prime641", 641, 479, kRgb, 0, {{1, 1}}},
    {"OnePixelWideFont0", 1, 1080},
    {"TwoPixelsWideFont1", 2, 1440, kRgb},
    {"PromptWidthFont0", 405, 1080, PixelBlueGreenRedReserved8BitPerColor, 0, {{2, 3}}},
    {"Font0Edge1079x1080", 1079, 1080, kRgb, 1080, {{80, 25}, {80, 56}}, 1},
    {"Font1Edge1081x1440", 1081, 1440, PixelBlueGreenRedReserved8BitPerColor, 1100},
    {"Font1Tall", 640, 4000, kRgb, 0, {{80, 25}, {240, 200}}, 1},
    {"Odd3841x2161", 3841, 2161, PixelBlueGreenRedReserved8BitPerColor, 3843, {{1, 1}, {80, 25}}},
    {"Largest", 8192, 8192, kRgb, 0, {{80, 25}, {1024, 431}}, 1},
    {"TextConsoleBigMode", 1024, 768, PixelBlueGreenRedReserved8BitPerColor, 1030, {{200, 100}}},
    {"TextConsoleOneCell", 1024, 768, kRgb, 0, {{1, 1}, {80, 25}}},
    {"TextConsoleOneColumn", 800, 600, PixelBlueGreenRedReserved8BitPerColor, 0, {{1, 40}}},
    {"TextConsoleOneRow", 800, 600, kRgb, 0, {{120, 1}}},
    // The fallback finds the GOP itself and draws at (16, 380) with a font.
    {"FallbackIntoFont0", 1920, 1080, PixelBlueGreenRedReserved8BitPerColor, 0,
     {{100, 31}, {80, 25}}, 0, true, 1, false},
    {"FallbackIntoFont1OffScreen", 7, 1440, kRgb, 9, {{80, 25}}, 0, true, 1, false},
    {"FallbackOnTextConsole", 800, 600, kRgb, 0, {{1, 1}, {80, 25}}, 0, true, 1, false},
    {"ModeRefusesQuery", 1024, 768, kRgb, 0, {{80, 25, true, false}, {80, 25}}, 0},
    {"ModeRefusesSet", 1920, 1080, kRgb, 0, {{100, 31, false, true}, {80, 25, false, true}}, 0},
    {"FallbackTinyModes", 1, 1, kRgb, 0, {{1, 1}, {3, 2}}, 1, false, 1},
    {"NoGopFallbackWithout8025", 7, 7, kRgb, 0, {{2, 2}}, 0, false, 1},
    {"NoGopNoFallback", 640, 480, kRgb, 0, {{1, 1}}, 0, false, 0},
};

std::vector<std::u16string> HostileMessages() {
  std::u16string mixed;
  for (uint32_t i = 1; mixed.size() < 10000; ++i) {
    mixed += static_cast<char16_t>((i * 40503u) % 0xFFFFu + 1);
  }
  std::u16string low;
  for (char16_t c = 1; c < 0x20; ++c) low += c;
  return {std::u16string(10000, u'W'),
          mixed,
          low + u"\x7F\x80\xFFFF\xD800\xDFFF",
          u"\n\r\b",
          u"W",
          kPrompt,
          u""};
}

void PrintTo(const Geometry& row, std::ostream* os) { *os << row.name; }

Machine::Config ConfigFor(const Geometry& row) {
  Machine::Config config;
  config.width = row.width;
  config.height = row.height;
  config.pixelFormat = row.format;
  config.pixelsPerScanLine = row.pixelsPerScanLine;
  config.textModes = row.modes;
  config.textMode = row.mode;
  config.gop = row.gop;
  config.config = MorvexConfig(1, row.fallback);
  return config;
}

class GeometrySweepTest : public ::testing::TestWithParam<Geometry> {};

TEST_P(GeometrySweepTest, EveryDrawingPathStaysInsideTheScreenAndTheConsole) {
  const Geometry& row = GetParam();
  Machine machine(ConfigFor(row));
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  if (row.splash) machine.ShowSplash();
  // Byte 3 of every pixel carries a marker that no drawing may change.
  if (machine.gop() != nullptr) machine.gop()->Fill(0xAB000000);
  const EFI_STATUS control = row.splash ? EFI_SUCCESS : EFI_NOT_FOUND;

  // The text fallback sets up the font here; after that nothing allocates.
  machine.SignalPromptGroup();
  const size_t allocations = machine.firmware().OutstandingAllocations();
  for (const std::u16string& message : HostileMessages()) {
    ASSERT_STATUS(control, machine.ShowMessage(message));
  }
  ASSERT_STATUS(control, machine.ClearPrompt());
  machine.SignalReadyToBoot();
  // A second prompt after the first was erased, then the console restored.
  machine.SignalPromptGroup();
  ASSERT_STATUS(control, machine.PrepareConsole());
  for (const std::u16string& message : HostileMessages()) {
    ASSERT_STATUS(control, machine.ShowMessage(message));
  }
  ASSERT_STATUS(control, machine.ClearPrompt());
  machine.SignalReadyToBoot();

  EXPECT_EQ(machine.console().ScrollCount(), 0);
  for (const auto& call : machine.console().CallsTo("OutputString")) {
    for (char16_t c : call.text) {
      ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "character 0x" << std::hex << int{c};
    }
  }
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), allocations)
      << machine.firmware().DescribeOutstanding();
  ExpectCleanFirmware(machine);
  if (sim::GopDevice* gop = machine.gop()) {
    EXPECT_EQ(gop->FirstDamagedGuardOffset(), 0);
    for (uint32_t y = 0; y < gop->Height(); ++y) {
      for (uint32_t x = 0; x < gop->Width(); ++x) {
        ASSERT_EQ(RawAt(*gop, x, y) >> 24, 0xABu) << x << "," << y;
      }
    }
  }
}

// The screens of the sweep, pinned: the frame buffer's hash after every step
// that draws or erases, as recorded in tests/data/geometry-sweep-screens.txt
// from the drawing that copied every glyph cell whole. Drawing that stores
// each pixel once must end every step with the same screen.
// SPLASH_RECORD_SCREENS=1 writes the file anew instead of comparing.
constexpr char kScreensFile[] = SPLASH_SOURCE_DIR "/tests/data/geometry-sweep-screens.txt";

uint64_t FrameBufferHash(Machine& machine) {
  uint64_t hash = 0xcbf29ce484222325ull;
  if (sim::GopDevice* gop = machine.gop()) {
    const uint8_t* bytes = gop->FrameBuffer();
    for (size_t i = 0; i < gop->FrameBufferSize(); ++i) {
      hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }
  }
  return hash;
}

std::map<std::string, std::string> RecordedScreens() {
  std::map<std::string, std::string> screens;
  std::ifstream in(kScreensFile);
  std::string name, hashes;
  while (in >> name && std::getline(in, hashes)) screens[name] = hashes;
  return screens;
}

TEST_P(GeometrySweepTest, EveryStepEndsOnTheRecordedScreen) {
  const Geometry& row = GetParam();
  Machine machine(ConfigFor(row));
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  if (row.splash) machine.ShowSplash();
  if (machine.gop() != nullptr) machine.gop()->Fill(0xAB102030);

  std::ostringstream hashes;
  auto step = [&] { hashes << ' ' << std::hex << FrameBufferHash(machine); };
  step();
  for (int round = 0; round < 2; ++round) {
    machine.SignalPromptGroup();
    step();
    for (const std::u16string& message : HostileMessages()) {
      machine.ShowMessage(message);
      step();
    }
    machine.ClearPrompt();
    step();
    machine.SignalReadyToBoot();
    step();
    machine.PrepareConsole();
    step();
  }

  if (std::getenv("SPLASH_RECORD_SCREENS") != nullptr) {
    std::map<std::string, std::string> screens = RecordedScreens();
    screens[row.name] = hashes.str();
    std::ofstream out(kScreensFile);
    for (const auto& [name, line] : screens) out << name << line << "\n";
    GTEST_SKIP() << "recorded";
  }
  const std::map<std::string, std::string> screens = RecordedScreens();
  ASSERT_TRUE(screens.count(row.name)) << "no screens recorded for " << row.name;
  EXPECT_EQ(hashes.str(), screens.at(row.name));
}

INSTANTIATE_TEST_SUITE_P(Geometry, GeometrySweepTest, ::testing::ValuesIn(kGeometries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace splash::test
