// Start-up as the dispatcher sees it: the entry point's status, and what is
// installed, registered and created afterwards.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace splash::test {
namespace {

// Counts the events created in the prompt group. The tests below read one as a start that ran to
// its end and zero as a start that stopped before the event was made.
size_t PromptEvents(Machine& machine) {
  return machine.firmware().EventCount(&gPromptEventGroupGuid);
}

TEST(Startup, SucceedsAndInstallsLaunchProtocolAndPromptEvent) {
  Machine machine;
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());

  SPLASH_LAUNCH_PROTOCOL* launch = machine.Launch();
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->Value, 16u);
  EXPECT_NE(launch->ShowSplash, nullptr);
  EXPECT_EQ(PromptEvents(machine), 1u);
  EXPECT_EQ(RegisteredLength(machine), kBuiltInArrayLength);
  // The package array is released once registered.
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), 0u)
      << machine.firmware().DescribeOutstanding();
  ExpectCleanFirmware(machine);
}

// Each row: how the platform is broken, what the entry point returns, and
// what it leaves behind.
struct StartupFailure {
  const char* name;
  // A plain function pointer, so the lambdas in the table may not capture anything. It runs on a
  // machine that has not started yet.
  void (*breakPlatform)(Machine&);
  EFI_STATUS status;
  bool packageRegistered;
  bool launchInstalled;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages instead of its raw bytes.
void PrintTo(const StartupFailure& row, std::ostream* os) { *os << row.name; }

// The rows run from the least to the most left behind. The package counts as registered from
// NoHiiImage on, since that failure comes after registration. The launch protocol is left
// installed only by CreateEventRefused, so a refused event does not undo the installation.
const StartupFailure kStartupFailures[] = {
    {"NoImageDisplay", [](Machine& m) { m.config().imageDisplay = false; }, EFI_NOT_FOUND, false,
     false},
    {"NullImageDisplay", [](Machine& m) { m.config().imageDisplayNull = true; }, EFI_NOT_READY,
     false, false},
    {"BuiltInPackageRefused",
     [](Machine& m) { m.firmware().InjectFault("AddPackages", EFI_DEVICE_ERROR, 0, -1); },
     EFI_DEVICE_ERROR, false, false},
    {"NoPoolForBuiltInPackage",
     [](Machine& m) { m.firmware().InjectFault("AllocatePool", EFI_OUT_OF_RESOURCES, 0, -1); },
     EFI_OUT_OF_RESOURCES, false, false},
    {"NoHiiImage", [](Machine& m) { m.config().hiiImage = false; }, EFI_NOT_FOUND, true, false},
    {"NullHiiImage", [](Machine& m) { m.config().hiiImageNull = true; }, EFI_NOT_READY, true,
     false},
    {"InstallRefused",
     [](Machine& m) {
       m.firmware().InjectFault("InstallProtocolInterface", EFI_OUT_OF_RESOURCES, 0, -1);
     },
     EFI_OUT_OF_RESOURCES, true, false},
    {"CreateEventRefused",
     [](Machine& m) { m.firmware().InjectFault("CreateEventEx", EFI_OUT_OF_RESOURCES, 0, -1); },
     EFI_OUT_OF_RESOURCES, true, true},
};

class StartupFailureTest : public ::testing::TestWithParam<StartupFailure> {};

// The test checks that start-up stops at the first failing step and does not roll back the earlier
// ones. What remains is compared with the row's two flags.
TEST_P(StartupFailureTest, ReturnsTheFirstErrorAndLeavesWhatWasDone) {
  const StartupFailure& row = GetParam();
  Machine machine;
  // The fault has to be in place before Start(), because the steps it hits run inside that call.
  row.breakPlatform(machine);

  EXPECT_STATUS(row.status, machine.Start());
  EXPECT_EQ(RegisteredLength(machine) != 0, row.packageRegistered);
  EXPECT_EQ(machine.Launch() != nullptr, row.launchInstalled);
  // No row gets as far as a created event, not even the last one, where the creation itself is
  // refused.
  EXPECT_EQ(PromptEvents(machine), 0u);
  // Pool memory must balance on the failing paths too, including the row where the package array
  // was allocated and then refused.
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), 0u)
      << machine.firmware().DescribeOutstanding();
  ExpectCleanFirmware(machine);
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Startup, StartupFailureTest, ::testing::ValuesIn(kStartupFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, WithoutHandOffBlockListTheBootIsNormal) {
  Machine::Config config;
  config.bootMode = std::nullopt;
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  // A flash-update boot would skip the logo; a normal one draws it.
  EXPECT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  EXPECT_EQ(machine.display().DrawLog().size(), 1u);
  ExpectCleanFirmware(machine);
}

