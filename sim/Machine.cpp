#include "sim/Machine.h"

#include <stdexcept>

#include "sim/PngWriter.h"

namespace splash::sim {
namespace {

constexpr uint32_t kVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// PCI(2,0) of the display controller, then the end of the path.
std::vector<uint8_t> DisplayDevicePath(uint8_t device) {
  // In a PCI node the two-byte length, 6, is followed by the function and only then the device.
  return {HARDWARE_DEVICE_PATH, 0x01, 6, 0, 0x00, device,
          END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
}

bool SameModes(const std::vector<TextConsole::Mode>& a, const std::vector<TextConsole::Mode>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].columns != b[i].columns || a[i].rows != b[i].rows ||
        a[i].queryFails != b[i].queryFails || a[i].setFails != b[i].setFails) {
      return false;
    }
  }
  return true;
}

// Covers the settings that only Assemble reads. A new one of that kind must be compared here, or
// changing it between assembly and Start would be ignored without an error.
bool SameDevices(const Machine::Config& a, const Machine::Config& b) {
  if (a.gopsBeforeConsole.size() != b.gopsBeforeConsole.size()) return false;
  for (size_t i = 0; i < a.gopsBeforeConsole.size(); i++) {
    const Machine::ExtraGop& x = a.gopsBeforeConsole[i];
    const Machine::ExtraGop& y = b.gopsBeforeConsole[i];
    if (x.width != y.width || x.height != y.height || x.textOutput != y.textOutput ||
        x.devicePath != y.devicePath) {
      return false;
    }
  }
  return a.width == b.width && a.height == b.height && a.pixelFormat == b.pixelFormat &&
         a.pixelsPerScanLine == b.pixelsPerScanLine && a.gop == b.gop &&
         a.textMode == b.textMode && SameModes(a.textModes, b.textModes);
}

}  // namespace

Machine::Machine() : Machine(Config{}) {}

Machine::Machine(Config config)
    : config_(std::move(config)), firmware_(std::make_unique<Firmware>()) {}

Machine::~Machine() {
  // Unload the driver while the firmware that served it is still the active
  // one, then let the members go in reverse order.
  Firmware::Scope scope(*firmware_);
  driver_.reset();
}

void Machine::Assemble() {
  if (assembled_) return;
  assembled_ = true;
  Firmware& fw = *firmware_;
  imageHandle_ = fw.NewHandle();

  // Device 2 is the console's, so the extras count up from 3. Only those with a path use a number:
  // if the second of three has none, the others get 3 and 4.
  uint8_t pciDevice = 3;
  for (const ExtraGop& extra : config_.gopsBeforeConsole) {
    auto gop = std::make_unique<GopDevice>(fw, extra.width, extra.height);
    EFI_HANDLE handle = fw.NewHandle();
    fw.InstallProtocol(handle, gEfiGraphicsOutputProtocolGuid, gop->Protocol());
    if (extra.textOutput) {
      auto text = std::make_unique<TextConsole>(fw, config_.textModes, config_.textMode,
                                                gop.get());
      fw.InstallProtocol(handle, gEfiSimpleTextOutProtocolGuid, text->Protocol());
      extraConsoles_.push_back(std::move(text));
    }
    if (extra.devicePath) {
      // The installed interface is the path's own bytes, so they are kept in a member. A moved
      // vector keeps its buffer, so the pointer survives growth of extraPaths_.
      extraPaths_.push_back(DisplayDevicePath(pciDevice++));
      fw.InstallProtocol(handle, gEfiDevicePathProtocolGuid, extraPaths_.back().data());
    }
    extraGops_.push_back(std::move(gop));
  }

  consoleHandle_ = fw.NewHandle();
  if (config_.gop) {
    gop_ = std::make_unique<GopDevice>(fw, config_.width, config_.height, config_.pixelFormat,
                                       config_.pixelsPerScanLine);
    fw.InstallProtocol(consoleHandle_, gEfiGraphicsOutputProtocolGuid, gop_->Protocol());
  }
  console_ = std::make_unique<TextConsole>(fw, config_.textModes, config_.textMode, gop_.get());
  fw.InstallProtocol(consoleHandle_, gEfiSimpleTextOutProtocolGuid, console_->Protocol());
  if (config_.gop) {
    devicePath_ = DisplayDevicePath(2);
    fw.InstallProtocol(consoleHandle_, gEfiDevicePathProtocolGuid, devicePath_.data());
  }
  fw.SetConOut(consoleHandle_, console_->Protocol());

  hii_ = std::make_unique<HiiDatabase>(fw);
  display_ = std::make_unique<ImageDisplay>(fw, *hii_, gop_.get());
  hiiHandle_ = fw.NewHandle();
  displayHandle_ = fw.NewHandle();
  bootLogo_ = std::make_unique<BootLogoRecord>(fw);
  acpi_ = std::make_unique<AcpiTables>(fw);
  bootLogoHandle_ = fw.NewHandle();
  acpiHandle_ = fw.NewHandle();
  // Null means nothing was applied before, so the whole configuration is put in place. The copy
  // taken next is what Start compares with.
  ApplyPlatform(nullptr);
  assembled_config_ = config_;
}

