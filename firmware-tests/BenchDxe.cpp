// SplashBenchDxe: test equipment for the firmware bench's integrated images,
// never part of a product. The runner passes its wishes through QEMU's
// fw_cfg file "opt/splashdxe/bench" (words separated by spaces):
//   bootmode=N   the boot mode SplashDxe's start-up sees, as if PEI had set it
//                (OVMF's PEI knows only full configuration and S3 resume)
//   shot-logo    pause when ShowSplash returns to the platform (logo drawn,
//                prompt not yet signalled) until the runner took a screenshot
//   shot-prompt  pause at the first ready-to-boot, before the driver's own
//                handler wipes the prompt, until the runner took a screenshot
//   shot-cleared pause at the first ready-to-boot once that handler has run
//                (BDS prints its boot messages right after)
//   timing       time the driver's entry, ShowSplash and its calls, the prompt
//                and the wipe, and the peer's and the floor's job in the same
//                boot (BenchTiming.cpp); reported at the end of ready-to-boot
// Its dependency expression is BEFORE SplashDxe's file, so the DXE core
// dispatches it just ahead of the driver.
#include "../edk2/SplashPlatformDxe/SplashPlatform.h"
#include "../platform/PortIo.h"
#include "BenchTiming.h"
#include "Harness.h"

EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;

#define FW_CFG_SELECTOR_PORT 0x510
#define FW_CFG_DATA_PORT 0x511
#define FW_CFG_SIGNATURE 0x00
#define FW_CFG_SIGNATURE_QEMU 0x51454D55 // "QEMU", read as big-endian
#define FW_CFG_FILE_DIRECTORY 0x19
#define BENCH_FILE_NAME "opt/splashdxe/bench"
// Apart from the harness's own tokens, which count up from 1.
#define BENCH_LOGO_SHOT_TOKEN 0x41
#define BENCH_PROMPT_SHOT_TOKEN 0x42
#define BENCH_CLEARED_SHOT_TOKEN 0x43
#define BENCH_SHOT_WAIT_SECONDS 120

static char mConfig[128];
static EFI_HOB_HANDOFF_INFO_TABLE *mHandoff; // set while the boot mode is patched
static EFI_BOOT_MODE mFirmwareBootMode;
static EFI_EVENT mStartedEvent;
static VOID *mStartedRegistration;
static BOOLEAN mLogoShot;
static BOOLEAN mTiming;
static BOOLEAN mLogoShotTaken;
static BOOLEAN mPromptShotTaken;
static BOOLEAN mClearedShotTaken;
static SPLASH_SHOW_SPLASH mDriverShowSplash;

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
  IoWrite16(FW_CFG_SELECTOR_PORT, FW_CFG_SIGNATURE);
  if (ReadBigEndian(4) != FW_CFG_SIGNATURE_QEMU) {
    return FALSE; // not QEMU: nothing answers on these ports
  }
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

// Finds the word Key or Key=VALUE in mConfig; Value (when not NULL) gets the
// parsed VALUE, and a word without one or with a bad number does not count.
static BOOLEAN ConfigWord(const char *Key, UINT64 *Value) {
  UINTN KeyLength = AsciiLength(Key);
  char Word[32];
  const char *Cursor = mConfig;
  while (*Cursor != '\0') {
    UINTN Length = 0;
    while (Cursor[Length] != '\0' && Cursor[Length] != ' ') {
      Length++;
    }
    if (Length > 0 && Length < sizeof(Word)) {
      CopyMem(Word, Cursor, Length);
      Word[Length] = '\0';
      if (Value == NULL && AsciiEqual(Word, Key)) {
        return TRUE;
      }
      if (Value != NULL && AsciiStartsWith(Word, Key) && Word[KeyLength] == '=') {
        return ParseNumber(Word + KeyLength + 1, Value);
      }
    }
    Cursor += Length;
    while (*Cursor == ' ') {
      Cursor++;
    }
  }
  return FALSE;
}

static VOID PauseForShot(const char *Name, UINT8 Token) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = FindDisplayGop();
  if (Gop != NULL && Gop->Mode != NULL && Gop->Mode->Info != NULL) {
    Report("BENCH screen %ux%u", (UINT64)Gop->Mode->Info->HorizontalResolution,
           (UINT64)Gop->Mode->Info->VerticalResolution);
  }
  // Where the text console's cursor stands tells where text was last written.
  SIMPLE_TEXT_OUTPUT_MODE *Mode = gST->ConOut != NULL ? gST->ConOut->Mode : NULL;
  if (Mode != NULL) {
    Report("BENCH console mode=%u cursor=%u,%u attr=0x%x", (UINT64)Mode->Mode,
           (UINT64)Mode->CursorColumn, (UINT64)Mode->CursorRow, (UINT64)Mode->Attribute);
  }
  WaitForShot(Token, Name, BENCH_SHOT_WAIT_SECONDS);
}

