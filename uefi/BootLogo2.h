// EDKII_BOOT_LOGO2_PROTOCOL: EDK II's record of the logo on the screen, from
// which its boot-logo module builds the BGRT at ready-to-boot.
#pragma once

#include "GraphicsOutput.h"
#include "UefiBase.h"

inline constexpr EFI_GUID gEdkiiBootLogo2ProtocolGuid = {
    0x4B5DC1DF, 0x1EAA, 0x48B2, {0xA7, 0xE9, 0xEA, 0xC4, 0x89, 0xA0, 0x0B, 0x5C}};

struct EDKII_BOOT_LOGO2_PROTOCOL;
// The module copies BltBuffer; a NULL BltBuffer says no logo is on the screen
// any more.
typedef EFI_STATUS(EFIAPI *EDKII_SET_BOOT_LOGO2)(EDKII_BOOT_LOGO2_PROTOCOL *This,
                                                 EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                                 UINTN DestinationX, UINTN DestinationY,
                                                 UINTN Width, UINTN Height);
typedef EFI_STATUS(EFIAPI *EDKII_GET_BOOT_LOGO2)(EDKII_BOOT_LOGO2_PROTOCOL *This,
                                                 EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer,
                                                 UINTN *DestinationX, UINTN *DestinationY,
                                                 UINTN *Width, UINTN *Height);
struct EDKII_BOOT_LOGO2_PROTOCOL {
  EDKII_SET_BOOT_LOGO2 SetBootLogo;
  EDKII_GET_BOOT_LOGO2 GetBootLogo;
};
static_assert(sizeof(EDKII_BOOT_LOGO2_PROTOCOL) == 16, "layout");
