// Host build only. The simulated machine brings its own image display and HII image support
// (sim/ImageDisplay, sim/HiiImage), so the host build of SplashPlatformDxe
// installs neither.
#include "SplashPlatform.h"

EFI_STATUS InstallHiiImageSupport(VOID) { return EFI_SUCCESS; }

EFI_STATUS InstallImageDisplay(VOID) { return EFI_SUCCESS; }
