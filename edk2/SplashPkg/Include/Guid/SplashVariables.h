/** @file
  The UEFI variables SplashDxe reads: their vendor GUIDs, names and sizes.

  Copyright (c) 2027, the SplashDxe authors. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef SPLASH_VARIABLES_H_
#define SPLASH_VARIABLES_H_

///
/// Vendor GUID of "TBQ" and "MorvexConfig".
///
#define SPLASH_PLATFORM_CONFIG_VARIABLE_GUID \
  { \
    0x2A4DC6B7, 0x41F5, 0x45DD, { 0xB4, 0x6F, 0x2D, 0xD3, 0x34, 0xC1, 0xCF, 0x65 } \
  }

///
/// Vendor GUID of "SplashLogoPackage".
///
#define SPLASH_LOGO_VARIABLE_GUID \
  { \
    0xE5BBF7BE, 0x2417, 0x499B, { 0x97, 0xDB, 0x39, 0xF4, 0x89, 0x63, 0x91, 0xBC } \
  }

///
/// The logo policy, 25 bytes: byte 1 = 1 and byte 4 = 0 let GetLogoImage hand
/// the logo out; other values block it. A shorter variable, or none, states
/// no policy.
///
#define SPLASH_LOGO_POLICY_VARIABLE_NAME  L"TBQ"
#define SPLASH_LOGO_POLICY_SIZE           25

///
/// A custom logo: an HII image package whose image 1 replaces the built-in
/// logo.
///
#define SPLASH_LOGO_PACKAGE_VARIABLE_NAME  L"SplashLogoPackage"

///
/// The platform configuration, 242 bytes: byte 39 = 1 turns the prompt on,
/// byte 41 = 1 lets it fall back to the text console. Missing bytes count
/// as 0.
///
#define SPLASH_PLATFORM_CONFIG_VARIABLE_NAME  L"MorvexConfig"
#define SPLASH_PLATFORM_CONFIG_SIZE           242

extern EFI_GUID  gPlatformConfigVariableGuid;
extern EFI_GUID  gSplashLogoVariableGuid;

#endif
