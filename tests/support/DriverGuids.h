// Every GUID the driver declares, by the name SplashPkg gives it: what the
// package's DEC and its C headers must both agree with.
#pragma once

#include <map>
#include <string>

#include "include/ImageDisplay.h"
#include "include/SplashControl.h"
#include "include/SplashLaunch.h"
#include "include/SplashVariables.h"

namespace splash::test {

inline std::map<std::string, EFI_GUID> DriverGuidsByName() {
  return {
      {"gImageDisplayProtocolGuid", gImageDisplayProtocolGuid},
      {"gSplashLaunchProtocolGuid", gSplashLaunchProtocolGuid},
      {"gSplashControlProtocolGuid", gSplashControlProtocolGuid},
      {"gPlatformConfigVariableGuid", gPlatformConfigVariableGuid},
      {"gSplashLogoVariableGuid", gSplashLogoVariableGuid},
      {"gPromptEventGroupGuid", gPromptEventGroupGuid},
      {"gSplashLogoPackageListGuid", gSplashLogoPackageListGuid},
  };
}

}  // namespace splash::test