void Machine::ApplyPlatform(const Config* applied) {
  Firmware& fw = *firmware_;
  const Config& c = config_;
  if (applied == nullptr || applied->revision != c.revision) fw.SetRevision(c.revision);
  if (applied == nullptr || applied->bootMode != c.bootMode) fw.SetBootMode(c.bootMode);
  display_->SetRegistration(c.registration);
  hii_->SetFaultAction(c.platformFaults);

  auto wire = [&](EFI_HANDLE handle, const EFI_GUID& guid, bool present, bool null,
                  void* interface) {
    if (fw.HasProtocol(handle, guid)) fw.UninstallProtocol(handle, guid);
    if (present) fw.InstallProtocol(handle, guid, null ? nullptr : interface);
  };
  if (applied == nullptr || applied->hiiImage != c.hiiImage ||
      applied->hiiImageNull != c.hiiImageNull) {
    wire(hiiHandle_, gEfiHiiImageProtocolGuid, c.hiiImage, c.hiiImageNull, hii_->Protocol());
  }
  if (applied == nullptr || applied->imageDisplay != c.imageDisplay ||
      applied->imageDisplayNull != c.imageDisplayNull) {
    wire(displayHandle_, gImageDisplayProtocolGuid, c.imageDisplay, c.imageDisplayNull,
         display_->Protocol());
  }
  if (applied == nullptr || applied->bootLogo2 != c.bootLogo2) {
    wire(bootLogoHandle_, gEdkiiBootLogo2ProtocolGuid, c.bootLogo2, false, bootLogo_->Protocol());
  }
  if (applied == nullptr || applied->acpiTable != c.acpiTable || applied->acpiSdt != c.acpiSdt) {
    wire(acpiHandle_, gEfiAcpiTableProtocolGuid, c.acpiTable, false, acpi_->Protocol());
    wire(acpiHandle_, gEfiAcpiSdtProtocolGuid, c.acpiTable && c.acpiSdt, false, acpi_->Sdt());
  }

  auto variable = [&](const std::optional<std::vector<uint8_t>>& was,
                      const std::optional<std::vector<uint8_t>>& now, const char16_t* name,
                      const EFI_GUID& guid, uint32_t attributes = kVariableAttributes,
                      bool sameAttributes = true) {
    if (applied != nullptr && was == now && sameAttributes) return;
    if (now) {
      fw.SetVariable(name, guid, attributes, *now);
    } else if (applied != nullptr) {
      fw.DeleteVariable(name, guid);
    }
  };
  variable(applied ? applied->tbq : std::nullopt, c.tbq, SPLASH_LOGO_POLICY_VARIABLE,
           gPlatformConfigVariableGuid);
  variable(applied ? applied->logoPackage : std::nullopt, c.logoPackage,
           SPLASH_LOGO_PACKAGE_VARIABLE, gSplashLogoVariableGuid, c.logoPackageAttributes,
           applied == nullptr || applied->logoPackageAttributes == c.logoPackageAttributes);
  variable(applied ? applied->config : std::nullopt, c.config, SPLASH_PLATFORM_CONFIG_VARIABLE,
           gPlatformConfigVariableGuid);
}

EFI_STATUS Machine::Start() {
  Assemble();
  // driver_ stays set even when the entry point returns an error, so a second Start ends here and
  // settings changed since the first are not applied.
  if (driver_ != nullptr) return EFI_ALREADY_STARTED;
  if (!SameDevices(assembled_config_, config_)) {
    throw std::logic_error("Machine: the device configuration changed after assembly");
  }
  // Applied before the snapshot is renewed, or no difference would be found, and before the entry
  // point runs, so the driver sees the final settings.
  ApplyPlatform(&assembled_config_);
  assembled_config_ = config_;
  driver_ = std::make_unique<DriverImage>(config_.driverPath.empty() ? DriverImage::DefaultPath()
                                                                     : config_.driverPath);
  driver_->ConnectPorts(&firmware_->cmos());
  Firmware::Scope scope(*firmware_);
  return driver_->CallEntryPoint(imageHandle_, firmware_->SystemTable());
}

