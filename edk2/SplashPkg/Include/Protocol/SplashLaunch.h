/** @file
  SPLASH_LAUNCH_PROTOCOL: installed by SplashDxe on its image handle at
  start-up; the boot manager calls ShowSplash through it once the consoles
  are connected.

  Copyright (c) 2027, the SplashDxe authors. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef SPLASH_LAUNCH_H_
#define SPLASH_LAUNCH_H_

#define SPLASH_LAUNCH_PROTOCOL_GUID \
  { \
    0xBDDD18D7, 0xE4E5, 0x40C2, { 0xBD, 0xF4, 0xE6, 0x25, 0xF3, 0x3F, 0xE1, 0xED } \
  }

typedef struct _SPLASH_LAUNCH_PROTOCOL SPLASH_LAUNCH_PROTOCOL;

/**
  Shows the logo and offers the control protocol; on a flash-update boot only
  switches the text console to 80 x 25.

  @param[in] This  The protocol instance.

  @retval EFI_SUCCESS      The splash is shown.
  @retval EFI_UNSUPPORTED  The splash was already shown, or no graphics
                           console was found.
**/
typedef
EFI_STATUS
(EFIAPI *SPLASH_SHOW_SPLASH)(
  IN SPLASH_LAUNCH_PROTOCOL  *This
  );

struct _SPLASH_LAUNCH_PROTOCOL {
  UINT64                Value;
  SPLASH_SHOW_SPLASH    ShowSplash;
};

extern EFI_GUID  gSplashLaunchProtocolGuid;

#endif
