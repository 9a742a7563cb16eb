// Vendor GUIDs and names of the UEFI variables the driver reads, and the
// prompt event group that the platform signals.
#pragma once

#include "../uefi/Uefi.h"

// Vendor GUID of "TBQ" and "MorvexConfig".
inline constexpr EFI_GUID gPlatformConfigVariableGuid = {
    0x2A4DC6B7, 0x41F5, 0x45DD, {0xB4, 0x6F, 0x2D, 0xD3, 0x34, 0xC1, 0xCF, 0x65}};
// Vendor GUID of "SplashLogoPackage".
inline constexpr EFI_GUID gSplashLogoVariableGuid = {
    0xE5BBF7BE, 0x2417, 0x499B, {0x97, 0xDB, 0x39, 0xF4, 0x89, 0x63, 0x91, 0xBC}};
inline constexpr EFI_GUID gPromptEventGroupGuid = {
    0x481C4F7B, 0x1021, 0x496F, {0x9C, 0x0D, 0x45, 0x63, 0x7B, 0xC6, 0xC8, 0x90}};

#define SPLASH_LOGO_POLICY_VARIABLE u"TBQ"
#define SPLASH_LOGO_PACKAGE_VARIABLE u"SplashLogoPackage"
#define SPLASH_PLATFORM_CONFIG_VARIABLE u"MorvexConfig"

#define SPLASH_LOGO_POLICY_SIZE 25
#define SPLASH_PLATFORM_CONFIG_SIZE 242
