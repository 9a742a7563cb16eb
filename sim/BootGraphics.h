// What a firmware offers a driver for handing its logo to the OS: EDK II's
// boot-logo record (EDKII_BOOT_LOGO2_PROTOCOL) and the PI ACPI table
// protocols (EFI_ACPI_TABLE_PROTOCOL to install and remove tables,
// EFI_ACPI_SDT_PROTOCOL to list them). Each call goes through the firmware's
// fault injection under its member name ("SetBootLogo", "InstallAcpiTable",
// "UninstallAcpiTable", "GetAcpiTable").
#pragma once

#include <cstdint>
#include <vector>

#include "uefi/Acpi.h"
#include "uefi/BootLogo2.h"
#include "uefi/Uefi.h"

namespace splash::sim {

class Firmware;

class BootLogoRecord {
 public:
  struct SetCall {
    bool hasBuffer;                                     // FALSE: "no logo on the screen any more"
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels;  // a copy, as EDK II's module keeps
    uint64_t x, y, width, height;
    EFI_STATUS status;
  };

  explicit BootLogoRecord(Firmware& firmware);
  BootLogoRecord(const BootLogoRecord&) = delete;
  BootLogoRecord& operator=(const BootLogoRecord&) = delete;

  EDKII_BOOT_LOGO2_PROTOCOL* Protocol() { return &mInstance.Protocol; }
  const std::vector<SetCall>& Calls() const { return mCalls; }
  // What the module would publish now: the last accepted call with a buffer,
  // or nullptr when none, or when a later call withdrew it.
  const SetCall* Current() const;

 private:
  struct Instance {
    EDKII_BOOT_LOGO2_PROTOCOL Protocol;  // first: the protocol pointer is the instance
    BootLogoRecord* Owner;
  };
  static EFI_STATUS EFIAPI SetThunk(EDKII_BOOT_LOGO2_PROTOCOL* This,
                                    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer, UINTN X, UINTN Y,
                                    UINTN Width, UINTN Height);
  static EFI_STATUS EFIAPI GetThunk(EDKII_BOOT_LOGO2_PROTOCOL* This,
                                    EFI_GRAPHICS_OUTPUT_BLT_PIXEL** BltBuffer, UINTN* X, UINTN* Y,
                                    UINTN* Width, UINTN* Height);

  Firmware& mFirmware;
  std::vector<SetCall> mCalls;
  Instance mInstance{};
};

class AcpiTables {
 public:
  struct Table {
    UINTN key;
    std::vector<uint8_t> bytes;  // as handed to InstallAcpiTable (the firmware copies it)
    uint32_t Signature() const;
  };

  explicit AcpiTables(Firmware& firmware);
  AcpiTables(const AcpiTables&) = delete;
  AcpiTables& operator=(const AcpiTables&) = delete;

  EFI_ACPI_TABLE_PROTOCOL* Protocol() { return &mInstance.Protocol; }
  EFI_ACPI_SDT_PROTOCOL* Sdt() { return &mSdt; }
  // The platform's own tables (a stock BGRT, say), without fault injection.
  UINTN Add(std::vector<uint8_t> table);
  // In install order, which is the order the XSDT lists them in.
  const std::vector<Table>& Tables() const { return mTables; }
  std::vector<const Table*> WithSignature(uint32_t signature) const;
  int Installs() const { return mInstalls; }
  int Uninstalls() const { return mUninstalls; }

 private:
  struct Instance {
    EFI_ACPI_TABLE_PROTOCOL Protocol;
    AcpiTables* Owner;
  };
  static EFI_STATUS EFIAPI InstallThunk(EFI_ACPI_TABLE_PROTOCOL* This, VOID* Buffer, UINTN Size,
                                        UINTN* TableKey);
  static EFI_STATUS EFIAPI UninstallThunk(EFI_ACPI_TABLE_PROTOCOL* This, UINTN TableKey);
  // The SDT member has no This: it serves the active firmware's tables.
  static EFI_STATUS EFIAPI GetTableThunk(UINTN Index, EFI_ACPI_DESCRIPTION_HEADER** Table,
                                         EFI_ACPI_TABLE_VERSION* Version, UINTN* TableKey);

  Firmware& mFirmware;
  std::vector<Table> mTables;
  UINTN mNextKey = 1;
  int mInstalls = 0;
  int mUninstalls = 0;
  Instance mInstance{};
  EFI_ACPI_SDT_PROTOCOL mSdt{};
};

}  // namespace splash::sim
