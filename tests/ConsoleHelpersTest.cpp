// Console helpers, observed through the boots that use them: the 80 x 25
// switch of a flash-update boot, and the choice of the console's GOP.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace splash::test {
namespace {

using sim::TextConsole;

std::vector<std::string> Members(const TextConsole& console) {
  std::vector<std::string> members;
  for (const auto& call : console.Log()) members.push_back(call.member);
  return members;
}

// The first logged argument is the mode number. Calls come back in the order they were made, so
// comparing the whole vector checks both how many SetMode calls there were and which modes they
// asked for.
std::vector<uint64_t> SetModeArguments(const TextConsole& console) {
  std::vector<uint64_t> modes;
  for (const auto& call : console.CallsTo("SetMode")) modes.push_back(call.args.at(0));
  return modes;
}

// One boot with a given mode table. A mode is columns, rows, then two optional flags: the first
// makes its query fail, the second makes setting it fail. An empty setModes means that SetMode
// must not be called.
struct ModeCase {
  const char* name;
  std::vector<TextConsole::Mode> modes;
  int32_t current;
  std::vector<uint64_t> setModes;  // SetMode calls made
  int32_t modeAfter;
  bool cursorHidden;
};

void PrintTo(const ModeCase& row, std::ostream* os) { *os << row.name; }

// In the second row modes 0 and 1 look like 80 x 25 but their queries fail, so mode 2 is set and
// mode 3 is left. In the third row mode 1 matches but cannot be set. The search still ends there:
// mode 3 would work and is not tried, the console stays in mode 2 and the cursor is not touched.
const ModeCase kModeCases[] = {
    {"CurrentModeIsSetAgain", {{80, 25}, {80, 50}}, 0, {0}, 0, true},
    {"SkipsModesWhoseQueryFails",
     {{80, 25, true}, {80, 25, true}, {80, 25}, {100, 31}}, 3, {2}, 2, true},
    {"StopsAtFirstMatchEvenWhenSetFails",
     {{100, 31}, {80, 25, false, true}, {80, 50}, {80, 25}}, 2, {1}, 2, false},
    {"NoMatchingModeChangesNothing", {{100, 31}, {80, 50}}, 1, {}, 1, false},
};

class TextMode80x25Test : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TextMode80x25Test, FlashUpdateBootSwitchesToTheFirst80x25Mode) {
  const ModeCase& row = GetParam();
  Machine::Config config;
  config.bootMode = BOOT_ON_FLASH_UPDATE;
  config.textModes = row.modes;
  config.textMode = row.current;
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  // Start may use the console too. Clearing the log here makes the counts below cover ShowSplash
  // alone.
  machine.console().ClearLog();

  EXPECT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  EXPECT_EQ(SetModeArguments(machine.console()), row.setModes);
  EXPECT_EQ(machine.console().Protocol()->Mode->Mode, row.modeAfter);
  EXPECT_EQ(machine.console().CallsTo("EnableCursor").size(), row.cursorHidden ? 1u : 0u);
  if (row.cursorHidden) EXPECT_FALSE(machine.console().CursorVisible());
  // Nothing else happens on such a boot.
  EXPECT_EQ(machine.Control(), nullptr);
  EXPECT_TRUE(machine.display().DrawLog().empty());
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(ConsoleHelpers, TextMode80x25Test, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleHelpers, ConsoleGopIsTheFirstWithTextOutputAndDevicePath) {
  Machine::Config config;
  config.width = 1920;
  config.height = 1080;
  // In handle order: A with a GOP only (would pick image 5), B with a GOP and
  // a text output but no device path (image 4), then the console (image 3).
  config.gopsBeforeConsole = {{3840, 2160, false, false}, {2560, 1440, true, false}};
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  // This must be an ASSERT, because the next line indexes the first entry.
  ASSERT_EQ(machine.display().DrawLog().size(), 1u);
  EXPECT_EQ(machine.display().DrawLog()[0].id, 3);
  // The handle buffer of the search is given back.
  EXPECT_EQ(machine.firmware().CallCount("LocateHandleBuffer"), 1);
  ExpectCleanFirmware(machine);
}

struct NoGopCase {
  const char* name;
  std::vector<Machine::ExtraGop> gops;
  const char* faultService;
};

void PrintTo(const NoGopCase& row, std::ostream* os) { *os << row.name; }

// The two flags after the size add a text output and a device path to the handle. In the second
// row each handle has just one of them, so neither qualifies. In the third row the handle has both
// and would be chosen, so the failure can come from nothing but the injected fault.
const NoGopCase kNoGopCases[] = {
    {"NoGopAtAll", {}, nullptr},
    {"NoHandlePassesTheTests", {{1024, 768, false, true}, {800, 600, true, false}}, nullptr},
    {"HandleSearchFails", {{1024, 768, true, true}}, "LocateHandleBuffer"},
};

class NoConsoleGopTest : public ::testing::TestWithParam<NoGopCase> {};

TEST_P(NoConsoleGopTest, ShowSplashIsUnsupportedAndNothingIsLeftAllocated) {
  Machine::Config config;
  // Takes away the machine's own console GOP, so the handles of the row are the sole candidates.
  config.gop = false;
  config.gopsBeforeConsole = GetParam().gops;
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  // The fault is set after Start, which therefore runs undisturbed.
  if (GetParam().faultService != nullptr) {
    machine.firmware().InjectFault(GetParam().faultService, EFI_DEVICE_ERROR, 0, -1);
  }
  EXPECT_STATUS(EFI_UNSUPPORTED, machine.ShowSplash());
  // The control protocol is installed before the search.
  EXPECT_NE(machine.Control(), nullptr);
  EXPECT_TRUE(machine.display().DrawLog().empty());
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), 0u)
      << machine.firmware().DescribeOutstanding();
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(ConsoleHelpers, NoConsoleGopTest, ::testing::ValuesIn(kNoGopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace splash::test
