/** @file
  The GUID of the HII package list under which SplashDxe registers its logo
  package through IMAGE_DISPLAY_PROTOCOL.AddPackages.

  Copyright (c) 2027, the SplashDxe authors. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef SPLASH_LOGO_PACKAGE_LIST_H_
#define SPLASH_LOGO_PACKAGE_LIST_H_

#define SPLASH_LOGO_PACKAGE_LIST_GUID \
  { \
    0x37087B94, 0xEF41, 0x4977, { 0x93, 0xE2, 0x3F, 0x6A, 0xDF, 0xDD, 0x06, 0xE1 } \
  }

extern EFI_GUID  gSplashLogoPackageListGuid;

#endif
