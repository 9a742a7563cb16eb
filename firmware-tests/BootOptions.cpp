// A boot option that comes back: the harness itself, started with the load
// options "fail", returns EFI_LOAD_ERROR at once. Put at the head of
// BootOrder (scenario key failfirst=1), it makes BDS signal ready-to-boot,
// start it, see it fail and go on to the next option, as after a boot loader
// that could not start its OS.
#include "Harness.h"

#define FAILING_OPTION_NUMBER 0x0F00
#define VARIABLE_ATTRIBUTES \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

static const CHAR16 mFailingOptionName[] = u"Boot0F00";
static const CHAR16 mFailingDescription[] = u"SplashDxe bench: an option that returns";
static const CHAR16 mFailMark[] = u"fail";

static UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return (UINTN)Node->Length[0] | ((UINTN)Node->Length[1] << 8);
}

static BOOLEAN IsEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == 0x7F && Node->SubType == 0xFF;
}

// Bytes of a device path before its end node; 0 for a malformed one.
static UINTN PathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Bytes = 0;
  for (UINTN Nodes = 0; Nodes < 64; Nodes++) {
    const EFI_DEVICE_PATH_PROTOCOL *Node =
        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Path) +
                                                           Bytes);
    if (IsEnd(Node)) {
      return Bytes;
    }
    if (NodeLength(Node) < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return 0;
    }
    Bytes += NodeLength(Node);
  }
  return 0;
}

BOOLEAN StartedAsFailingOption(VOID) {
  EFI_LOADED_IMAGE_PROTOCOL *Own = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid,
                                    reinterpret_cast<VOID **>(&Own))) ||
      Own == NULL || Own->LoadOptions == NULL || Own->LoadOptionsSize != sizeof(mFailMark)) {
    return FALSE;
  }
  const UINT8 *Options = static_cast<const UINT8 *>(Own->LoadOptions);
  const UINT8 *Mark = reinterpret_cast<const UINT8 *>(mFailMark);
  for (UINTN Index = 0; Index < sizeof(mFailMark); Index++) {
    if (Options[Index] != Mark[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

VOID AddFailingBootOption(VOID) {
  EFI_LOADED_IMAGE_PROTOCOL *Own = NULL;
  EFI_DEVICE_PATH_PROTOCOL *Device = NULL;
  EFI_STATUS Status = gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid,
                                          reinterpret_cast<VOID **>(&Own));
  if (!EFI_ERROR(Status)) {
    Status = gBS->HandleProtocol(Own->DeviceHandle, &gEfiDevicePathProtocolGuid,
                                 reinterpret_cast<VOID **>(&Device));
  }
  UINTN DeviceBytes = EFI_ERROR(Status) ? 0 : PathBytes(Device);
  UINTN FileBytes = EFI_ERROR(Status) ? 0 : PathBytes(Own->FilePath);
  if (DeviceBytes == 0 || FileBytes == 0) {
    Report("BOOTOPTION no path to the harness (%r)", Status);
    return;
  }
  // EFI_LOAD_OPTION: attributes, path length, description, path, optional data.
  UINTN PathLength = DeviceBytes + FileBytes + sizeof(EFI_DEVICE_PATH_PROTOCOL);
  UINTN Size = 4 + 2 + sizeof(mFailingDescription) + PathLength + sizeof(mFailMark);
  UINT8 *Option = static_cast<UINT8 *>(AllocateZeroPool(Size));
  if (Option == NULL) {
    Report("BOOTOPTION no pool");
    return;
  }
  Option[0] = 1; // LOAD_OPTION_ACTIVE
  Option[4] = (UINT8)PathLength;
  Option[5] = (UINT8)(PathLength >> 8);
  UINT8 *At = Option + 6;
  CopyMem(At, mFailingDescription, sizeof(mFailingDescription));
  At += sizeof(mFailingDescription);
  CopyMem(At, Device, DeviceBytes);
  At += DeviceBytes;
  CopyMem(At, Own->FilePath, FileBytes);
  At += FileBytes;
  At[0] = 0x7F;
  At[1] = 0xFF;
  At[2] = sizeof(EFI_DEVICE_PATH_PROTOCOL);
  At += sizeof(EFI_DEVICE_PATH_PROTOCOL);
  CopyMem(At, mFailMark, sizeof(mFailMark));
  Status = gRT->SetVariable(const_cast<CHAR16 *>(mFailingOptionName), &gEfiGlobalVariableGuid,
                            VARIABLE_ATTRIBUTES, Size, Option);
  FreePool(Option);
  Report("BOOTOPTION Boot0F00 set = %r", Status);
  if (EFI_ERROR(Status)) {
    return;
  }

  // BootOrder with 0x0F00 first and every other entry after it, once.
  UINT16 Order[64];
  UINTN OrderSize = sizeof(Order) - sizeof(UINT16);
  Status = gRT->GetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, NULL,
                            &OrderSize, Order + 1);
  if (EFI_ERROR(Status)) {
    OrderSize = 0;
  }
  UINTN Count = 1;
  Order[0] = FAILING_OPTION_NUMBER;
  for (UINTN Index = 1; Index <= OrderSize / sizeof(UINT16); Index++) {
    if (Order[Index] != FAILING_OPTION_NUMBER) {
      Order[Count++] = Order[Index];
    }
  }
  Status = gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid,
                            VARIABLE_ATTRIBUTES, Count * sizeof(UINT16), Order);
  Report("BOOTOPTION BootOrder first=Boot0F00 entries=%u = %r", (UINT64)Count, Status);
}
