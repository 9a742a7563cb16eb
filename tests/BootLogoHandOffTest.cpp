// The drawn logo handed to the OS: to EDK II's boot-logo record when the
// firmware has one, else as a BGRT of the driver's own at ready-to-boot; and
// the boots on which nothing may be handed on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/TestSupport.h"

namespace splash::test {
namespace {

using sim::AcpiTables;
using sim::BootLogoRecord;

struct Rect {
  uint64_t x, y, width, height;
};

// Where the driver drew its logo, from the image display's log.
Rect DrawnLogo(Machine& machine) {
  // Call this after a ShowSplash that drew exactly once. A failed count is reported but does not
  // stop the helper, and at(0) throws when the log is empty.
  EXPECT_EQ(machine.display().DrawLog().size(), 1u);
  EFI_IMAGE_INPUT* image = nullptr;
  // The draw log supplies the position; the size comes from the logo image itself.
  EXPECT_STATUS(EFI_SUCCESS, machine.GetLogoImage(&image));
  const auto& draw = machine.display().DrawLog().at(0);
  return {draw.x, draw.y, image->Width, image->Height};
}

// Pixel (column, row) of the handed-over image equals the screen at the logo.
void ExpectScreenAt(Machine& machine, const Rect& at,
                    const std::function<EFI_GRAPHICS_OUTPUT_BLT_PIXEL(uint64_t, uint64_t)>& pixel) {
  // Mismatches are counted and reported once. A 546 x 182 logo has 99372 pixels, and one failure
  // message for each would bury the result.
  int differing = 0;
  for (uint64_t row = 0; row < at.height; row++) {
    for (uint64_t column = 0; column < at.width; column++) {
      uint8_t r, g, b;
      machine.gop()->RgbAt(at.x + column, at.y + row, r, g, b);
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL p = pixel(column, row);
      // The fourth byte of the pixel is left out, as it carries no colour.
      if (p.Red != r || p.Green != g || p.Blue != b) differing++;
    }
  }
  EXPECT_EQ(differing, 0) << "pixels of the handed-over logo differ from the screen";
}

// memcpy allows unaligned addresses, which the BMP fields need: the file size sits at offset 2.
// The result is little-endian because the host is assumed to be.
uint32_t Le32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

// A BGRT as another firmware component would have installed it.
std::vector<uint8_t> StockBgrt() {
  EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE table{};
  table.Header.Signature = EFI_ACPI_BGRT_SIGNATURE;
  table.Header.Length = sizeof(table);
  table.Version = 1;
  table.Status = 1;
  // A made-up address with no image behind it. The tests find this table by its signature and do
  // not follow the pointer.
  table.ImageAddress = 0x1234000;
  std::vector<uint8_t> bytes(sizeof(table));
  std::memcpy(bytes.data(), &table, sizeof(table));
  return bytes;
}

// A table that is nothing but a header. The signature is stored low byte first, so 0x50434146
// becomes the bytes 46 41 43 50, which read "FACP".
std::vector<uint8_t> OtherTable(uint32_t signature) {
  EFI_ACPI_DESCRIPTION_HEADER header{};
  header.Signature = signature;
  header.Length = sizeof(header);
  std::vector<uint8_t> bytes(sizeof(header));
  std::memcpy(bytes.data(), &header, sizeof(header));
  return bytes;
}

// Both interfaces are offered on purpose: a test can then show that the ACPI one stays unused by
// checking that Installs() is 0.
Machine::Config WithBootLogo2(uint32_t width, uint32_t height) {
  Machine::Config config;
  config.width = width;
  config.height = height;
  config.bootLogo2 = true;
  config.acpiTable = true;  // present, but the boot-logo record wins
  return config;
}

// Leaves bootLogo2 at the default of Machine::Config; the BGRT tests depend on the driver finding
// no boot-logo record there.
Machine::Config WithAcpiOnly(uint32_t width = 1920, uint32_t height = 1080) {
  Machine::Config config;
  config.width = width;
  config.height = height;
  config.acpiTable = true;
  return config;
}

// ---- EDK II's boot-logo record ---------------------------------------------

struct Screen {
  uint32_t width, height;
};

class BootLogoRecordTest : public ::testing::TestWithParam<Screen> {};

// Compares three views of one logo: the draw log for its place, the record's call for what was
// handed over, and the frame buffer for the pixels.
TEST_P(BootLogoRecordTest, TheDrawnLogoIsHandedOverWithItsPixelsAndPlace) {
  Machine machine(WithBootLogo2(GetParam().width, GetParam().height));
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  const Rect logo = DrawnLogo(machine);

  ASSERT_EQ(machine.bootLogo().Calls().size(), 1u);
  const BootLogoRecord::SetCall& call = machine.bootLogo().Calls()[0];
  // Fatal on failure, because the pixel comparison below indexes call.pixels.
  ASSERT_TRUE(call.hasBuffer);
  EXPECT_EQ(call.x, logo.x);
  EXPECT_EQ(call.y, logo.y);
  EXPECT_EQ(call.width, logo.width);
  EXPECT_EQ(call.height, logo.height);
  ExpectScreenAt(machine, logo, [&](uint64_t column, uint64_t row) {
    // Rows follow one another without gaps, so in a logo 640 pixels wide, column 2 of row 3 is
    // element 3 * 640 + 2 = 1922.
    return call.pixels[row * logo.width + column];
  });

  // Ready-to-boot belongs to the firmware's module: the driver adds no table
  // and keeps no pool for it.
  const size_t held = machine.firmware().OutstandingAllocations();
  machine.SignalReadyToBoot();
  // The machine has the ACPI protocol as well, so a driver that armed both ways would show an
  // install here.
  EXPECT_EQ(machine.acpi().Installs(), 0);
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), held);
  EXPECT_EQ(machine.bootLogo().Calls().size(), 1u);
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(BootLogoHandOff, BootLogoRecordTest,
                         ::testing::Values(Screen{1024, 768}, Screen{1920, 1080},
                                           Screen{2560, 1440}, Screen{3840, 2160}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, hence "1024x768" without spaces.
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

TEST(BootLogoHandOff, ACustomLogoIsHandedOverLikeTheBuiltInOne) {
  Machine::Config config = WithBootLogo2(1920, 1080);
  config.logoPackage = CustomPackage({{300, 120, 0x20, 0x90, 0xE0}});
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  const Rect logo = DrawnLogo(machine);
  EXPECT_EQ(logo.width, 300u);

  const BootLogoRecord::SetCall* current = machine.bootLogo().Current();
  ASSERT_NE(current, nullptr);
  // Centred across the screen: (1920 - 300) / 2 = 810.
  EXPECT_EQ(current->x, 810u);
  // The logo's centre lies at 38.2 % of the screen height: 1080 * 382 / 1000 is 412 in integers,
  // less half of the 120 rows gives 352.
  EXPECT_EQ(current->y, 1080u * 382 / 1000 - 60);
  EXPECT_EQ(current->width, 300u);
  EXPECT_EQ(current->height, 120u);
  ExpectScreenAt(machine, logo, [&](uint64_t column, uint64_t row) {
    return current->pixels[row * logo.width + column];
  });
}

TEST(BootLogoHandOff, PrepareConsoleTellsTheRecordThatTheLogoIsGone) {
  Machine machine(WithBootLogo2(1920, 1080));
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  ASSERT_NE(machine.bootLogo().Current(), nullptr);
  ASSERT_STATUS(EFI_SUCCESS, machine.PrepareConsole());
  // The first call handed the logo over in ShowSplash; the second is the withdrawal, recognised by
  // its missing buffer.
  ASSERT_EQ(machine.bootLogo().Calls().size(), 2u);
  EXPECT_FALSE(machine.bootLogo().Calls()[1].hasBuffer);
  EXPECT_EQ(machine.bootLogo().Current(), nullptr);
  // Once is enough.
  ASSERT_STATUS(EFI_SUCCESS, machine.PrepareConsole());
  EXPECT_EQ(machine.bootLogo().Calls().size(), 2u);
  ExpectCleanFirmware(machine);
}

TEST(BootLogoHandOff, ARefusedRecordIsLeftAsTheFirmwareHasIt) {
  Machine machine(WithBootLogo2(1920, 1080));
  // Injected before ShowSplash, so the first hand-over is the call that fails. A refused call is
  // still logged, which is why the count below is 1 and not 0.
  machine.firmware().InjectFault("SetBootLogo", EFI_OUT_OF_RESOURCES);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  // The hand-over is an addition: its failure changes nothing of the splash.
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  ASSERT_STATUS(EFI_SUCCESS, machine.PrepareConsole());
  machine.SignalReadyToBoot();
  EXPECT_EQ(machine.bootLogo().Calls().size(), 1u);  // no withdrawal of what it never took
  EXPECT_EQ(machine.acpi().Installs(), 0);           // and no table of our own beside it
  ExpectCleanFirmware(machine);
}

// ---- A BGRT of the driver's own --------------------------------------------

// The one BGRT in the table list, with its image checked against the screen.
void ExpectOwnBgrt(Machine& machine, const Rect& logo,
                   uint8_t status = EFI_ACPI_BGRT_STATUS_DISPLAYED) {
  const auto bgrts = machine.acpi().WithSignature(EFI_ACPI_BGRT_SIGNATURE);
  ASSERT_EQ(bgrts.size(), 1u);
  const std::vector<uint8_t>& bytes = bgrts[0]->bytes;
  ASSERT_EQ(bytes.size(), sizeof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE));
  EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE table;
  std::memcpy(&table, bytes.data(), sizeof(table));
  EXPECT_EQ(table.Header.Length, sizeof(table));
  EXPECT_EQ(table.Header.Revision, 1);
  uint8_t sum = 0;
  for (uint8_t byte : bytes) sum = static_cast<uint8_t>(sum + byte);
  EXPECT_EQ(sum, 0) << "checksum";
  EXPECT_EQ(table.Version, 1);                              // Linux takes versions 0 and 1 only
  EXPECT_EQ(table.Status, status);  // bit 0: displayed; never rotated
  EXPECT_EQ(table.ImageType, EFI_ACPI_BGRT_IMAGE_TYPE_BMP);
  EXPECT_EQ(table.ImageOffsetX, logo.x);
  EXPECT_EQ(table.ImageOffsetY, logo.y);

  // The image: a pool buffer of boot-services data, exactly the BMP's size.
  const auto* bmp = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(table.ImageAddress));
  const uint64_t rowSize = (logo.width * 3 + 3) & ~uint64_t{3};
  const uint64_t fileSize = 54 + rowSize * logo.height;
  bool found = false;
  for (const auto& allocation : machine.firmware().Outstanding()) {
    if (allocation.address != bmp) continue;
    found = true;
    EXPECT_EQ(allocation.type, EfiBootServicesData);
    EXPECT_EQ(allocation.size, fileSize);
  }
  ASSERT_TRUE(found) << "the image is not a pool buffer the driver holds";

  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(Le32(bmp + 2), fileSize);  // Linux maps the image by this size
  EXPECT_EQ(Le32(bmp + 6), 0u);
  EXPECT_EQ(Le32(bmp + 10), 54u);
  EXPECT_EQ(Le32(bmp + 14), 40u);
  EXPECT_EQ(Le32(bmp + 18), logo.width);
  EXPECT_EQ(Le32(bmp + 22), logo.height);  // positive: bottom row first
  EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);
  EXPECT_EQ(bmp[28] | bmp[29] << 8, 24);
  EXPECT_EQ(Le32(bmp + 30), 0u);
  EXPECT_EQ(Le32(bmp + 34), rowSize * logo.height);
  ExpectScreenAt(machine, logo, [&](uint64_t column, uint64_t row) {
    const uint8_t* p = bmp + 54 + (logo.height - 1 - row) * rowSize + column * 3;
    return EFI_GRAPHICS_OUTPUT_BLT_PIXEL{p[0], p[1], p[2], 0};
  });
  for (uint64_t row = 0; row < logo.height; row++) {  // row padding is zero
    for (uint64_t pad = logo.width * 3; pad < rowSize; pad++) {
      ASSERT_EQ(bmp[54 + row * rowSize + pad], 0) << "row " << row;
    }
  }
}

