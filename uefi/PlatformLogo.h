// EDK II's platform-logo protocol (MdeModulePkg): BDS's boot-logo library asks
// it for the logo images once the consoles are connected, before any boot
// option. Instances are fetched until GetImage fails.
#pragma once

#include "HiiImage.h"

inline constexpr EFI_GUID gEdkiiPlatformLogoProtocolGuid = {
    0x53CD299F, 0x2BC1, 0x40C0, {0x8C, 0x07, 0x23, 0xF6, 0x4F, 0xDB, 0x30, 0xE0}};

typedef UINT32 EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE;

struct EDKII_PLATFORM_LOGO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EDKII_PLATFORM_LOGO_GET_IMAGE)(
    EDKII_PLATFORM_LOGO_PROTOCOL *This, UINT32 *Instance, EFI_IMAGE_INPUT *Image,
    EDKII_PLATFORM_LOGO_DISPLAY_ATTRIBUTE *Attribute, INTN *OffsetX, INTN *OffsetY);

struct EDKII_PLATFORM_LOGO_PROTOCOL {
  EDKII_PLATFORM_LOGO_GET_IMAGE GetImage;
};
static_assert(sizeof(EDKII_PLATFORM_LOGO_PROTOCOL) == 8, "layout");
