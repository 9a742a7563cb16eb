// Adds SplashDxe to a machine that already has its firmware: both modules on
// the EFI system partition under \EFI\SPLASH\, two Driver#### load options
// and a DriverOrder that starts the platform module first; and takes it all
// away again. Every change is read back; a failure puts back what was
// changed before it.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/install/Efivarfs.h"
#include "tools/install/Esp.h"

namespace splash::install {

inline constexpr uint32_t kLoadOptionActive = 0x1;

struct Module {
  std::string name;         // SplashPlatformDxe.efi
  std::string description;  // the load option's description
  std::vector<uint8_t> bytes;
};

// The platform module first: it provides the image display the driver's
// entry locates.
std::vector<Module> ReadModules(const std::string &folder);

struct Target {
  VariableStore &variables;
  Esp esp;
  std::ostream &out;
};

// Idempotent: a second run with the same modules changes nothing.
void InstallDriver(Target &target, const std::vector<Module> &modules);
// Deletes the options and files of the install record, and puts DriverOrder
// back as it was before the install (or, when it was changed since, takes
// only this install's entries out of it).
void RemoveDriver(Target &target);
void PrintStatus(Target &target, const std::string &bgrtFolder);

// The custom logo ("SplashLogoPackage"): a payload, or a picture packed with
// pack's defaults.
void InstallLogo(VariableStore &variables, const std::vector<uint8_t> &file, const std::string &name,
                 std::ostream &out);
void RemoveLogo(VariableStore &variables, std::ostream &out);

// The DriverOrder file name and a Driver#### file name.
std::string DriverOrderFile();
std::string DriverOptionFile(uint16_t number);

}  // namespace splash::install
