// SplashBenchDxe: test equipment for the firmware bench's integrated images,
// never part of a product. The runner passes its wishes through QEMU's
// fw_cfg file "opt/splashdxe/bench" (words separated by spaces):
//   bootmode=N   the boot mode SplashDxe's start-up sees, as if PEI had set it
//                (OVMF's PEI knows only full configuration and S3 resume)
//   shot         pause at the first ready-to-boot, before the driver's own
//                handler runs, until the runner has taken a screenshot
// Its dependency expression is BEFORE SplashDxe's file, so the DXE core
// dispatches it just ahead of the driver.
#include "../edk2/SplashPlatformDxe/SplashPlatform.h"
#include "../platform/PortIo.h"
#include "Harness.h"

EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;

#define FW_CFG_SELECTOR_PORT 0x510
#define FW_CFG_DATA_PORT 0x511
#define FW_CFG_FILE_DIRECTORY 0x19
#define BENCH_FILE_NAME "opt/splashdxe/bench"
#define SHOT_ACK_REGISTER 0x7F
// Apart from the harness's own tokens, which count up from 1.
#define BENCH_SHOT_TOKEN 0x41
#define BENCH_SHOT_WAIT_SECONDS 120

static char mConfig[128];
static EFI_HOB_HANDOFF_INFO_TABLE *mHandoff;
static EFI_BOOT_MODE mFirmwareBootMode;
static EFI_EVENT mRestoreEvent;
static VOID *mRestoreRegistration;
static BOOLEAN mShotTaken;

static VOID IoWrite16(UINT16 Port, UINT16 Value) {
  __asm__ __volatile__("outw %w0, %w1" : : "a"(Value), "Nd"(Port));
}

static UINT32 ReadBigEndian(UINTN Count) {
  UINT32 Value = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Value = (Value << 8) | IoRead8(FW_CFG_DATA_PORT);
  }
  return Value;
}

// Reads the bench's fw_cfg file into mConfig; FALSE when QEMU has none.
static BOOLEAN ReadBenchConfig(VOID) {
  IoWrite16(FW_CFG_SELECTOR_PORT, FW_CFG_FILE_DIRECTORY);
  UINT32 Count = ReadBigEndian(4);
  // A directory entry: size (4, big-endian), selector (2), reserved (2), name (56).
  for (UINT32 Entry = 0; Entry < Count && Entry < 4096; Entry++) {
    UINT32 Size = ReadBigEndian(4);
    UINT16 Selector = (UINT16)ReadBigEndian(2);
    ReadBigEndian(2);
    char Name[56];
    for (UINTN Index = 0; Index < sizeof(Name); Index++) {
      Name[Index] = (char)IoRead8(FW_CFG_DATA_PORT);
    }
    Name[sizeof(Name) - 1] = '\0';
    if (!AsciiEqual(Name, BENCH_FILE_NAME)) {
      continue;
    }
    IoWrite16(FW_CFG_SELECTOR_PORT, Selector);
    UINTN Length = Size < sizeof(mConfig) - 1 ? Size : sizeof(mConfig) - 1;
    for (UINTN Index = 0; Index < Length; Index++) {
      mConfig[Index] = (char)IoRead8(FW_CFG_DATA_PORT);
    }
    mConfig[Length] = '\0';
    return TRUE;
  }
  return FALSE;
}

// Finds "Key=" among the words of mConfig and parses its number.
static BOOLEAN ConfigNumber(const char *Key, UINT64 *Value) {
  char Word[32];
  for (const char *Cursor = mConfig; *Cursor != '\0';) {
    UINTN Length = 0;
    while (Cursor[Length] != '\0' && Cursor[Length] != ' ') {
      Length++;
    }
    if (Length < sizeof(Word)) {
      CopyMem(Word, Cursor, Length);
      Word[Length] = '\0';
      UINTN KeyLength = AsciiLength(Key);
      if (AsciiStartsWith(Word, Key) && Word[KeyLength] == '=') {
        return Value == NULL || ParseNumber(Word + KeyLength + 1, Value);
      }
      if (Value == NULL && AsciiEqual(Word, Key)) {
        return TRUE;
      }
    }
    Cursor += Length;
    while (*Cursor == ' ') {
      Cursor++;
    }
  }
  return FALSE;
}

