// SplashPlatformDxe: the platform side of SplashDxe in EDK II firmware. It
// provides what the driver's start-up needs (the image-display protocol over
// the HII database, and GIF support for the HII image blocks), and launches the
// splash from BDS: EDK II's boot manager asks the platform-logo protocol for
// the logo right after it has connected the consoles and before it starts any
// boot option. That call is the platform's "consoles are up" moment, so this
// module answers it by calling ShowSplash and signalling the prompt event
// group, and hands BDS no image of its own (LogoDxe is left out of the image).
#include "../../uefi/PlatformLogo.h"
#include "SplashPlatform.h"

EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;

static EFI_HANDLE mPlatformLogoHandle;
static BOOLEAN mSplashLaunched;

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

static VOID LaunchSplash(VOID) {
  SPLASH_LAUNCH_PROTOCOL *Launch = NULL;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gSplashLaunchProtocolGuid, NULL, reinterpret_cast<VOID **>(&Launch));
  if (EFI_ERROR(Status) || Launch == NULL) {
    // The driver was not dispatched (or refused to start): the boot goes on
    // without a splash.
    Report("PLATFORM launch protocol absent (%r)", Status);
    return;
  }
  ReportConsole();
  Status = Launch->ShowSplash(Launch);
  Report("PLATFORM ShowSplash = %r", Status);
  SignalPromptGroup();
}

// BDS fetches instances until this fails; the splash is launched on the
// first request only, whatever BDS asks afterwards.
static EFI_STATUS EFIAPI PlatformLogoGetImage(EDKII_PLATFORM_LOGO_PROTOCOL *This,
                                              UINT32 *Instance, EFI_IMAGE_INPUT *Image,
                                              EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE *Attribute,
                                              INTN *OffsetX, INTN *OffsetY) {
  if (!mSplashLaunched) {
    mSplashLaunched = TRUE;
    Report("PLATFORM consoles connected: launching the splash");
    LaunchSplash();
  }
  return EFI_NOT_FOUND;
}

static EDKII_PLATFORM_LOGO_PROTOCOL mPlatformLogo = {PlatformLogoGetImage};

extern "C" EFI_STATUS EFIAPI SplashPlatformEntry(EFI_HANDLE ImageHandle,
                                                 EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;

  EFI_STATUS Status = InstallHiiImageSupport();
  if (EFI_ERROR(Status)) {
    return Status; // nothing installed yet, so the image may be unloaded
  }
  Status = InstallImageDisplay();
  if (!EFI_ERROR(Status)) {
    Status = gBS->InstallProtocolInterface(&mPlatformLogoHandle, &gEdkiiPlatformLogoProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &mPlatformLogo);
    Report("PLATFORM install PlatformLogo = %r", Status);
  }
  if (EFI_ERROR(Status)) {
    // The decoder and the forwarded GetImage point into this image, so it
    // must stay loaded: a failed entry would make the core unload it. The
    // driver then finds no image display and does not start.
    Report("PLATFORM setup incomplete = %r; the splash stays off", Status);
  }
  return EFI_SUCCESS;
}