TEST(BgrtOfOurOwn, InstalledAtReadyToBootWithTheLogoAsABmp) {
  // 1024 x 768: image 1 is 546 pixels wide, so its rows need padding.
  for (Screen screen : {Screen{1024, 768}, Screen{1920, 1080}}) {
    SCOPED_TRACE(screen.width);
    Machine machine(WithAcpiOnly(screen.width, screen.height));
    ASSERT_STATUS(EFI_SUCCESS, machine.Start());
    const size_t before = machine.firmware().OutstandingAllocations();
    ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
    const size_t shown = machine.firmware().OutstandingAllocations();
    EXPECT_EQ(machine.acpi().Installs(), 0) << "the table waits for ready-to-boot";

    machine.SignalReadyToBoot();
    ExpectOwnBgrt(machine, DrawnLogo(machine));
    EXPECT_EQ(machine.firmware().OutstandingAllocations(), shown + 1) << "only the BMP stays";
    EXPECT_GT(shown, before);

    ExpectCleanFirmware(machine);
  }
}

TEST(BgrtOfOurOwn, ACustomLogoGetsItsOwnTable) {
  Machine::Config config = WithAcpiOnly();
  // An odd width on purpose: 301 * 3 = 903 bytes are padded to 904, which exercises a single
  // padding byte.
  config.logoPackage = CustomPackage({{301, 99, 0xC0, 0x30, 0x10}});
  Machine machine(config);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  machine.SignalReadyToBoot();
  ExpectOwnBgrt(machine, DrawnLogo(machine));
}