static EFI_HOB_HANDOFF_INFO_TABLE *FindHandoffTable(VOID) {
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (EfiGuidEqual(&gST->ConfigurationTable[Index].VendorGuid, &gEfiHobListGuid)) {
      return static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(gST->ConfigurationTable[Index].VendorTable);
    }
  }
  return NULL;
}

// The driver reads the boot mode during its start-up, before it installs its
// launch protocol; BDS expects the firmware's own mode back (OVMF's BDS
// asserts a full-configuration boot).
static VOID EFIAPI RestoreBootMode(EFI_EVENT Event, VOID *Context) {
  VOID *Interface = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gSplashLaunchProtocolGuid, NULL, &Interface))) {
    return;
  }
  mHandoff->BootMode = mFirmwareBootMode;
  Report("BENCH bootmode restored 0x%x", (UINT64)mFirmwareBootMode);
  gBS->CloseEvent(Event);
}

static VOID PatchBootMode(UINT64 BootMode) {
  mHandoff = FindHandoffTable();
  if (mHandoff == NULL) {
    Report("BENCH bootmode: no hand-off table");
    return;
  }
  mFirmwareBootMode = mHandoff->BootMode;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RestoreBootMode, NULL,
                                       &mRestoreEvent);
  if (!EFI_ERROR(Status)) {
    Status = gBS->RegisterProtocolNotify(&gSplashLaunchProtocolGuid, mRestoreEvent,
                                         &mRestoreRegistration);
  }
  if (EFI_ERROR(Status)) {
    Report("BENCH bootmode: no restore hook (%r), not patched", Status);
    return;
  }
  mHandoff->BootMode = (EFI_BOOT_MODE)BootMode;
  Report("BENCH bootmode firmware=0x%x patched 0x%x", (UINT64)mFirmwareBootMode, BootMode);
}

static VOID EFIAPI PauseForShot(EFI_EVENT Event, VOID *Context) {
  if (mShotTaken) {
    return;
  }
  mShotTaken = TRUE;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = FindDisplayGop();
  if (Gop != NULL && Gop->Mode != NULL && Gop->Mode->Info != NULL) {
    Report("BENCH screen %ux%u", (UINT64)Gop->Mode->Info->HorizontalResolution,
           (UINT64)Gop->Mode->Info->VerticalResolution);
  }
  CmosWrite(SHOT_ACK_REGISTER, 0);
  Report("SHOT %u prompt", (UINT64)BENCH_SHOT_TOKEN);
  for (UINTN Waited = 0; Waited < BENCH_SHOT_WAIT_SECONDS * 50; Waited++) {
    gBS->Stall(20000);
    if (CmosRead(SHOT_ACK_REGISTER) == BENCH_SHOT_TOKEN) {
      Report("SHOT %u taken", (UINT64)BENCH_SHOT_TOKEN);
      return;
    }
  }
  Report("SHOT %u timeout", (UINT64)BENCH_SHOT_TOKEN);
}

extern "C" EFI_STATUS EFIAPI BenchEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;

  if (!ReadBenchConfig()) {
    Report("BENCH no fw_cfg file " BENCH_FILE_NAME);
    return EFI_SUCCESS;
  }
  Report("BENCH config \"%s\"", mConfig);
  UINT64 BootMode = 0;
  if (ConfigNumber("bootmode", &BootMode)) {
    PatchBootMode(BootMode);
  }
  if (ConfigNumber("shot", NULL)) {
    // TPL_NOTIFY: ahead of the driver's ready-to-boot handler (TPL_CALLBACK),
    // so the screen still holds the logo and the prompt.
    EFI_EVENT Event = NULL;
    EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, PauseForShot, NULL,
                                           &gEfiEventReadyToBootGuid, &Event);
    Report("BENCH shot at ready-to-boot armed = %r", Status);
  }
  return EFI_SUCCESS;
}
