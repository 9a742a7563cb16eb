// Corners of the boot flows that ordinary boots do not reach: graphics modes
// the prompt font cannot write to, a GOP record without its mode, a GOP handle
// with a NULL interface, ShowSplash run again after the control protocol was
// taken away, a prompt pushed to the screen's bottom edge, and a mode record
// that understates its frame buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/DrawingSupport.h"
#include "support/TestSupport.h"

namespace splash::test {
namespace {

Machine::Config FullHd(std::vector<uint8_t> config) {
  Machine::Config c;
  c.config = std::move(config);
  return c;
}

bool ConsoleShows(Machine& machine, const std::u16string& text) {
  for (uint32_t row = 0; row < machine.console().Rows(); ++row) {
    if (machine.console().RowText(row).find(text) != std::u16string::npos) return true;
  }
  return false;
}

// ---- Modes the font paths cannot write --------------------------------------

struct ModeChange {
  const char* name;
  void (*change)(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode);
};

void PrintTo(const ModeChange& row, std::ostream* os) { *os << row.name; }

class UnwritableModeTest : public ::testing::TestWithParam<ModeChange> {};

// A mode that is not 4 bytes per pixel in the two 8-bit layouts, or has no
// linear frame buffer, gets the prompt on the text console.
TEST_P(UnwritableModeTest, PromptGoesToTheTextConsole) {
  Machine machine(FullHd(MorvexConfig(1, 0)));
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode = *machine.gop()->Protocol()->Mode;
  const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE saved = mode;
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION savedInfo = *mode.Info;
  GetParam().change(mode);

  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  machine.console().ClearLog();
  machine.SignalPromptGroup();
  *mode.Info = savedInfo;
  mode = saved;
  // The font path calls no console service.
  EXPECT_FALSE(machine.console().CallsTo("OutputString").empty());
  EXPECT_TRUE(ConsoleShows(machine, kPrompt));
  ExpectCleanFirmware(machine);
}

const ModeChange kUnwritableModes[] = {
    {"BitMask", [](EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& m) { m.Info->PixelFormat = PixelBitMask; }},
    {"BltOnly",
     [](EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& m) {
       m.Info->PixelFormat = PixelBltOnly;
       m.FrameBufferBase = 0;
     }},
    {"NoFrameBuffer", [](EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& m) { m.FrameBufferBase = 0; }},
};

INSTANTIATE_TEST_SUITE_P(DriverEdge, UnwritableModeTest, ::testing::ValuesIn(kUnwritableModes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A GOP record without a mode --------------------------------------------

class ModelessGopTest : public ::testing::TestWithParam<bool> {
 protected:
  // Takes the GOP's mode record (or only its information) away while in
  // scope, and puts it back for the checks that follow.
  class WithoutMode {
   public:
    WithoutMode(Machine& machine, bool wholeMode)
        : gop_(*machine.gop()->Protocol()), mode_(gop_.Mode), info_(mode_->Info) {
      if (wholeMode) {
        gop_.Mode = nullptr;
      } else {
        mode_->Info = nullptr;
      }
    }
    ~WithoutMode() {
      gop_.Mode = mode_;
      mode_->Info = info_;
    }

   private:
    EFI_GRAPHICS_OUTPUT_PROTOCOL& gop_;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* const mode_;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* const info_;
  };
};

// The text fallback looks for the GOP itself; one that cannot describe its
// mode leaves the prompt to the text console, at column 2 of row 20.
TEST_P(ModelessGopTest, FallbackPromptGoesToTheTextConsole) {
  Machine machine(FullHd(MorvexConfig(1, 1)));
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  {
    WithoutMode hidden(machine, GetParam());
    machine.SignalPromptGroup();
  }
  EXPECT_EQ(machine.console().RowText(20).substr(2, 40), kPrompt);
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), 0u)
      << machine.firmware().DescribeOutstanding();
  ExpectCleanFirmware(machine);
}

// ShowSplash with such a GOP treats it as no graphics console.
TEST_P(ModelessGopTest, ShowSplashIsUnsupported) {
  Machine machine(FullHd(MorvexConfig(1, 0)));
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  {
    WithoutMode hidden(machine, GetParam());
    EXPECT_STATUS(EFI_UNSUPPORTED, machine.ShowSplash());
  }
  EXPECT_NE(machine.Control(), nullptr);
  EXPECT_TRUE(machine.display().DrawLog().empty());
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), 0u)
      << machine.firmware().DescribeOutstanding();
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(DriverEdge, ModelessGopTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NoMode" : "NoModeInfo"; });

// ---- A GOP handle whose interface is NULL ------------------------------------

TEST(DriverEdge, GopHandleWithNullInterfaceIsPassedOver) {
  Machine::Config config;
  config.gop = false;
  Machine machine(config);
  static const std::vector<uint8_t> kPath = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE,
                                             4, 0};
  EFI_HANDLE handle = machine.firmware().NewHandle();
  machine.firmware().InstallProtocol(handle, gEfiGraphicsOutputProtocolGuid, nullptr);
  machine.firmware().InstallProtocol(handle, gEfiSimpleTextOutProtocolGuid,
                                     machine.console().Protocol());
  machine.firmware().InstallProtocol(handle, gEfiDevicePathProtocolGuid,
                                     const_cast<uint8_t*>(kPath.data()));
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());