TEST(BgrtOfOurOwn, AnExistingBgrtMakesWayAndOtherTablesStay) {
  Machine machine(WithAcpiOnly());
  machine.acpi().Add(OtherTable(0x50434146));  // "FACP"
  machine.acpi().Add(StockBgrt());
  machine.acpi().Add(OtherTable(0x54445353));  // "SSDT"
  // The two stock tables start at indices 1 and 3. Once the first is removed the other moves to
  // index 2, so a scan that steps on regardless could miss a neighbour.
  machine.acpi().Add(StockBgrt());             // even a second one
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  machine.SignalReadyToBoot();
  ExpectOwnBgrt(machine, DrawnLogo(machine));
  // Four tables less the two stock ones plus the driver's own make three. The foreign tables keep
  // their order at 0 and 1, which puts the new one last.
  ASSERT_EQ(machine.acpi().Tables().size(), 3u);
  EXPECT_EQ(machine.acpi().Tables()[0].Signature(), 0x50434146u);
  EXPECT_EQ(machine.acpi().Tables()[1].Signature(), 0x54445353u);
}

TEST(BgrtOfOurOwn, WithoutTheSdtProtocolTheTableIsAddedAfterTheOthers) {
  Machine::Config config = WithAcpiOnly();
  // Without this protocol the driver cannot list the installed tables and so cannot find the stock
  // BGRT to remove it.
  config.acpiSdt = false;
  Machine machine(config);
  machine.acpi().Add(StockBgrt());
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  machine.SignalReadyToBoot();
  // Both the stock table and the driver's own are present, so ExpectOwnBgrt, which demands exactly
  // one, does not fit here.
  ASSERT_EQ(machine.acpi().WithSignature(EFI_ACPI_BGRT_SIGNATURE).size(), 2u);
  EXPECT_EQ(machine.acpi().Installs(), 1);
  ExpectCleanFirmware(machine);
}