// Null as long as the image handle carries no such protocol; the driver is given that handle in
// CallEntryPoint.
SPLASH_LAUNCH_PROTOCOL* Machine::Launch() {
  Assemble();
  return static_cast<SPLASH_LAUNCH_PROTOCOL*>(
      firmware_->GetProtocol(imageHandle_, gSplashLaunchProtocolGuid));
}

SPLASH_CONTROL_PROTOCOL* Machine::Control() {
  Assemble();
  return static_cast<SPLASH_CONTROL_PROTOCOL*>(
      firmware_->GetProtocol(imageHandle_, gSplashControlProtocolGuid));
}

EFI_STATUS Machine::ShowSplash() {
  SPLASH_LAUNCH_PROTOCOL* launch = Launch();
  if (launch == nullptr) return EFI_NOT_FOUND;
  Firmware::Scope scope(*firmware_);
  return launch->ShowSplash(launch);
}

void Machine::SignalPromptGroup() {
  Assemble();
  // Event callbacks may be driver code, so the signal needs the scope as well. A driver that was
  // never started is no error here.
  Firmware::Scope scope(*firmware_);
  firmware_->SignalEventGroup(gPromptEventGroupGuid);
}

void Machine::SignalReadyToBoot() {
  Assemble();
  Firmware::Scope scope(*firmware_);
  firmware_->SignalEventGroup(gEfiEventReadyToBootGuid);
}

EFI_STATUS Machine::PrepareConsole() {
  SPLASH_CONTROL_PROTOCOL* control = Control();
  if (control == nullptr) return EFI_NOT_FOUND;
  Firmware::Scope scope(*firmware_);
  return control->PrepareConsole(control);
}

EFI_STATUS Machine::ShowMessage(const std::u16string& message) {
  SPLASH_CONTROL_PROTOCOL* control = Control();
  if (control == nullptr) return EFI_NOT_FOUND;
  std::u16string copy = message;  // the member takes a mutable string
  Firmware::Scope scope(*firmware_);
  return control->ShowMessage(control, copy.data());
}

EFI_STATUS Machine::ClearPrompt() {
  SPLASH_CONTROL_PROTOCOL* control = Control();
  if (control == nullptr) return EFI_NOT_FOUND;
  Firmware::Scope scope(*firmware_);
  return control->ClearPrompt(control);
}

EFI_STATUS Machine::GetLogoImage(EFI_IMAGE_INPUT** image) {
  SPLASH_CONTROL_PROTOCOL* control = Control();
  if (control == nullptr) return EFI_NOT_FOUND;
  Firmware::Scope scope(*firmware_);
  return control->GetLogoImage(control, image);
}

EFI_HANDLE Machine::ImageHandle() {
  Assemble();
  return imageHandle_;
}

EFI_HANDLE Machine::ConsoleHandle() {
  Assemble();
  return consoleHandle_;
}

// Null when the configuration has no GOP; the reference-returning accessors below have no such
// case, as Assemble builds their devices unconditionally.
GopDevice* Machine::gop() {
  Assemble();
  return gop_.get();
}

TextConsole& Machine::console() {
  Assemble();
  return *console_;
}

HiiDatabase& Machine::hii() {
  Assemble();
  return *hii_;
}

ImageDisplay& Machine::display() {
  Assemble();
  return *display_;
}

BootLogoRecord& Machine::bootLogo() {
  Assemble();
  return *bootLogo_;
}

AcpiTables& Machine::acpi() {
  Assemble();
  return *acpi_;
}

std::vector<GopDevice*> Machine::extraGops() {
  Assemble();
  std::vector<GopDevice*> list;
  for (auto& gop : extraGops_) list.push_back(gop.get());
  return list;
}

bool Machine::WritePng(const std::string& path) {
  GopDevice* screen = gop();
  // Qualified, because plain WritePng would find this member, which hides the free function.
  return screen != nullptr && splash::sim::WritePng(path, *screen);
}

// True also when there is no GOP to check.
bool Machine::GuardsIntact() {
  Assemble();
  if (gop_ != nullptr && !gop_->GuardsIntact()) return false;
  for (auto& gop : extraGops_) {
    if (!gop->GuardsIntact()) return false;
  }
  return true;
}

}  // namespace splash::sim
