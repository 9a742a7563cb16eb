// SPLASH_CONTROL_PROTOCOL: offered to other firmware components once the logo
// is shown.
#pragma once

#include "../uefi/Uefi.h"

// Declares a binary interface: a GUID that identifies the protocol and a table of four function
// pointers, each taking the table itself as This.
inline constexpr EFI_GUID gSplashControlProtocolGuid = {
    0x59E1C72D, 0xAD24, 0x4065, {0xBA, 0x05, 0xCD, 0x1E, 0x24, 0xF1, 0x2C, 0xCA}};

// Declared ahead because the function types below point to the table that holds them.
struct SPLASH_CONTROL_PROTOCOL;

typedef EFI_STATUS(EFIAPI *SPLASH_PREPARE_CONSOLE)(SPLASH_CONTROL_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *SPLASH_SHOW_MESSAGE)(SPLASH_CONTROL_PROTOCOL *This,
                                                CHAR16 *Message);
typedef EFI_STATUS(EFIAPI *SPLASH_CLEAR_PROMPT)(SPLASH_CONTROL_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *SPLASH_GET_LOGO_IMAGE)(SPLASH_CONTROL_PROTOCOL *This,
                                                  EFI_IMAGE_INPUT **Image);

// Callers built separately reach each function by its offset, so reordering or inserting members
// would make them call the wrong one.
struct SPLASH_CONTROL_PROTOCOL {
  SPLASH_PREPARE_CONSOLE PrepareConsole;
  SPLASH_SHOW_MESSAGE ShowMessage;
  SPLASH_CLEAR_PROMPT ClearPrompt;
  SPLASH_GET_LOGO_IMAGE GetLogoImage;
};
// With 8-byte pointers the second member sits at 8 and all four take 32 bytes; 4-byte pointers
// would fail to compile here.
static_assert(offsetof(SPLASH_CONTROL_PROTOCOL, ShowMessage) == 8, "layout");
static_assert(offsetof(SPLASH_CONTROL_PROTOCOL, ClearPrompt) == 16, "layout");
static_assert(offsetof(SPLASH_CONTROL_PROTOCOL, GetLogoImage) == 24, "layout");
static_assert(sizeof(SPLASH_CONTROL_PROTOCOL) == 32, "layout");
