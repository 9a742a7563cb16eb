/** @file
  The event group the platform signals once ShowSplash has returned, when
  the prompt may be shown. SplashDxe's member runs at TPL_NOTIFY.

  Copyright (c) 2027, the SplashDxe authors. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef SPLASH_PROMPT_EVENT_H_
#define SPLASH_PROMPT_EVENT_H_

#define SPLASH_PROMPT_EVENT_GROUP_GUID \
  { \
    0x481C4F7B, 0x1021, 0x496F, { 0x9C, 0x0D, 0x45, 0x63, 0x7B, 0xC6, 0xC8, 0x90 } \
  }

extern EFI_GUID  gPromptEventGroupGuid;

#endif