TEST(BgrtOfOurOwn, PrepareConsoleAfterTheInstallRemovesTableAndImage) {
  Machine machine(WithAcpiOnly());
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  // Counted before the BMP exists; returning to this number after PrepareConsole proves that the
  // image was freed along with the table.
  const size_t shown = machine.firmware().OutstandingAllocations();
  machine.SignalReadyToBoot();
  ASSERT_EQ(machine.acpi().WithSignature(EFI_ACPI_BGRT_SIGNATURE).size(), 1u);
  ASSERT_STATUS(EFI_SUCCESS, machine.PrepareConsole());
  EXPECT_TRUE(machine.acpi().Tables().empty());
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), shown);
  // A later ready-to-boot must not bring the table back, since the logo is no longer on the
  // screen.
  machine.SignalReadyToBoot();
  EXPECT_TRUE(machine.acpi().Tables().empty());
  ExpectCleanFirmware(machine);
}

TEST(BgrtOfOurOwn, ATableThatCannotBeRemovedKeepsItsImage) {
  Machine machine(WithAcpiOnly());
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  machine.SignalReadyToBoot();
  const Rect logo = DrawnLogo(machine);
  // Injected after the install, so the failure hits the removal in PrepareConsole, which must
  // still report success.
  machine.firmware().InjectFault("UninstallAcpiTable", EFI_DEVICE_ERROR);
  ASSERT_STATUS(EFI_SUCCESS, machine.PrepareConsole());
  // The table still points at the BMP: freeing it would leave the OS a
  // dangling image.
  ASSERT_EQ(machine.acpi().Tables().size(), 1u);
  EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE table;
  std::memcpy(&table, machine.acpi().Tables()[0].bytes.data(), sizeof(table));
  // The address is read from the table that stayed behind, and the buffer it names must still be
  // allocated.
  EXPECT_TRUE(machine.firmware().OwnsPool(
      reinterpret_cast<const void*>(static_cast<uintptr_t>(table.ImageAddress))));
  EXPECT_EQ(table.ImageOffsetX, logo.x);
  ExpectCleanFirmware(machine);
}

