// The globals that the platform module's entry point defines, for host builds
// of its GIF decoder and pool helpers: a user points gBS at boot services (a
// test's or a fuzzer's pool) before the first decode.
#include "edk2/SplashPlatformDxe/SplashPlatform.h"

EFI_HANDLE gImageHandle = NULL;
EFI_SYSTEM_TABLE *gST = NULL;
EFI_BOOT_SERVICES *gBS = NULL;
EFI_RUNTIME_SERVICES *gRT = NULL;
