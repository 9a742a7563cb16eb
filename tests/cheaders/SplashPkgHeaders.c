/* SplashPkg's C headers compiled as C11, exposing what they declare for the
   comparison with the driver's C++ layer (CHeaderLayoutTest). */
#include <stddef.h>

#include <Uefi.h>

#include <Guid/SplashLogoPackageList.h>
#include <Guid/SplashPromptEvent.h>
#include <Guid/SplashVariables.h>
#include <Protocol/SplashControl.h>
#include <Protocol/SplashImageDisplay.h>
#include <Protocol/SplashLaunch.h>

#include "SplashPkgHeaders.h"

#define LAYOUT_FACT(expression) {#expression, (unsigned long long)(expression)},
static const SPLASH_C_FACT mFacts[] = {
#include "LayoutFacts.def"
};
#undef LAYOUT_FACT

#define GUID_FACT(name, value) {#name, value},
static const struct {
  const char *Name;
  EFI_GUID Guid;
} mGuids[] = {
    GUID_FACT(gImageDisplayProtocolGuid, IMAGE_DISPLAY_PROTOCOL_GUID)
    GUID_FACT(gSplashLaunchProtocolGuid, SPLASH_LAUNCH_PROTOCOL_GUID)
    GUID_FACT(gSplashControlProtocolGuid, SPLASH_CONTROL_PROTOCOL_GUID)
    GUID_FACT(gPlatformConfigVariableGuid, SPLASH_PLATFORM_CONFIG_VARIABLE_GUID)
    GUID_FACT(gSplashLogoVariableGuid, SPLASH_LOGO_VARIABLE_GUID)
    GUID_FACT(gPromptEventGroupGuid, SPLASH_PROMPT_EVENT_GROUP_GUID)
    GUID_FACT(gSplashLogoPackageListGuid, SPLASH_LOGO_PACKAGE_LIST_GUID)
};

static const struct {
  const char *Name;
  const CHAR16 *Text;
} mNames[] = {
    {"SPLASH_LOGO_POLICY_VARIABLE_NAME", SPLASH_LOGO_POLICY_VARIABLE_NAME},
    {"SPLASH_LOGO_PACKAGE_VARIABLE_NAME", SPLASH_LOGO_PACKAGE_VARIABLE_NAME},
    {"SPLASH_PLATFORM_CONFIG_VARIABLE_NAME", SPLASH_PLATFORM_CONFIG_VARIABLE_NAME},
};

size_t SplashCLayoutFacts(const SPLASH_C_FACT **Facts) {
  *Facts = mFacts;
  return sizeof(mFacts) / sizeof(mFacts[0]);
}

size_t SplashCGuidCount(void) { return sizeof(mGuids) / sizeof(mGuids[0]); }

const char *SplashCGuid(size_t Index, unsigned char Bytes[16]) {
  const unsigned char *Raw = (const unsigned char *)&mGuids[Index].Guid;
  _Static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID is 16 bytes");
  for (size_t Byte = 0; Byte < 16; Byte++) {
    Bytes[Byte] = Raw[Byte];
  }
  return mGuids[Index].Name;
}

size_t SplashCNameCount(void) { return sizeof(mNames) / sizeof(mNames[0]); }

const char *SplashCName(size_t Index, const unsigned short **Text) {
  *Text = mNames[Index].Text;
  return mNames[Index].Name;
}