static EFI_STATUS EFIAPI ShowSplashThenPause(SPLASH_LAUNCH_PROTOCOL *This) {
  if (mTiming) {
    TimeShowSplashStart();
  }
  EFI_STATUS Status = mDriverShowSplash(This);
  if (mTiming) {
    TimeShowSplashEnd();
  }
  Report("BENCH ShowSplash = %r", Status);
  if (mLogoShot && !mLogoShotTaken) {
    mLogoShotTaken = TRUE;
    PauseForShot("logo", BENCH_LOGO_SHOT_TOKEN);
  }
  return Status;
}

// Runs when the driver installs its launch protocol, near the end of its
// start-up: it has read the boot mode by then, and BDS expects the firmware's
// own mode back (OVMF's BDS asserts a full-configuration boot).
static VOID EFIAPI OnDriverStarted(EFI_EVENT Event, VOID *Context) {
  SPLASH_LAUNCH_PROTOCOL *Launch = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gSplashLaunchProtocolGuid, NULL,
                                    reinterpret_cast<VOID **>(&Launch)))) {
    return;
  }
  if (mTiming) {
    TimeDriverStarted();
  }
  gBS->CloseEvent(Event);
  if (mHandoff != NULL) {
    mHandoff->BootMode = mFirmwareBootMode;
    Report("BENCH bootmode restored 0x%x", (UINT64)mFirmwareBootMode);
  }
  if (mLogoShot || mTiming) {
    mDriverShowSplash = Launch->ShowSplash;
    Launch->ShowSplash = ShowSplashThenPause;
    Report("BENCH ShowSplash wrapped for the %s", mLogoShot ? "logo shot" : "timing");
  }
}

static EFI_STATUS WatchDriverStart(VOID) {
  EFI_STATUS Status =
      gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnDriverStarted, NULL, &mStartedEvent);
  if (!EFI_ERROR(Status)) {
    Status = gBS->RegisterProtocolNotify(&gSplashLaunchProtocolGuid, mStartedEvent,
                                         &mStartedRegistration);
  }
  Report("BENCH watching the driver's start = %r", Status);
  return Status;
}

static VOID PatchBootMode(UINT64 BootMode) {
  EFI_HOB_HANDOFF_INFO_TABLE *Handoff = FindHandoffTable();
  if (Handoff == NULL) {
    Report("BENCH bootmode: no hand-off table");
    return;
  }
  mFirmwareBootMode = Handoff->BootMode;
  mHandoff = Handoff;
  Handoff->BootMode = (EFI_BOOT_MODE)BootMode;
  Report("BENCH bootmode firmware=0x%x patched 0x%x", (UINT64)mFirmwareBootMode, BootMode);
}

static VOID EFIAPI PauseBeforeWipe(EFI_EVENT Event, VOID *Context) {
  if (!mPromptShotTaken) {
    mPromptShotTaken = TRUE;
    PauseForShot("prompt", BENCH_PROMPT_SHOT_TOKEN);
  }
}

static VOID EFIAPI PauseAfterWipe(EFI_EVENT Event, VOID *Context) {
  if (!mClearedShotTaken) {
    mClearedShotTaken = TRUE;
    PauseForShot("cleared", BENCH_CLEARED_SHOT_TOKEN);
  }
}

static VOID ArmReadyToBootShot(EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify, const char *Name) {
  EFI_EVENT Event = NULL;
  EFI_STATUS Status =
      gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, Tpl, Notify, NULL, &gEfiEventReadyToBootGuid, &Event);
  Report("BENCH %s shot at ready-to-boot armed = %r", Name, Status);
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
  BOOLEAN HasBootMode = ConfigWord("bootmode", &BootMode);
  mLogoShot = ConfigWord("shot-logo", NULL);
  mTiming = ConfigWord("timing", NULL) && !EFI_ERROR(StartTiming());
  if ((HasBootMode || mLogoShot || mTiming) && EFI_ERROR(WatchDriverStart())) {
    return EFI_SUCCESS; // without the hook a patched boot mode would never be restored
  }
  if (HasBootMode) {
    PatchBootMode(BootMode);
  }
  // The driver arms its wipe at TPL_CALLBACK when it draws the prompt, long
  // after this: an event at TPL_NOTIFY runs before it, and an older one at
  // the same TPL after it (the core notifies newest first within a TPL).
  if (ConfigWord("shot-prompt", NULL)) {
    ArmReadyToBootShot(TPL_NOTIFY, PauseBeforeWipe, "prompt");
  }
  if (ConfigWord("shot-cleared", NULL)) {
    ArmReadyToBootShot(TPL_CALLBACK, PauseAfterWipe, "cleared");
  }
  return EFI_SUCCESS;
}
