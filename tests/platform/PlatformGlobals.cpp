// What the platform module's entry point and pool helpers provide, for host
// builds of its GIF decoder: a user points gBS at boot services (a test's or
// a fuzzer's pool) before the first decode. The pool is cleared with memset,
// which sanitizers serve far faster than an instrumented byte loop over a
// whole logical screen.
#include <cstring>

#include "edk2/SplashPlatformDxe/SplashPlatform.h"

EFI_HANDLE gImageHandle = NULL;
EFI_SYSTEM_TABLE *gST = NULL;
EFI_BOOT_SERVICES *gBS = NULL;
EFI_RUNTIME_SERVICES *gRT = NULL;

VOID *AllocateZeroPool(UINTN Size) {
  VOID *Buffer = NULL;
  if (gBS->AllocatePool(EfiBootServicesData, Size, &Buffer) != EFI_SUCCESS) {
    return NULL;
  }
  std::memset(Buffer, 0, Size);
  return Buffer;
}

VOID FreePool(VOID *Buffer) {
  if (Buffer != NULL) {
    gBS->FreePool(Buffer);
  }
}
