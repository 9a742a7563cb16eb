// Logo package selection: which array is handed to AddPackages, which one is
// registered, what CMOS register 0x6A says afterwards, and that every buffer
// goes back to the pool.
#include <gtest/gtest.h>

#include <cstring>

#include "support/TestSupport.h"

namespace splash::test {
namespace {

constexpr uint8_t kCmosRegister = 0x6A;

std::vector<uint8_t> WithMarkerAt(size_t size, size_t offset, size_t markerBytes = 23) {
  std::vector<uint8_t> content(size, 0x5A);
  std::memcpy(content.data() + offset, kStockMarker, markerBytes);
  return content;
}

struct Boot {
  explicit Boot(std::optional<std::vector<uint8_t>> logo, uint8_t cmosBefore = 0xA4,
                uint32_t width = 1920) {
    Machine::Config config;
    config.logoPackage = std::move(logo);
    config.width = width;
    config.height = 1080;
    machine = std::make_unique<Machine>(config);
    machine->Assemble();
    machine->cmos().Write(kCmosRegister, cmosBefore);
  }
  uint8_t Cmos() { return machine->cmos().Read(kCmosRegister); }
  std::unique_ptr<Machine> machine;
};

TEST(LogoPackage, NoVariableRegistersTheBuiltInPackageAndLeavesCmosAlone) {
  Boot boot(std::nullopt);
  ASSERT_STATUS(EFI_SUCCESS, boot.machine->Start());
  EXPECT_EQ(FirstAddedLength(*boot.machine), kBuiltInArrayLength);
  EXPECT_EQ(boot.machine->cmos().Log().size(), 0u);
  EXPECT_EQ(boot.Cmos(), 0xA4);
  EXPECT_EQ(boot.machine->firmware().OutstandingAllocations(), 0u);
}

TEST(LogoPackage, CustomPackageIsRegisteredAndShownAsImageOneOnAnyScreen) {
  std::vector<uint8_t> custom = CustomPackageOfSize(100);
  Boot boot(custom, 0x00, 3840);
  ASSERT_STATUS(EFI_SUCCESS, boot.machine->Start());
  EXPECT_EQ(RegisteredLength(*boot.machine), 104u);
  EXPECT_EQ(boot.Cmos(), 0x01);
  ASSERT_STATUS(EFI_SUCCESS, boot.machine->ShowSplash());
  ASSERT_EQ(boot.machine->display().DrawLog().size(), 1u);
  EXPECT_EQ(boot.machine->display().DrawLog()[0].id, 1);
  ExpectCleanFirmware(*boot.machine);
}

// The marker search compares 23 bytes at every offset i with i + 27 < size.
struct MarkerCase {
  const char* name;
  size_t size;
  size_t offset;
  size_t markerBytes;
  bool found;
};

void PrintTo(const MarkerCase& row, std::ostream* os) { *os << row.name; }

const MarkerCase kMarkerCases[] = {
    {"AtStartOf28Bytes", 28, 0, 23, true},
    {"AtStartOf27Bytes", 27, 0, 23, false},
    {"AtLastComparedOffset", 100, 100 - 28, 23, true},
    {"OneBeyondLastComparedOffset", 100, 100 - 27, 23, false},
    {"AsTheLast23Bytes", 100, 100 - 23, 23, false},
    {"OnlyFirst22Bytes", 100, 10, 22, false},
    {"InTheMiddle", 4096, 2000, 23, true},
};

class MarkerSearchTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerSearchTest, DecidesBetweenStoredAndBuiltInPackage) {
  const MarkerCase& row = GetParam();
  Boot boot(WithMarkerAt(row.size, row.offset, row.markerBytes), 0xFE);
  ASSERT_STATUS(EFI_SUCCESS, boot.machine->Start());