TEST(Startup, EveryBootStartsFromTheDriversInitialState) {
  for (int boot = 0; boot < 3; ++boot) {
    // Built inside the loop, so each pass starts on a new machine and destroys it before the next
    // one begins.
    Machine machine;
    ASSERT_STATUS(EFI_SUCCESS, machine.Start());
    // A driver copy that remembered an earlier boot would find the control
    // protocol's state already set and refuse the first ShowSplash.
    EXPECT_STATUS(EFI_SUCCESS, machine.ShowSplash());
    EXPECT_EQ(machine.display().DrawLog().size(), 1u);
  }
}

// The logo policy is observed through the control protocol, which hands the
// image out only when "TBQ" allows it.
struct PolicyCase {
  const char* name;
  // No value stands for a variable that does not exist, which differs from one that exists but is
  // too short.
  std::optional<std::vector<uint8_t>> tbq;
  bool blocked;
};

void PrintTo(const PolicyCase& row, std::ostream* os) { *os << row.name; }

class LogoPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(LogoPolicyTest, DecidesWhetherTheLogoImageIsHandedOut) {
  Machine::Config config;
  config.tbq = GetParam().tbq;
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());

  // A non-null start value lets the blocked rows prove that the call itself writes null, and did
  // not merely leave the pointer alone.
  EFI_IMAGE_INPUT* image = reinterpret_cast<EFI_IMAGE_INPUT*>(1);
  EFI_STATUS status = machine.GetLogoImage(&image);
  if (GetParam().blocked) {
    EXPECT_STATUS(EFI_UNSUPPORTED, status);
    EXPECT_EQ(image, nullptr);
  } else {
    EXPECT_STATUS(EFI_SUCCESS, status);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width, 768);
  }
}

// Within the accepted lengths, the logo is blocked when the first Tbq argument is zero or the
// second is not. The length rows bracket the lower limit: five bytes are enough to block, four are
// not.
const PolicyCase kPolicyCases[] = {
    {"Absent", std::nullopt, false},
    {"Allowed", Tbq(1, 0), false},
    {"Byte4Set", Tbq(1, 2), true},
    {"Byte1Zero", Tbq(0, 0), true},
    {"Byte1ZeroByte4Set", Tbq(0, 7), true},
    {"TooLargeCountsAsAbsent", Tbq(0, 7, 26), false},
    // Too short to hold byte 4: it states no policy.
    {"TooShortCountsAsAbsent", Tbq(0, 0, 4), false},
    {"OneByte", std::vector<uint8_t>{0}, false},
    {"ExactlyFiveBytes", Tbq(0, 0, 5), true},
};

INSTANTIATE_TEST_SUITE_P(Startup, LogoPolicyTest, ::testing::ValuesIn(kPolicyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, UnreadablePolicyIsNoFailure) {
  Machine::Config config;
  // If it could be read, this policy would block the logo, as the Byte1Zero row shows. Getting the
  // image at the end therefore proves that a failed read counts as no policy.
  config.tbq = Tbq(0, 0);
  Machine machine(config);
  machine.Assemble();
  machine.firmware().InjectFault("GetVariable", EFI_DEVICE_ERROR, 0, 1);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  EFI_IMAGE_INPUT* image = nullptr;
  EXPECT_STATUS(EFI_SUCCESS, machine.GetLogoImage(&image));
}

}  // namespace
}  // namespace splash::test