// Failures on the way to the table: no table of ours, nothing held, the
// firmware's own BGRT kept.
struct BgrtFault {
  const char* name;
  const char* service;
  int skip;  // calls of the service that pass first
  // Tables present after the failure. The test adds one stock BGRT, so 1 means that it survived
  // and nothing joined it.
  size_t tablesLeft;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BgrtFault. Without it a failing row would be printed as raw bytes.
void PrintTo(const BgrtFault& row, std::ostream* os) { *os << row.name; }

class BgrtFaultTest : public ::testing::TestWithParam<BgrtFault> {};

TEST_P(BgrtFaultTest, NothingIsHeldAndTheSplashIsUnchanged) {
  const BgrtFault& row = GetParam();
  Machine machine(WithAcpiOnly());
  machine.acpi().Add(StockBgrt());
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  const size_t shown = machine.firmware().OutstandingAllocations();
  // Injected after ShowSplash so that the splash's own allocations pass; with skip 0 the first
  // matching call during ready-to-boot fails.
  machine.firmware().InjectFault(row.service, EFI_OUT_OF_RESOURCES, row.skip);
  machine.SignalReadyToBoot();
  // A refused install is not counted here, unlike a refused SetBootLogo, which does appear in
  // Calls().
  EXPECT_EQ(machine.acpi().Installs(), 0);
  EXPECT_EQ(machine.acpi().Tables().size(), row.tablesLeft);
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), shown);
  ExpectCleanFirmware(machine);
}

