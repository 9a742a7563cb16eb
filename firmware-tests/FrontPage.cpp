// Opens OVMF's setup front page the way its boot manager does: UiApp is
// loaded from the firmware volume that carries it, by a device path that
// names the volume and the file. The front page never returns on its own, so
// the moment it first waits for a key (everything drawn) the caller's Drawn
// routine runs from inside that wait; it is expected not to return.
#include "../uefi/SimpleTextIn.h"
#include "Harness.h"

#define MEDIA_PIWG_FW_FILE_DP 0x06

static const EFI_GUID gEfiFirmwareVolume2ProtocolGuid = {
    0x220E73B6, 0x6BDB, 0x4413, {0x84, 0x05, 0xB9, 0x74, 0xB1, 0x08, 0x61, 0x9A}};
// The FILE_GUID of EDK II's UiApp, the front page's application.
static const EFI_GUID gUiAppFileGuid = {
    0x462CAA21, 0x7614, 0x4503, {0x83, 0x6E, 0x8A, 0xB6, 0xF4, 0x66, 0x23, 0x31}};

static EFI_WAIT_FOR_EVENT mFirmwareWaitForEvent;
static FRONT_PAGE_DRAWN mDrawn;

static EFI_STATUS EFIAPI WaitForFrontPage(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index) {
  for (UINTN Item = 0; Event != NULL && Item < NumberOfEvents; Item++) {
    if (Event[Item] == gST->ConIn->WaitForKey) {
      gBS->WaitForEvent = mFirmwareWaitForEvent;
      Report("FRONTPAGE waits for a key");
      mDrawn();
    }
  }
  return mFirmwareWaitForEvent(NumberOfEvents, Event, Index);
}

static UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Node = reinterpret_cast<const UINT8 *>(Path);
  UINTN Size = 0;
  // A firmware volume's path is a node or two; anything longer is not one.
  for (UINTN Nodes = 0; Nodes < 16; Nodes++) {
    UINTN Length = (UINTN)Node[Size + 2] | ((UINTN)Node[Size + 3] << 8);
    if (Node[Size] == END_DEVICE_PATH_TYPE) {
      return Size;
    }
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return 0;
    }
    Size += Length;
  }
  return 0;
}

// The volume's path, then a firmware-file node naming UiApp, then the end.
static EFI_DEVICE_PATH_PROTOCOL *UiAppPath(EFI_HANDLE Volume) {
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Volume, &gEfiDevicePathProtocolGuid,
                                    reinterpret_cast<VOID **>(&VolumePath))) ||
      VolumePath == NULL) {
    return NULL;
  }
  UINTN Prefix = DevicePathSize(VolumePath);
  if (Prefix == 0) {
    return NULL;
  }
  UINTN FileNode = sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID);
  UINT8 *Path = static_cast<UINT8 *>(AllocateZeroPool(Prefix + FileNode + 4));
  if (Path == NULL) {
    return NULL;
  }
  CopyMem(Path, VolumePath, Prefix);
  Path[Prefix] = MEDIA_DEVICE_PATH;
  Path[Prefix + 1] = MEDIA_PIWG_FW_FILE_DP;
  Path[Prefix + 2] = (UINT8)FileNode;
  CopyMem(Path + Prefix + 4, &gUiAppFileGuid, sizeof(EFI_GUID));
  Path[Prefix + FileNode] = END_DEVICE_PATH_TYPE;
  Path[Prefix + FileNode + 1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Path[Prefix + FileNode + 2] = 4;
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
}

VOID RunFrontPage(FRONT_PAGE_DRAWN Drawn) {
  EFI_HANDLE *Volumes = NULL;
  UINTN Count = 0;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, NULL,
                                              &Count, &Volumes);
  if (EFI_ERROR(Status)) {
    Report("FRONTPAGE no firmware volume = %r", Status);
    return;
  }
  EFI_HANDLE UiApp = NULL;
  Status = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < Count && UiApp == NULL; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Path = UiAppPath(Volumes[Index]);
    if (Path != NULL) {
      Status = gBS->LoadImage(FALSE, gImageHandle, Path, NULL, 0, &UiApp);
      FreePool(Path);
      if (EFI_ERROR(Status)) {
        UiApp = NULL;
      }
    }
  }
  FreePool(Volumes);
  Report("FRONTPAGE LoadImage UiApp (%u volumes) = %r", (UINT64)Count, Status);
  if (UiApp == NULL) {
    return;
  }
  mDrawn = Drawn;
  mFirmwareWaitForEvent = gBS->WaitForEvent;
  gBS->WaitForEvent = WaitForFrontPage;
  Status = gBS->StartImage(UiApp, NULL, NULL);
  // Only reached when the front page returned without waiting for a key.
  gBS->WaitForEvent = mFirmwareWaitForEvent;
  Report("FRONTPAGE StartImage returned = %r", Status);
}
