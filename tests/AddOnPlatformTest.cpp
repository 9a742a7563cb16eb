// SplashPlatformDxe added to a firmware that has its own logo provider (as
// when both modules are started from Driver#### options): BDS's boot-logo
// library asks the first platform-logo instance, so the platform module must
// answer it with the splash when the driver is there, and with the firmware's
// own logo when it is not.
#include <gtest/gtest.h>

#include <memory>

#include "support/DrawingSupport.h"
#include "support/TestSupport.h"
#include "uefi/PlatformLogo.h"

namespace splash::test {
namespace {

using sim::DriverImage;
using sim::Firmware;

// The firmware's own provider (LogoDxe): one image, then EFI_NOT_FOUND.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL gStockPixels[4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 0}};
int gStockCalls;

EFI_STATUS EFIAPI StockGetImage(EDKII_PLATFORM_LOGO_PROTOCOL* This, UINT32* Instance,
                                EFI_IMAGE_INPUT* Image, EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE* Attribute,
                                INTN* OffsetX, INTN* OffsetY) {
  gStockCalls++;
  if (*Instance != 0) return EFI_NOT_FOUND;
  (*Instance)++;
  Image->Flags = 0;
  Image->Width = 2;
  Image->Height = 2;
  Image->Bitmap = gStockPixels;
  *Attribute = 3;  // centred
  *OffsetX = 0;
  *OffsetY = -40;
  return EFI_SUCCESS;
}

EDKII_PLATFORM_LOGO_PROTOCOL gStockLogo = {StockGetImage};

EFI_HANDLE InstallStockLogo(Machine& machine) {
  gStockCalls = 0;
  machine.Assemble();
  EFI_HANDLE handle = machine.firmware().NewHandle();
  machine.firmware().InstallProtocol(handle, gEdkiiPlatformLogoProtocolGuid, &gStockLogo);
  return handle;
}

// Loads the platform module and runs its entry, as the first Driver#### option.
std::unique_ptr<DriverImage> StartPlatformModule(Machine& machine) {
  machine.Assemble();
  auto image = std::make_unique<DriverImage>(DriverImage::PlatformModulePath(), "SplashPlatformEntry");
  Firmware::Scope scope(machine.firmware());
  EXPECT_STATUS(EFI_SUCCESS, image->CallEntryPoint(machine.firmware().NewHandle(),
                                                   machine.firmware().SystemTable()));
  return image;
}

// What BDS's BootLogoEnableLogo gets: the first instance, asked until it fails.
struct LogoAnswers {
  EDKII_PLATFORM_LOGO_PROTOCOL* protocol = nullptr;
  std::vector<EFI_IMAGE_INPUT> images;
  std::vector<INTN> offsetsY;
  EFI_STATUS last = EFI_SUCCESS;
};

LogoAnswers AskForLogo(Machine& machine) {
  LogoAnswers answers;
  Firmware::Scope scope(machine.firmware());
  EXPECT_STATUS(EFI_SUCCESS, machine.firmware().BootServices()->LocateProtocol(
                                 const_cast<EFI_GUID*>(&gEdkiiPlatformLogoProtocolGuid), nullptr,
                                 reinterpret_cast<void**>(&answers.protocol)));
  if (answers.protocol == nullptr) return answers;
  UINT32 instance = 0;
  for (int round = 0; round < 8; round++) {
    EFI_IMAGE_INPUT image{};
    EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE attribute = 0;
    INTN x = 0, y = 0;
    answers.last = answers.protocol->GetImage(answers.protocol, &instance, &image, &attribute, &x, &y);
    if (EFI_ERROR(answers.last)) break;
    answers.images.push_back(image);
    answers.offsetsY.push_back(y);
  }
  return answers;
}

Machine::Config SplashConfig() {
  Machine::Config config;
  config.textMode = 1;  // 80 x 50, as OVMF has it when BDS asks for the logo
  config.config = MorvexConfig(1, 0);
  return config;
}

// The screen a machine with the splash built in shows.
std::vector<uint32_t> BuiltInScreen() {
  Machine reference(SplashConfig());
  EXPECT_STATUS(EFI_SUCCESS, reference.Start());
  EXPECT_STATUS(EFI_SUCCESS, reference.ShowSplash());
  reference.SignalPromptGroup();
  return Snapshot(reference);
}

TEST(AddOnPlatform, TakesTheFirmwaresLogoOverAndShowsTheSplash) {
  Machine machine(SplashConfig());
  EFI_HANDLE stockHandle = InstallStockLogo(machine);
  auto platform = StartPlatformModule(machine);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());

