// Start-up: the image entry point, the driver's entry sequence and the
// one-time initialisation that reads the boot mode and logo policy, locates the
// imaging protocols and registers the logo package.
#include "../platform/PortIo.h"
#include "SplashDxe.h"

#if !defined(SPLASH_FIRMWARE)
#define SPLASH_EXPORT __attribute__((visibility("default")))
#else
#define SPLASH_EXPORT
#endif

extern "C" SPLASH_EXPORT EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle,
                                                            EFI_SYSTEM_TABLE *SystemTable) {
  gSystemTable = SystemTable;
  gBootServices = SystemTable->BootServices;
  gRuntimeServices = SystemTable->RuntimeServices;

  mHobList = nullptr;
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (EfiGuidEqual(&SystemTable->ConfigurationTable[Index].VendorGuid, &gEfiHobListGuid)) {
      mHobList = SystemTable->ConfigurationTable[Index].VendorTable;
      break;
    }
  }

  return SplashLogoDriverEntry(ImageHandle, SystemTable);
}

EFI_STATUS SplashLogoDriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status;
  EFI_EVENT PromptEvent;

  mImageHandle = ImageHandle;

  Status = InitializeSplash();
  if (EFI_ERROR(Status)) {
    return Status;
  }

  Status = gBootServices->InstallProtocolInterface(&mImageHandle, &gSplashLaunchProtocolGuid,
                                                   EFI_NATIVE_INTERFACE,
                                                   &mSplashLaunchProtocol);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // The event lives until the OS takes over; its handle is never needed again.
  PromptEvent = nullptr;
  return gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnPromptEvent, nullptr,
                                      &gPromptEventGroupGuid, &PromptEvent);
}

// Reads the logo policy from "TBQ". Only bytes 1 and 4 carry it; a variable
// too short to hold them does not state a policy and counts as absent.
static VOID ReadLogoPolicy(VOID) {
  UINT8 Policy[SPLASH_LOGO_POLICY_SIZE];
  UINTN DataSize;
  EFI_STATUS Status;

  ZeroMem(Policy, sizeof(Policy));
  DataSize = sizeof(Policy);
  Status = gRuntimeServices->GetVariable(SPLASH_LOGO_POLICY_VARIABLE,
                                         &gPlatformConfigVariableGuid, nullptr, &DataSize,
                                         Policy);
  if (EFI_ERROR(Status) || DataSize < 5) {
    return;
  }
  mBlockLogoImage = (Policy[1] == 1 && Policy[4] == 0) ? FALSE : TRUE;
}

EFI_STATUS InitializeSplash(VOID) {
  EFI_STATUS Status;

  // Without a hand-off block list the boot mode stays the normal one.
  if (mHobList != nullptr) {
    mBootMode = static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(mHobList)->BootMode;
  }

  ReadLogoPolicy();
  mGraphicsMode = TRUE;

  Status = gBootServices->LocateProtocol(&gImageDisplayProtocolGuid, nullptr,
                                         reinterpret_cast<VOID **>(&mImageDisplay));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (mImageDisplay == nullptr) {
    return EFI_NOT_READY;
  }

  if (mLogoHiiHandle == nullptr) {
    Status = SelectLogoPackage();
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }

  Status = gBootServices->LocateProtocol(&gEfiHiiImageProtocolGuid, nullptr,
                                         reinterpret_cast<VOID **>(&mHiiImage));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (mHiiImage == nullptr) {
    return EFI_NOT_READY;
  }

  return EFI_SUCCESS;
}
