// The platform-logo protocol and the splash launch. EDK II's boot manager
// asks that protocol for the logo right after it has connected the consoles
// and before it starts any boot option. That call is the platform's
// "consoles are up" moment, so this module answers it by calling ShowSplash
// and signalling the prompt event group, and hands BDS no image of its own.
//
// Added to a firmware that has its own logo provider (LogoDxe, started from a
// Driver#### option), the module takes that provider's instance over: BDS's
// boot-logo library locates the first instance installed and asks only that
// one. When no splash is shown (SplashDxe missing, refused or failed), every
// request goes on to the previous instance, so the machine looks as before.
#include "../../uefi/PlatformLogo.h"
#include "SplashPlatform.h"

static EFI_HANDLE mPlatformLogoHandle;
static EDKII_PLATFORM_LOGO_PROTOCOL *mPreviousLogo;
static BOOLEAN mSplashLaunched;
static BOOLEAN mSplashShown;

static VOID EFIAPI IgnoreSignal(EFI_EVENT Event, VOID *Context) {}

static VOID SignalPromptGroup(VOID) {
  EFI_EVENT Event = NULL;
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreSignal, NULL,
                                         &gPromptEventGroupGuid, &Event);
  if (EFI_ERROR(Status)) {
    Report("PLATFORM prompt group create = %r", Status);
    return;
  }
  Status = gBS->SignalEvent(Event);
  gBS->CloseEvent(Event);
  Report("PLATFORM prompt signalled = %r", Status);
}

static VOID ReportConsole(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  if (ConOut == NULL || ConOut->Mode == NULL) {
    Report("PLATFORM console absent");
    return;
  }
  UINTN Columns = 0;
  UINTN Rows = 0;
  EFI_STATUS Status = ConOut->QueryMode(ConOut, (UINTN)(INTN)ConOut->Mode->Mode, &Columns, &Rows);
  Report("PLATFORM console mode=%u %ux%u (%r)", (UINT64)ConOut->Mode->Mode, (UINT64)Columns,
         (UINT64)Rows, Status);
}

// TRUE when the splash is on the screen.
static BOOLEAN LaunchSplash(VOID) {
  BOOLEAN Shown = FALSE;
  SPLASH_LAUNCH_PROTOCOL *Launch = NULL;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gSplashLaunchProtocolGuid, NULL, reinterpret_cast<VOID **>(&Launch));
  if (EFI_ERROR(Status) || Launch == NULL) {
    // The driver was not dispatched (or refused to start): the boot goes on
    // without a splash.
    Report("PLATFORM launch protocol absent (%r)", Status);
  } else {
    ReportConsole();
    Status = Launch->ShowSplash(Launch);
    Report("PLATFORM ShowSplash = %r", Status);
    // Signalled even when no logo was drawn: the prompt may still fall back
    // to the text console.
    SignalPromptGroup();
    Shown = !EFI_ERROR(Status);
  }
  return Shown;
}

// BDS fetches instances until this fails; the splash is launched on the
// first request only, whatever BDS asks afterwards.
static EFI_STATUS EFIAPI PlatformLogoGetImage(EDKII_PLATFORM_LOGO_PROTOCOL *This,
                                              UINT32 *Instance, EFI_IMAGE_INPUT *Image,
                                              EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE *Attribute,
                                              INTN *OffsetX, INTN *OffsetY) {
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (!mSplashLaunched) {
    mSplashLaunched = TRUE;
    Report("PLATFORM consoles connected: launching the splash");
    mSplashShown = LaunchSplash();
  }
  if (!mSplashShown && mPreviousLogo != NULL) {
    Status = mPreviousLogo->GetImage(mPreviousLogo, Instance, Image, Attribute, OffsetX, OffsetY);
  }
  return Status;
}

static EDKII_PLATFORM_LOGO_PROTOCOL mPlatformLogo = {PlatformLogoGetImage};

// Takes over the instance BDS would ask (the first installed), else installs
// one of our own.
EFI_STATUS InstallPlatformLogo(VOID) {
  EFI_HANDLE *Handles = NULL;
  UINTN Count = 0;
  EDKII_PLATFORM_LOGO_PROTOCOL *Existing = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEdkiiPlatformLogoProtocolGuid, NULL,
                                              &Count, &Handles);
  if (!EFI_ERROR(Status) && Count > 0) {
    // LocateProtocol's answer is the interface on the first handle listed.
    Status = gBS->HandleProtocol(Handles[0], &gEdkiiPlatformLogoProtocolGuid,
                                 reinterpret_cast<VOID **>(&Existing));
    if (!EFI_ERROR(Status) && Existing != NULL && Existing != &mPlatformLogo) {
      mPreviousLogo = Existing;
      Status = gBS->ReinstallProtocolInterface(Handles[0], &gEdkiiPlatformLogoProtocolGuid,
                                               Existing, &mPlatformLogo);
      Report("PLATFORM take over PlatformLogo (%u instances) = %r", (UINT64)Count, Status);
      if (EFI_ERROR(Status)) {
        mPreviousLogo = NULL;
      } else {
        mPlatformLogoHandle = Handles[0];
      }
    }
  }
  if (Handles != NULL) {
    gBS->FreePool(Handles);
  }
  if (mPlatformLogoHandle != NULL) {
    // A reinstalled interface moves to the end of the list: with several
    // providers another one would now be asked first.
    EDKII_PLATFORM_LOGO_PROTOCOL *First = NULL;
    gBS->LocateProtocol(&gEdkiiPlatformLogoProtocolGuid, NULL, reinterpret_cast<VOID **>(&First));
    if (First != &mPlatformLogo) {
      Report("PLATFORM another PlatformLogo instance is asked first; the splash stays off");
    }
    Status = EFI_SUCCESS;
  } else {
    Status = gBS->InstallProtocolInterface(&mPlatformLogoHandle, &gEdkiiPlatformLogoProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &mPlatformLogo);
    Report("PLATFORM install PlatformLogo = %r", Status);
  }
  return Status;
}