  if (row.found) {
    EXPECT_EQ(boot.Cmos(), 0xFE) << "bit 0 cleared, bits 1..7 kept";
  } else {
    EXPECT_EQ(boot.Cmos(), 0xFF) << "bit 0 set, bits 1..7 kept";
  }
  // These contents are no image packages: whether the marker was found or the
  // driver's check refused them, only the built-in package reaches the
  // platform, and nothing is left in the pool.
  ASSERT_EQ(boot.machine->display().AddLog().size(), 1u);
  EXPECT_EQ(RegisteredLength(*boot.machine), kBuiltInArrayLength);
  EXPECT_EQ(boot.machine->firmware().OutstandingAllocations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(LogoPackage, MarkerSearchTest, ::testing::ValuesIn(kMarkerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A content the driver's own check refuses and a package the platform
// refuses end alike: bit 0 set, the built-in package registered, and the
// image chosen by the screen width as for the built-in logo.
TEST(LogoPackage, RefusedCustomPackageFallsBackToBuiltInWithBitStillSet) {
  for (bool platformRefuses : {false, true}) {
    SCOPED_TRACE(platformRefuses ? "refused by AddPackages" : "refused by the driver's check");
    std::vector<uint8_t> content = CustomPackageOfSize(100);
    if (!platformRefuses) content.back() = 0x18;  // no END block
    Boot boot(content, 0x00, 1920);
    if (platformRefuses) {
      boot.machine->firmware().InjectFault("AddPackages", EFI_INVALID_PARAMETER, 0, 1);
    }
    ASSERT_STATUS(EFI_SUCCESS, boot.machine->Start());
    const auto& adds = boot.machine->display().AddLog();
    ASSERT_EQ(adds.size(), platformRefuses ? 2u : 1u);
    if (platformRefuses) EXPECT_EQ(adds[0].totalLength, 104u);
    EXPECT_EQ(adds.back().totalLength, kBuiltInArrayLength);
    EXPECT_FALSE(EFI_ERROR(adds.back().status));
    EXPECT_EQ(boot.Cmos(), 0x01);
    ASSERT_STATUS(EFI_SUCCESS, boot.machine->ShowSplash());
    EXPECT_EQ(boot.machine->display().DrawLog().at(0).id, 3);
    EXPECT_EQ(boot.machine->firmware().OutstandingAllocations(), 3u)
        << boot.machine->firmware().DescribeOutstanding();
    ExpectCleanFirmware(*boot.machine);
  }
}

// Only a variable that a plain write can replace and delete is used: any
// other attributes make it a refused custom package, whatever it holds.
struct AttributeCase {
  const char* name;
  uint32_t attributes;
  bool marker;  // the content carries the stock marker instead of a logo
  bool used;
};

void PrintTo(const AttributeCase& row, std::ostream* os) { *os << row.name; }

constexpr uint32_t kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

const AttributeCase kAttributeCases[] = {
    {"NonVolatileBootServiceRuntime", kNvBsRt, false, true},
    {"Volatile", EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, false, false},
    {"BootServiceOnly", EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, false, false},
    {"HardwareErrorRecord", kNvBsRt | EFI_VARIABLE_HARDWARE_ERROR_RECORD, false, false},
    {"AuthenticatedWrite", kNvBsRt | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, false, false},
    {"TimeBasedAuthenticated", kNvBsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, false,
     false},
    {"AppendWrite", kNvBsRt | EFI_VARIABLE_APPEND_WRITE, false, false},
    {"UndefinedBit", kNvBsRt | 0x100, false, false},
    {"TimeBasedAuthenticatedWithMarker",
     kNvBsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, true, false},
};

class VariableAttributesTest : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(VariableAttributesTest, OnlyAPlainVariableIsUsed) {
  const AttributeCase& row = GetParam();
  Boot boot(row.marker ? WithMarkerAt(100, 0) : CustomPackageOfSize(100), 0x00, 3840);
  boot.machine->config().logoPackageAttributes = row.attributes;
  ASSERT_STATUS(EFI_SUCCESS, boot.machine->Start());

  // Refused: never handed to the platform; bit 0 set as for any custom
  // package; the built-in logo in the size for the screen.
  const auto& adds = boot.machine->display().AddLog();
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].totalLength, row.used ? 104u : kBuiltInArrayLength);
  EXPECT_EQ(boot.Cmos(), 0x01);
  ASSERT_STATUS(EFI_SUCCESS, boot.machine->ShowSplash());
  EXPECT_EQ(boot.machine->display().DrawLog().at(0).id, row.used ? 1 : 5);
  ExpectCleanFirmware(*boot.machine);
}

INSTANTIATE_TEST_SUITE_P(LogoPackage, VariableAttributesTest, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogoPackage, CmosAccessIsIndexThenDataTwiceWithNmiUnmasked) {
  Boot boot(CustomPackageOfSize(100), 0x80);
  ASSERT_STATUS(EFI_SUCCESS, boot.machine->Start());
  const auto& log = boot.machine->cmos().Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(boot.Cmos(), 0x81);
  EXPECT_FALSE(boot.machine->cmos().NmiMasked());
}

// Each pool call site of start-up fails once: the selection falls back or
// start-up fails, and no buffer stays allocated.
struct PoolFailure {
  const char* name;
  bool variable;
  bool marker;
  int failingAllocation;  // 0-based
  EFI_STATUS startStatus;
  uint8_t cmosAfter;      // register before: 0x40
};

void PrintTo(const PoolFailure& row, std::ostream* os) { *os << row.name; }

const PoolFailure kPoolFailures[] = {
    {"VariableBuffer", true, false, 0, EFI_SUCCESS, 0x40},
    {"BuiltInCopyAfterMarker", true, true, 1, EFI_SUCCESS, 0x40},
    {"FallbackCopyAfterRefusedCustom", true, false, 1, EFI_OUT_OF_RESOURCES, 0x41},
    {"FallbackCopyWithoutVariable", false, false, 0, EFI_OUT_OF_RESOURCES, 0x40},
};

class StartupPoolFailureTest : public ::testing::TestWithParam<PoolFailure> {};

TEST_P(StartupPoolFailureTest, FallsBackOrFailsWithNothingLeftAllocated) {
  const PoolFailure& row = GetParam();
  std::optional<std::vector<uint8_t>> logo;
  if (row.variable) logo = row.marker ? WithMarkerAt(64, 0) : CustomPackageOfSize(100);
  Boot boot(logo, 0x40);
  boot.machine->firmware().InjectFault("AllocatePool", EFI_OUT_OF_RESOURCES,
                                       row.failingAllocation, 1);
  if (std::string(row.name) == "FallbackCopyAfterRefusedCustom") {
    // The custom package is refused so that the fallback has to copy.
    boot.machine->firmware().InjectFault("AddPackages", EFI_INVALID_PARAMETER, 0, 1);
  }
  EXPECT_STATUS(row.startStatus, boot.machine->Start());
  EXPECT_EQ(boot.Cmos(), row.cmosAfter);
  if (!EFI_ERROR(row.startStatus)) {
    EXPECT_EQ(RegisteredLength(*boot.machine), kBuiltInArrayLength);
  }
  EXPECT_EQ(boot.machine->firmware().OutstandingAllocations(), 0u)
      << boot.machine->firmware().DescribeOutstanding();
  ExpectCleanFirmware(*boot.machine);
}

INSTANTIATE_TEST_SUITE_P(LogoPackage, StartupPoolFailureTest, ::testing::ValuesIn(kPoolFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace splash::test
