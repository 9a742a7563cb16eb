// A whole simulated machine: firmware, console devices, platform protocols and
// a freshly loaded driver. Tests and tools boot through this facade.
//
// The devices are assembled from the Config on first need (Start(), or any
// device accessor). The platform side of the Config (revision, boot mode,
// variables, which imaging protocols exist) may still change until Start(),
// which applies what changed; the device geometry is fixed once assembled.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "include/ImageDisplay.h"
#include "include/SplashControl.h"
#include "include/SplashLaunch.h"
#include "include/SplashVariables.h"
#include "sim/BootGraphics.h"
#include "sim/Cmos.h"
#include "sim/DriverImage.h"
#include "sim/Firmware.h"
#include "sim/Gop.h"
#include "sim/HiiImage.h"
#include "sim/ImageDisplay.h"
#include "sim/TextConsole.h"
#include "uefi/Uefi.h"

namespace splash::sim {

class Machine {
 public:
  // A further GOP handle, created before the console handle so that it comes
  // first in handle order.
  struct ExtraGop {
    uint32_t width = 800, height = 600;
    bool textOutput = false;  // carries a (separate) text output too
    bool devicePath = false;
  };

  struct Config {
    uint32_t width = 1920, height = 1080;
    EFI_GRAPHICS_PIXEL_FORMAT pixelFormat = PixelBlueGreenRedReserved8BitPerColor;
    uint32_t pixelsPerScanLine = 0;  // 0: = width
    bool gop = true;  // console handle carries GOP + text output + device path
    std::vector<TextConsole::Mode> textModes = {{80, 25}, {80, 50}, {100, 31}};
    int32_t textMode = 0;
    uint32_t revision = (2u << 16) | 70;
    std::optional<uint32_t> bootMode = 0;  // nullopt: no hand-off block list
    // Contents of "TBQ", "SplashLogoPackage", "MorvexConfig" (absent when unset).
    std::optional<std::vector<uint8_t>> tbq, logoPackage, config;
    // The attributes "SplashLogoPackage" is stored with (an OS may create it
    // authenticated, say); the others are always NV | BS | RT.
    uint32_t logoPackageAttributes =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    bool imageDisplay = true, imageDisplayNull = false;  // absent / NULL interface
    bool hiiImage = true, hiiImageNull = false;
    // The logo hand-over to the OS: EDK II's boot-logo record, the ACPI table
    // protocol and its SDT companion (listing tables).
    bool bootLogo2 = false, acpiTable = false, acpiSdt = true;
    // How the platform's AddPackages registers (see ImageDisplay.h) and what
    // a would-hang or out-of-bounds walk of the HII database does.
    ImageDisplay::Registration registration = ImageDisplay::Registration::Careful;
    PlatformFaultAction platformFaults = PlatformFaultAction::Error;
    std::vector<ExtraGop> gopsBeforeConsole;
    std::string driverPath;  // empty: DriverImage::DefaultPath()
  };

  Machine();
  explicit Machine(Config config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Config& config() { return config_; }
  // Builds devices, handles and variables from config(); idempotent.
  void Assemble();
  // The protocol handles of the platform (nullptr before assembly).
  EFI_HANDLE HiiImageHandle() const { return hiiHandle_; }
  EFI_HANDLE ImageDisplayHandle() const { return displayHandle_; }

  // Loads a fresh driver copy and calls _ModuleEntryPoint(image, system table).
  // A second Start() on the same machine returns EFI_ALREADY_STARTED.
  EFI_STATUS Start();
  // ShowSplash of the SPLASH_LAUNCH_PROTOCOL on the image handle
  // (EFI_NOT_FOUND when it is not installed).
  EFI_STATUS ShowSplash();
  void SignalPromptGroup();
  void SignalReadyToBoot();

  // Installed on the image handle, else nullptr.
  SPLASH_LAUNCH_PROTOCOL* Launch();
  SPLASH_CONTROL_PROTOCOL* Control();
  // Control protocol members, called with this machine's firmware active.
  EFI_STATUS PrepareConsole();
  EFI_STATUS ShowMessage(const std::u16string& message);
  EFI_STATUS ClearPrompt();
  EFI_STATUS GetLogoImage(EFI_IMAGE_INPUT** image);

  EFI_HANDLE ImageHandle();
  EFI_HANDLE ConsoleHandle();

  Firmware& firmware() { return *firmware_; }
  Cmos& cmos() { return firmware_->cmos(); }
  GopDevice* gop();  // nullptr without a graphics console
  TextConsole& console();
  HiiDatabase& hii();
  ImageDisplay& display();
  BootLogoRecord& bootLogo();
  AcpiTables& acpi();
  DriverImage* driver() { return driver_.get(); }  // nullptr before Start()
  std::vector<GopDevice*> extraGops();

  bool WritePng(const std::string& path);
  // Every frame buffer's guard zones untouched.
  bool GuardsIntact();

 private:
  // Applies the platform side of the Config; with `applied`, only what
  // differs from it.
  void ApplyPlatform(const Config* applied);

  Config config_;
  Config assembled_config_;
  std::unique_ptr<Firmware> firmware_;
  bool assembled_ = false;
  EFI_HANDLE imageHandle_ = nullptr;
  EFI_HANDLE consoleHandle_ = nullptr;
  EFI_HANDLE hiiHandle_ = nullptr;
  EFI_HANDLE displayHandle_ = nullptr;
  std::vector<uint8_t> devicePath_;
  std::vector<std::vector<uint8_t>> extraPaths_;
  std::vector<std::unique_ptr<GopDevice>> extraGops_;
  std::vector<std::unique_ptr<TextConsole>> extraConsoles_;
  std::unique_ptr<GopDevice> gop_;
  std::unique_ptr<TextConsole> console_;
  std::unique_ptr<HiiDatabase> hii_;
  std::unique_ptr<ImageDisplay> display_;
  std::unique_ptr<BootLogoRecord> bootLogo_;
  std::unique_ptr<AcpiTables> acpi_;
  EFI_HANDLE bootLogoHandle_ = nullptr;
  EFI_HANDLE acpiHandle_ = nullptr;
  // Last member: unloaded first, before the devices and the firmware.
  std::unique_ptr<DriverImage> driver_;
};

}  // namespace splash::sim