// InstallRefused fixes an order: the firmware's BGRT may be removed only after the new table has
// been accepted, or tablesLeft would be 0.
INSTANTIATE_TEST_SUITE_P(BootLogoHandOff, BgrtFaultTest,
                         ::testing::Values(BgrtFault{"NoPoolForTheBmp", "AllocatePool", 0, 1},
                                           BgrtFault{"InstallRefused", "InstallAcpiTable", 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BgrtOfOurOwn, TablesThatCannotBeListedStillGetOursAdded) {
  Machine machine(WithAcpiOnly());
  machine.acpi().Add(OtherTable(0x50434146));
  // Listing fails, so no table can be removed, yet the install must go ahead. There is no stock
  // BGRT here, which lets ExpectOwnBgrt insist on a single one.
  machine.firmware().InjectFault("GetAcpiTable", EFI_DEVICE_ERROR, 0, -1);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  machine.SignalReadyToBoot();
  ExpectOwnBgrt(machine, DrawnLogo(machine));
  EXPECT_EQ(machine.acpi().Tables().size(), 2u);
}

// ---- Our table across boot options and other producers ----------------------

// The boot manager signals ready-to-boot before each boot option; a second
// one means the first option came back and the screen has moved on.
TEST(BgrtOfOurOwn, ALaterReadyToBootKeepsTheImageButNotTheDisplayedStatus) {
  Machine machine(WithAcpiOnly());
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  const Rect logo = DrawnLogo(machine);
  machine.SignalReadyToBoot();
  ExpectOwnBgrt(machine, logo);
  const size_t held = machine.firmware().OutstandingAllocations();

  machine.SignalReadyToBoot();
  ExpectOwnBgrt(machine, logo, 0);
  EXPECT_EQ(machine.firmware().OutstandingAllocations(), held) << "the same BMP, no second one";
  machine.SignalReadyToBoot();
  ExpectOwnBgrt(machine, logo, 0);
  EXPECT_EQ(machine.acpi().Installs(), 2) << "status cleared once";

  // Text mode now has no displayed logo to withdraw: the table stays as the
  // boot manager left it.
  ASSERT_STATUS(EFI_SUCCESS, machine.PrepareConsole());
  EXPECT_EQ(machine.acpi().WithSignature(EFI_ACPI_BGRT_SIGNATURE).size(), 1u);
  EXPECT_EQ(machine.acpi().Uninstalls(), 1);
  ExpectCleanFirmware(machine);
}

// A BGRT producer of the platform, ready-to-boot handler and all.
struct Producer {
  const char* name;
  EFI_TPL tpl;
  bool beforeDriver;  // created before the driver's event: runs after it at the same TPL
};

void PrintTo(const Producer& row, std::ostream* os) { *os << row.name; }

VOID EFIAPI InstallStockBgrt(EFI_EVENT, VOID* context) {
  static_cast<AcpiTables*>(context)->Add(StockBgrt());
}

class LaterProducerTest : public ::testing::TestWithParam<Producer> {};

TEST_P(LaterProducerTest, OnlyOurTableIsLeftWhenTheBootOptionStarts) {
  const Producer& row = GetParam();
  Machine machine(WithAcpiOnly());
  machine.Assemble();
  EFI_EVENT producer = nullptr;
  auto createProducer = [&] {
    sim::Firmware::Scope scope(machine.firmware());
    ASSERT_STATUS(EFI_SUCCESS, machine.firmware().BootServices()->CreateEventEx(
                                   EVT_NOTIFY_SIGNAL, row.tpl, InstallStockBgrt, &machine.acpi(),
                                   &gEfiEventReadyToBootGuid, &producer));
  };
  if (row.beforeDriver) createProducer();
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  if (!row.beforeDriver) createProducer();
  const Rect logo = DrawnLogo(machine);
  for (uint8_t status : {uint8_t{EFI_ACPI_BGRT_STATUS_DISPLAYED}, uint8_t{0}}) {
    machine.SignalReadyToBoot();  // the producer adds its table every time
    ExpectOwnBgrt(machine, logo, status);
  }
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(
    BootLogoHandOff, LaterProducerTest,
    ::testing::Values(Producer{"SameTplRunningAfterOurs", TPL_CALLBACK, true},
                      Producer{"SameTplRunningBeforeOurs", TPL_CALLBACK, false},
                      Producer{"HigherTpl", TPL_NOTIFY, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BgrtOfOurOwn, TheReadyToBootEventIsCreatedOnceAndClosedWithTheTable) {
  Machine machine(WithAcpiOnly());
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  EXPECT_EQ(machine.firmware().EventCount(&gEfiEventReadyToBootGuid), 0u);
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  const size_t events = machine.firmware().EventCount();
  const int created = machine.firmware().CallCount("CreateEventEx");
  EXPECT_EQ(machine.firmware().EventCount(&gEfiEventReadyToBootGuid), 1u);
  for (int boot = 0; boot < 3; boot++) machine.SignalReadyToBoot();
  EXPECT_EQ(machine.firmware().EventCount(), events);
  EXPECT_EQ(machine.firmware().CallCount("CreateEventEx"), created);
  EXPECT_STATUS(EFI_UNSUPPORTED, machine.ShowSplash());  // a second call hands nothing over
  EXPECT_EQ(machine.firmware().EventCount(), events);
  ExpectCleanFirmware(machine);
}

// Every way our table ends closes the events with it.
struct TableEnd {
  const char* name;
  std::function<void(Machine&)> run;  // after ShowSplash
};

void PrintTo(const TableEnd& row, std::ostream* os) { *os << row.name; }

class TableEndTest : public ::testing::TestWithParam<TableEnd> {};

TEST_P(TableEndTest, NoEventOfTheHandOverIsLeft) {
  Machine machine(WithAcpiOnly());
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  const size_t started = machine.firmware().EventCount();
  ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
  ASSERT_GT(machine.firmware().EventCount(), started);
  GetParam().run(machine);
  EXPECT_EQ(machine.firmware().EventCount(), started);
  EXPECT_EQ(machine.firmware().EventCount(&gEfiEventReadyToBootGuid), 0u);
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(
    BootLogoHandOff, TableEndTest,
    ::testing::Values(
        TableEnd{"WithdrawnBeforeReadyToBoot",
                 [](Machine& m) { EXPECT_STATUS(EFI_SUCCESS, m.PrepareConsole()); }},
        TableEnd{"WithdrawnAfterTheInstall",
                 [](Machine& m) {
                   m.SignalReadyToBoot();
                   EXPECT_STATUS(EFI_SUCCESS, m.PrepareConsole());
                 }},
        TableEnd{"InstallRefused",
                 [](Machine& m) {
                   m.firmware().InjectFault("InstallAcpiTable", EFI_OUT_OF_RESOURCES);
                   m.SignalReadyToBoot();
                   m.SignalReadyToBoot();  // no second try on a later boot option
                   EXPECT_EQ(m.acpi().Installs(), 0);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<uint8_t> Fadt(const char (&oemId)[7], const char (&oemTableId)[9], uint32_t revision) {
  EFI_ACPI_DESCRIPTION_HEADER header{};
  header.Signature = 0x50434146;  // "FACP"
  header.Length = sizeof(header);
  std::memcpy(header.OemId, oemId, 6);
  std::memcpy(&header.OemTableId, oemTableId, 8);
  header.OemRevision = revision;
  std::vector<uint8_t> bytes(sizeof(header));
  std::memcpy(bytes.data(), &header, sizeof(header));
  return bytes;
}

TEST(BgrtOfOurOwn, TheOemFieldsAreThoseOfThePlatformsFadt) {
  struct Case {
    bool fadt, sdt;
    const char* oemId;
    const char* oemTableId;
    uint32_t revision;
  };
  for (const Case& c : {Case{true, true, "BOCHS ", "BXPC    ", 1},
                        Case{false, true, "SPLASH", "SPLASHDX", 1},
                        Case{true, false, "SPLASH", "SPLASHDX", 1}}) {
    SCOPED_TRACE(std::string(c.fadt ? "FADT" : "no FADT") + (c.sdt ? "" : ", no SDT"));
    Machine::Config config = WithAcpiOnly();
    config.acpiSdt = c.sdt;
    Machine machine(config);
    if (c.fadt) machine.acpi().Add(Fadt("BOCHS ", "BXPC    ", 1));
    ASSERT_STATUS(EFI_SUCCESS, machine.Start());
    ASSERT_STATUS(EFI_SUCCESS, machine.ShowSplash());
    machine.SignalReadyToBoot();
    const auto bgrts = machine.acpi().WithSignature(EFI_ACPI_BGRT_SIGNATURE);
    ASSERT_EQ(bgrts.size(), 1u);
    EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE table;
    std::memcpy(&table, bgrts[0]->bytes.data(), sizeof(table));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.Header.OemId), 6), c.oemId);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&table.Header.OemTableId), 8),
              c.oemTableId);
    EXPECT_EQ(table.Header.OemRevision, c.revision);
    EXPECT_EQ(table.Header.CreatorId, 0x444C5053u);  // the creator stays ours
    uint8_t sum = 0;
    for (uint8_t byte : bgrts[0]->bytes) sum = static_cast<uint8_t>(sum + byte);
    EXPECT_EQ(sum, 0) << "checksum";
  }
}

// ---- Boots on which nothing is handed on -----------------------------------

struct NoHandOver {
  const char* name;
  // Runs before the Machine is built from the configuration; run acts on the started machine.
  std::function<void(Machine::Config&)> configure;
  std::function<void(Machine&)> run;  // after Start
};

void PrintTo(const NoHandOver& row, std::ostream* os) { *os << row.name; }

class NoHandOverTest : public ::testing::TestWithParam<NoHandOver> {};

// Runs each row twice, once with the boot-logo record and once with the ACPI protocol alone, so
// neither way of handing over can slip through.
TEST_P(NoHandOverTest, TheFirmwareIsNotToldOfALogo) {
  for (bool record : {true, false}) {
    SCOPED_TRACE(record ? "boot-logo record" : "ACPI table protocol");
    Machine::Config config = record ? WithBootLogo2(1920, 1080) : WithAcpiOnly();
    GetParam().configure(config);
    Machine machine(config);
    ASSERT_STATUS(EFI_SUCCESS, machine.Start());
    GetParam().run(machine);
    machine.SignalReadyToBoot();
    // Current() is checked rather than the number of calls, because the text-mode row rightly
    // makes two: the hand-over and its withdrawal.
    EXPECT_EQ(machine.bootLogo().Current(), nullptr);
    EXPECT_EQ(machine.acpi().Installs(), 0);
    ExpectCleanFirmware(machine);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BootLogoHandOff, NoHandOverTest,
    ::testing::Values(
        // The policy that keeps the image from GetLogoImage keeps it from the OS.
        NoHandOver{"LogoPolicyBlocksTheImage", [](Machine::Config& c) { c.tbq = Tbq(1, 2); },
                   [](Machine& m) { EXPECT_STATUS(EFI_SUCCESS, m.ShowSplash()); }},
        NoHandOver{"FlashUpdate", [](Machine::Config& c) { c.bootMode = BOOT_ON_FLASH_UPDATE; },
                   [](Machine& m) { EXPECT_STATUS(EFI_SUCCESS, m.ShowSplash()); }},
        NoHandOver{"ShowSplashNeverCalled", [](Machine::Config&) {}, [](Machine&) {}},
        NoHandOver{"ImageNotDecoded", [](Machine::Config&) {},
                   [](Machine& m) {
                     m.firmware().InjectFault("GetImage", EFI_NOT_FOUND);
                     EXPECT_STATUS(EFI_NOT_FOUND, m.ShowSplash());
                   }},
        NoHandOver{"NoGraphicsConsole", [](Machine::Config& c) { c.gop = false; },
                   [](Machine& m) { EXPECT_STATUS(EFI_UNSUPPORTED, m.ShowSplash()); }},
        NoHandOver{"TextModeBeforeReadyToBoot", [](Machine::Config&) {},
                   [](Machine& m) {
                     EXPECT_STATUS(EFI_SUCCESS, m.ShowSplash());
                     EXPECT_STATUS(EFI_SUCCESS, m.PrepareConsole());
                   }},
        NoHandOver{"LogoWiderThanTheScreen",
                   [](Machine::Config& c) {
                     c.logoPackage = CustomPackage({{2000, 100, 1, 2, 3}});
                   },
                   [](Machine& m) { EXPECT_STATUS(EFI_SUCCESS, m.ShowSplash()); }},
        NoHandOver{"LogoTallerThanTheScreen",
                   [](Machine::Config& c) {
                     c.logoPackage = CustomPackage({{200, 1100, 1, 2, 3}});
                   },
                   [](Machine& m) { EXPECT_STATUS(EFI_SUCCESS, m.ShowSplash()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootLogoHandOff, UntilReadyToBootTheHandOverHoldsNoPool) {
  Machine withInterfaces(WithAcpiOnly());
  Machine without;
  // Both machines go through the same steps, so any difference in their pool counts comes from
  // preparing the hand-over.
  for (Machine* machine : {&withInterfaces, &without}) {
    ASSERT_STATUS(EFI_SUCCESS, machine->Start());
    ASSERT_STATUS(EFI_SUCCESS, machine->ShowSplash());
  }
  // Arming the table costs an event, not pool.
  EXPECT_EQ(withInterfaces.firmware().OutstandingAllocations(),
            without.firmware().OutstandingAllocations());
  // Ready-to-boot must also pass quietly on a machine with neither interface.
  without.SignalReadyToBoot();
  EXPECT_EQ(without.bootLogo().Calls().size(), 0u);
  EXPECT_EQ(without.acpi().Installs(), 0);
  ExpectCleanFirmware(without);
}

}  // namespace
}  // namespace splash::test
