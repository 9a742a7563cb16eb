// SplashPlatformDxe: the platform side of SplashDxe in EDK II firmware. It
// provides what the driver's start-up needs (the image-display protocol over
// the HII database, and GIF support for the HII image blocks), and launches the
// splash from BDS through the platform-logo protocol (PlatformLogo.cpp). It
// works built into the firmware (LogoDxe left out of the image) and added to
// a finished firmware as a Driver#### option, next to the firmware's own
// logo provider.
#include "SplashPlatform.h"

#if !defined(SPLASH_FIRMWARE)
#define SPLASH_EXPORT __attribute__((visibility("default")))
#else
#define SPLASH_EXPORT
#endif

EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;

extern "C" SPLASH_EXPORT EFI_STATUS EFIAPI SplashPlatformEntry(EFI_HANDLE ImageHandle,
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
    Status = InstallPlatformLogo();
  }
  if (EFI_ERROR(Status)) {
    // The decoder and the forwarded GetImage point into this image, so it
    // must stay loaded: a failed entry would make the core unload it. The
    // driver then finds no image display and does not start.
    Report("PLATFORM setup incomplete = %r; the splash stays off", Status);
  }
  return EFI_SUCCESS;
}
