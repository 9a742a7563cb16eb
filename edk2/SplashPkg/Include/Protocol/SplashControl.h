/** @file
  SPLASH_CONTROL_PROTOCOL: installed by SplashDxe once the logo is shown, for
  other firmware components. Its members run at the caller's TPL; call them
  at TPL_CALLBACK or below.

  Copyright (c) 2027, the SplashDxe authors. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef SPLASH_CONTROL_H_
#define SPLASH_CONTROL_H_

#include <Protocol/HiiImage.h>

#define SPLASH_CONTROL_PROTOCOL_GUID \
  { \
    0x59E1C72D, 0xAD24, 0x4065, { 0xBA, 0x05, 0xCD, 0x1E, 0x24, 0xF1, 0x2C, 0xCA } \
  }

typedef struct _SPLASH_CONTROL_PROTOCOL SPLASH_CONTROL_PROTOCOL;

/**
  Clears the screen and gives the text console back in the mode it had
  before the splash.

  @param[in] This  The protocol instance.

  @retval EFI_SUCCESS  The console is restored.
**/
typedef
EFI_STATUS
(EFIAPI *SPLASH_PREPARE_CONSOLE)(
  IN SPLASH_CONTROL_PROTOCOL  *This
  );

/**
  Shows a message centred on the prompt line in place of the prompt.

  @param[in] This     The protocol instance.
  @param[in] Message  A NUL-terminated string.

  @retval EFI_SUCCESS  The message is shown.
**/
typedef
EFI_STATUS
(EFIAPI *SPLASH_SHOW_MESSAGE)(
  IN SPLASH_CONTROL_PROTOCOL  *This,
  IN CHAR16                   *Message
  );

/**
  Erases the prompt.

  @param[in] This  The protocol instance.

  @retval EFI_SUCCESS  The prompt is erased.
**/
typedef
EFI_STATUS
(EFIAPI *SPLASH_CLEAR_PROMPT)(
  IN SPLASH_CONTROL_PROTOCOL  *This
  );

/**
  Hands out the logo image SplashDxe shows, when the logo policy allows it.
  The image stays SplashDxe's; do not free it.

  @param[in]  This   The protocol instance.
  @param[out] Image  The logo image.

  @retval EFI_SUCCESS      Image points to the logo.
  @retval EFI_UNSUPPORTED  The logo policy blocks it, or Image is NULL.
  @retval EFI_NOT_FOUND    No logo image was fetched.
**/
typedef
EFI_STATUS
(EFIAPI *SPLASH_GET_LOGO_IMAGE)(
  IN  SPLASH_CONTROL_PROTOCOL  *This,
  OUT EFI_IMAGE_INPUT          **Image
  );

struct _SPLASH_CONTROL_PROTOCOL {
  SPLASH_PREPARE_CONSOLE    PrepareConsole;
  SPLASH_SHOW_MESSAGE       ShowMessage;
  SPLASH_CLEAR_PROMPT       ClearPrompt;
  SPLASH_GET_LOGO_IMAGE     GetLogoImage;
};

extern EFI_GUID  gSplashControlProtocolGuid;

#endif
