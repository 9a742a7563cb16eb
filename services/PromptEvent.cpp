// The prompt, shown when the platform signals the prompt event group, and its
// erasure at ready-to-boot.
#include "../core/SplashDxe.h"

#define CONFIG_PROMPT_SWITCH 39
#define CONFIG_TEXT_FALLBACK_SWITCH 41
#define FALLBACK_PROMPT_X 16
#define FALLBACK_PROMPT_Y 380

// Reads the two switches of "MorvexConfig". Bytes the variable does not hold
// read as 0 (no prompt, no fallback). A configuration that grew beyond the
// usual 242 bytes still holds the switches at the same offsets, so it is read
// whole from pool rather than taken as absent.
static VOID ReadPromptSwitches(UINT8 *PromptSwitch, UINT8 *FallbackSwitch) {
  UINT8 Config[SPLASH_PLATFORM_CONFIG_SIZE];
  UINT32 Attributes;
  UINTN DataSize;
  EFI_STATUS Status;
  UINT8 *Large;

  *PromptSwitch = 0;
  *FallbackSwitch = 0;

  ZeroMem(Config, sizeof(Config));
  DataSize = sizeof(Config);
  Status = gRuntimeServices->GetVariable(SPLASH_PLATFORM_CONFIG_VARIABLE,
                                         &gPlatformConfigVariableGuid, &Attributes, &DataSize,
                                         Config);
  if (!EFI_ERROR(Status)) {
    *PromptSwitch = Config[CONFIG_PROMPT_SWITCH];
    *FallbackSwitch = Config[CONFIG_TEXT_FALLBACK_SWITCH];
    return;
  }
  if (Status != EFI_BUFFER_TOO_SMALL || DataSize <= sizeof(Config)) {
    return;
  }

  Large = static_cast<UINT8 *>(AllocateZeroPool(DataSize));
  if (Large == nullptr) {
    return;
  }
  Status = gRuntimeServices->GetVariable(SPLASH_PLATFORM_CONFIG_VARIABLE,
                                         &gPlatformConfigVariableGuid, &Attributes, &DataSize,
                                         Large);
  if (!EFI_ERROR(Status) && DataSize > CONFIG_TEXT_FALLBACK_SWITCH) {
    *PromptSwitch = Large[CONFIG_PROMPT_SWITCH];
    *FallbackSwitch = Large[CONFIG_TEXT_FALLBACK_SWITCH];
  }
  gBootServices->FreePool(Large);
}

VOID EFIAPI OnPromptEvent(EFI_EVENT Event, VOID *Context) {
  UINT8 PromptSwitch;
  UINT8 FallbackSwitch;
  EFI_EVENT ReadyToBootEvent;

  ReadPromptSwitches(&PromptSwitch, &FallbackSwitch);
  if (PromptSwitch != 1) {
    return;
  }

  if (mPromptX == 0 && mPromptY == 0 && FallbackSwitch != 0) {
    SetTextMode80x25();
    mGraphicsMode = FALSE;
    InitPromptFont(nullptr);
    mPromptX = FALLBACK_PROMPT_X;
    mPromptY = FALLBACK_PROMPT_Y;
  }

  if (mBootMode == BOOT_ON_S4_RESUME || mBootMode == BOOT_ON_FLASH_UPDATE) {
    return;
  }

  DrawText(mPromptX, mPromptY, mPromptString);

  if (mGraphicsMode && gSystemTable->Hdr.Revision >= EFI_2_00_SYSTEM_TABLE_REVISION) {
    ReadyToBootEvent = nullptr;
    RegisterReadyToBootClear(&ReadyToBootEvent);
  }
}

EFI_STATUS RegisterReadyToBootClear(EFI_EVENT *Event) {
  return gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBootClearPrompt,
                                      nullptr, &gEfiEventReadyToBootGuid, Event);
}

VOID EFIAPI OnReadyToBootClearPrompt(EFI_EVENT Event, VOID *Context) {
  // Closing its own event makes each armed erase act once.
  gBootServices->CloseEvent(Event);
  ErasePrompt(mPromptX, mPromptY);
  gSystemTable->ConOut->EnableCursor(gSystemTable->ConOut, FALSE);
}
