// SPLASH_LAUNCH_PROTOCOL: installed on the driver's image handle at start-up;
// the boot manager calls ShowSplash through it.
#pragma once

#include "../uefi/Uefi.h"

inline constexpr EFI_GUID gSplashLaunchProtocolGuid = {
    0xBDDD18D7, 0xE4E5, 0x40C2, {0xBD, 0xF4, 0xE6, 0x25, 0xF3, 0x3F, 0xE1, 0xED}};

struct SPLASH_LAUNCH_PROTOCOL;

typedef EFI_STATUS(EFIAPI *SPLASH_SHOW_SPLASH)(SPLASH_LAUNCH_PROTOCOL *This);

struct SPLASH_LAUNCH_PROTOCOL {
  UINT64 Value;
  SPLASH_SHOW_SPLASH ShowSplash;
};
static_assert(offsetof(SPLASH_LAUNCH_PROTOCOL, ShowSplash) == 8, "layout");
static_assert(sizeof(SPLASH_LAUNCH_PROTOCOL) == 16, "layout");