  // Still one instance, on the provider's handle, now the module's.
  ASSERT_EQ(machine.firmware().HandlesWith(gEdkiiPlatformLogoProtocolGuid),
            std::vector<EFI_HANDLE>{stockHandle});
  const LogoAnswers answers = AskForLogo(machine);
  EXPECT_NE(answers.protocol, &gStockLogo);
  EXPECT_STATUS(EFI_NOT_FOUND, answers.last);
  EXPECT_TRUE(answers.images.empty()) << "BDS must not draw its own logo over the splash";
  EXPECT_EQ(gStockCalls, 0);
  EXPECT_EQ(Snapshot(machine), BuiltInScreen()) << "splash and prompt as on a built-in machine";

  // BDS may ask again (a boot option that returned): nothing is drawn twice.
  EXPECT_STATUS(EFI_NOT_FOUND, AskForLogo(machine).last);
  EXPECT_EQ(machine.display().DrawLog().size(), 1u);
  EXPECT_EQ(gStockCalls, 0);
  ExpectCleanFirmware(machine);
}

// Each row: why no splash is shown; the firmware's logo must come through.
struct NoSplash {
  const char* name;
  void (*prepare)(Machine&);
  bool startDriver;
  EFI_STATUS driverEntry;
};

void PrintTo(const NoSplash& row, std::ostream* os) { *os << row.name; }

const NoSplash kNoSplash[] = {
    {"DriverMissing", [](Machine&) {}, false, EFI_SUCCESS},
    // Started before anything provides the image display (DriverOrder
    // reversed): the driver's entry fails and installs nothing.
    {"DriverStartedTooEarly", [](Machine& m) { m.config().imageDisplay = false; }, true, EFI_NOT_FOUND},
    {"NoGraphicsConsole", [](Machine& m) { m.config().gop = false; }, true, EFI_SUCCESS},
};

class AddOnWithoutSplash : public ::testing::TestWithParam<NoSplash> {};

TEST_P(AddOnWithoutSplash, HandsOutTheFirmwaresOwnLogo) {
  const NoSplash& row = GetParam();
  Machine machine(SplashConfig());
  row.prepare(machine);
  InstallStockLogo(machine);
  auto platform = StartPlatformModule(machine);
  if (row.startDriver) EXPECT_STATUS(row.driverEntry, machine.Start());

  const LogoAnswers answers = AskForLogo(machine);
  ASSERT_EQ(answers.images.size(), 1u);
  EXPECT_EQ(answers.images[0].Bitmap, gStockPixels);
  EXPECT_EQ(answers.images[0].Width, 2u);
  EXPECT_EQ(answers.offsetsY[0], -40);
  EXPECT_STATUS(EFI_NOT_FOUND, answers.last);
  EXPECT_EQ(gStockCalls, 2) << "every request, instance numbers as BDS counts them";
  if (machine.gop() != nullptr) EXPECT_EQ(NonBlackBox(machine), Box{}) << "the driver drew nothing";
  EXPECT_EQ(machine.display().DrawLog().size(), 0u);
  ExpectCleanFirmware(machine);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddOnWithoutSplash, ::testing::ValuesIn(kNoSplash),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AddOnPlatform, WithoutAProviderInstallsItsOwnInstance) {
  Machine machine(SplashConfig());
  auto platform = StartPlatformModule(machine);
  ASSERT_STATUS(EFI_SUCCESS, machine.Start());
  EXPECT_EQ(machine.firmware().HandlesWith(gEdkiiPlatformLogoProtocolGuid).size(), 1u);

  const LogoAnswers answers = AskForLogo(machine);
  EXPECT_STATUS(EFI_NOT_FOUND, answers.last);
  EXPECT_TRUE(answers.images.empty());
  EXPECT_EQ(Snapshot(machine), BuiltInScreen());
  ExpectCleanFirmware(machine);
}

}  // namespace
}  // namespace splash::test
