/*
 * Gives a driver two C-style protocol interfaces backed by C++ objects. Each thunk receives the
 * protocol pointer as This, casts it to the enclosing Instance and reaches the object through
 * Owner, which works because Protocol is the first member. Set calls, refused ones included, are
 * appended to a history from which the current logo is derived, while ACPI tables live in a keyed
 * list. The table listing call has no This and finds its object through the active firmware's
 * protocol database.
 */
#include "sim/BootGraphics.h"

#include <cstring>

#include "sim/Firmware.h"

namespace splash::sim {

BootLogoRecord::BootLogoRecord(Firmware& firmware) : mFirmware(firmware) {
  mInstance.Protocol = {&BootLogoRecord::SetThunk, &BootLogoRecord::GetThunk};
  mInstance.Owner = this;
}

const BootLogoRecord::SetCall* BootLogoRecord::Current() const {
  for (auto call = mCalls.rbegin(); call != mCalls.rend(); ++call) {
    // A failed call changes nothing: after an accepted logo and a failed withdrawal, the search
    // steps past the failure and still returns the logo.
    if (EFI_ERROR(call->status)) continue;
    return call->hasBuffer ? &*call : nullptr;
  }
  return nullptr;
}

EFI_STATUS EFIAPI BootLogoRecord::SetThunk(EDKII_BOOT_LOGO2_PROTOCOL* This,
                                           EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer, UINTN X,
                                           UINTN Y, UINTN Width, UINTN Height) {
  BootLogoRecord& self = *reinterpret_cast<Instance*>(This)->Owner;
  SetCall call{BltBuffer != nullptr, {}, X, Y, Width, Height, EFI_SUCCESS};
  // A fault does not return early, so the call is still logged, with its status and no pixels.
  if (auto fault = self.mFirmware.Fault("SetBootLogo")) {
    call.status = *fault;
  } else if (BltBuffer != nullptr) {
    // EDK II's checks: a non-empty rectangle whose fields fit the table's 32 bits.
    if (Width == 0 || Height == 0 || X > UINT32_MAX || Y > UINT32_MAX || Width > UINT32_MAX ||
        Height > UINT32_MAX || Width * Height > (size_t{1} << 28)) {
      // Both factors are bounded before they are multiplied, so the product cannot wrap in 64
      // bits. 16384 x 16384 is exactly 2^28 pixels and passes; one more column is refused.
      call.status = EFI_INVALID_PARAMETER;
    } else {
      call.pixels.assign(BltBuffer, BltBuffer + Width * Height);
    }
  }
  self.mCalls.push_back(std::move(call));
  return self.mCalls.back().status;
}

EFI_STATUS EFIAPI BootLogoRecord::GetThunk(EDKII_BOOT_LOGO2_PROTOCOL* This,
                                           EFI_GRAPHICS_OUTPUT_BLT_PIXEL** BltBuffer, UINTN* X,
                                           UINTN* Y, UINTN* Width, UINTN* Height) {
  BootLogoRecord& self = *reinterpret_cast<Instance*>(This)->Owner;
  if (BltBuffer == nullptr || X == nullptr || Y == nullptr || Width == nullptr ||
      Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const SetCall* current = self.Current();
  if (current == nullptr) return EFI_NOT_READY;
  *BltBuffer = const_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(current->pixels.data());
  *X = current->x;
  *Y = current->y;
  *Width = current->width;
  *Height = current->height;
  return EFI_SUCCESS;
}

uint32_t AcpiTables::Table::Signature() const {
  uint32_t signature = 0;
  // Tables from Add can have any length; under 4 bytes they read as signature 0. On a
  // little-endian host the bytes "BGRT" give 0x54524742.
  if (bytes.size() >= 4) std::memcpy(&signature, bytes.data(), 4);
  return signature;
}

AcpiTables::AcpiTables(Firmware& firmware) : mFirmware(firmware) {
  mInstance.Protocol = {&AcpiTables::InstallThunk, &AcpiTables::UninstallThunk};
  mInstance.Owner = this;
  mSdt.AcpiVersion = 0x3E;  // ACPI 1.0b to 5.0, as EDK II reports
  mSdt.GetAcpiTable = &AcpiTables::GetTableThunk;
}

// Keys count up from 1 and are not reused, so the key of a removed table cannot match a later one.
UINTN AcpiTables::Add(std::vector<uint8_t> table) {
  mTables.push_back({mNextKey, std::move(table)});
  return mNextKey++;
}

// The pointers aim into mTables and hold only until a table is added or removed.
std::vector<const AcpiTables::Table*> AcpiTables::WithSignature(uint32_t signature) const {
  std::vector<const Table*> found;
  for (const Table& table : mTables) {
    if (table.Signature() == signature) found.push_back(&table);
  }
  return found;
}

EFI_STATUS EFIAPI AcpiTables::InstallThunk(EFI_ACPI_TABLE_PROTOCOL* This, VOID* Buffer, UINTN Size,
                                           UINTN* TableKey) {
  AcpiTables& self = *reinterpret_cast<Instance*>(This)->Owner;
  if (auto fault = self.mFirmware.Fault("InstallAcpiTable")) return *fault;
  if (Buffer == nullptr || TableKey == nullptr || Size < sizeof(EFI_ACPI_DESCRIPTION_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  const auto* header = static_cast<const EFI_ACPI_DESCRIPTION_HEADER*>(Buffer);
  if (header->Length != Size) return EFI_INVALID_PARAMETER;
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  *TableKey = self.Add(std::vector<uint8_t>(bytes, bytes + Size));
  self.mInstalls++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AcpiTables::UninstallThunk(EFI_ACPI_TABLE_PROTOCOL* This, UINTN TableKey) {
  AcpiTables& self = *reinterpret_cast<Instance*>(This)->Owner;
  if (auto fault = self.mFirmware.Fault("UninstallAcpiTable")) return *fault;
  for (auto table = self.mTables.begin(); table != self.mTables.end(); ++table) {
    if (table->key == TableKey) {
      // Later tables move down one place, so their GetAcpiTable index changes while their key does
      // not.
      self.mTables.erase(table);
      self.mUninstalls++;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI AcpiTables::GetTableThunk(UINTN Index, EFI_ACPI_DESCRIPTION_HEADER** Table,
                                            EFI_ACPI_TABLE_VERSION* Version, UINTN* TableKey) {
  Firmware* firmware = Firmware::Active();
  if (firmware == nullptr) return EFI_NOT_FOUND;
  if (auto fault = firmware->Fault("GetAcpiTable")) return *fault;
  AcpiTables* self = nullptr;
  // With several instances installed, the one installed last wins.
  for (EFI_HANDLE handle : firmware->HandlesWith(gEfiAcpiTableProtocolGuid)) {
    auto* protocol = static_cast<EFI_ACPI_TABLE_PROTOCOL*>(
        firmware->GetProtocol(handle, gEfiAcpiTableProtocolGuid));
    if (protocol != nullptr) self = reinterpret_cast<Instance*>(protocol)->Owner;
  }
  if (Table == nullptr || Version == nullptr || TableKey == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (self == nullptr || Index >= self->mTables.size()) return EFI_NOT_FOUND;
  // The caller gets the stored bytes, not a copy: edits change the table itself, and the pointer
  // ends with the table.
  AcpiTables::Table& entry = self->mTables[Index];
  *Table = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER*>(entry.bytes.data());
  *Version = 0x3C;  // 2.0 and later
  *TableKey = entry.key;
  return EFI_SUCCESS;
}

}  // namespace splash::sim