  EXPECT_STATUS(EFI_UNSUPPORTED, machine.ShowSplash());
  EFI_IMAGE_INPUT* image = nullptr;
  EXPECT_STATUS(EFI_NOT_FOUND, machine.GetLogoImage(&image));
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), 0u)
      << machine.firmware().DescribeOutstanding();
  ExpectCleanFirmware(machine);
}

// ---- ShowSplash once more after the control protocol was uninstalled ---------

TEST(DriverEdge, SplashAgainKeepsTheFirstConsoleModeAndOneFontRaster) {
  Machine machine(FullHd(MorvexConfig(1, 0)));
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  const size_t held = machine.firmware().OutstandingAllocations();
  {
    sim::Firmware::Scope scope(machine.firmware());
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut = machine.console().Protocol();
    ASSERT_STATUS(EFI_SUCCESS, conOut->SetMode(conOut, 2));
  }
  machine.firmware().UninstallProtocol(machine.ImageHandle(), gSplashControlProtocolGuid);

  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  // A second image record and bitmap; the font raster is replaced.
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), held + 2)
      << machine.firmware().DescribeOutstanding();
  machine.console().ClearLog();
  ASSERT_STATUS(EFI_SUCCESS, machine.PrepareConsole());
  ASSERT_EQ(machine.console().CallsTo("SetMode").size(), 1u);
  EXPECT_EQ(machine.console().CallsTo("SetMode").at(0).args.at(0), 0u);
  ExpectCleanFirmware(machine);
}

// ---- A prompt at the bottom edge ------------------------------------------------

TEST(DriverEdge, PromptBelowTheLastTextLineIsCutAtTheScreensEdge) {
  Machine::Config config = FullHd(MorvexConfig(1, 0));
  config.textModes = {{80, 74}};
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  machine.SignalPromptGroup();
  // 378 + 37 x 19 is past the screen: the prompt's cells start 19 lines
  // above its bottom and are taller than that.
  const Box ink = NonBlackBox(machine, 0, 1080 - 19);
  EXPECT_EQ(ink.y1, 1080u) << ink;
  EXPECT_GT(ink.x1, ink.x0) << ink;
  machine.SignalReadyToBoot();
  EXPECT_EQ(NonBlackBox(machine, 0, 1080 - 19), Box{});
  ExpectCleanFirmware(machine);
}

// ---- A mode record that understates its frame buffer ------------------------

// Offsets of the first and one past the last frame-buffer byte that differ.
struct ByteRange {
  size_t first = SIZE_MAX;
  size_t end = 0;
};

ByteRange ChangedBytes(const std::vector<uint8_t>& before, const sim::GopDevice& gop) {
  ByteRange range;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == gop.FrameBuffer()[i]) continue;
    range.first = std::min(range.first, i);
    range.end = i + 1;
  }
  return range;
}

// Runs the prompt event with the mode record changed by `lie` and returns the
// bytes the prompt changed; the record is put back before the checks.
ByteRange PromptBytes(Machine& machine,
                      void (*lie)(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode, size_t cut),
                      size_t cut) {
  EXPECT_STATUS(EFI_SUCCESS, machine.Start());
  EXPECT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  sim::GopDevice& gop = *machine.gop();
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode = *gop.Protocol()->Mode;
  const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE saved = mode;
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION savedInfo = *mode.Info;
  const std::vector<uint8_t> before(gop.FrameBuffer(), gop.FrameBuffer() + gop.FrameBufferSize());
  if (lie != nullptr) lie(mode, cut);
  machine.SignalPromptGroup();
  *mode.Info = savedInfo;
  mode = saved;
  return ChangedBytes(before, gop);
}

// A frame buffer size that ends inside the prompt's cells: the rows before
// the end are drawn, nothing at or past it is written.
TEST(DriverEdge, PromptStopsAtTheStatedFrameBufferSize) {
  Machine whole(FullHd(MorvexConfig(1, 0)));
  const ByteRange full = PromptBytes(whole, nullptr, 0);
  ASSERT_LT(full.first, full.end);
  // Half-way through the prompt's bytes, off a line's start: a row is cut short.
  const size_t cut = (full.first + (full.end - full.first) / 2) / 4 * 4 + 4 * 7;

  Machine machine(FullHd(MorvexConfig(1, 0)));
  const ByteRange drawn = PromptBytes(
      machine,
      [](EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode, size_t size) { mode.FrameBufferSize = size; },
      cut);
  EXPECT_EQ(drawn.first, full.first);
  EXPECT_LE(drawn.end, cut);
  EXPECT_GT(drawn.end, full.first);
  ExpectCleanFirmware(machine);
}

// A line length shorter than the width: the driver draws within the lines as
// stated and nothing past their end. The prompt sits on the bottom line, so a
// cell folded past a line's end would land beyond the last stated line.
TEST(DriverEdge, LineShorterThanTheWidthKeepsThePromptInsideTheStatedLines) {
  constexpr uint32_t kStatedLine = 1000;
  Machine::Config config = FullHd(MorvexConfig(1, 0));
  config.textModes = {{80, 74}};
  Machine machine(config);
  const ByteRange drawn = PromptBytes(
      machine,
      [](EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode, size_t) {
        mode.Info->PixelsPerScanLine = kStatedLine;
      },
      0);
  ASSERT_LT(drawn.first, drawn.end);
  EXPECT_LE(drawn.end, size_t{kStatedLine} * 1080 * 4);
  ExpectCleanFirmware(machine);
}

}  // namespace
}  // namespace splash::test
