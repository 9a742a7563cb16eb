// EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL.
#pragma once

#include "UefiBase.h"

// Declares the text console: a table of services plus a pointer to the state they change. A caller
// picks a mode by number, using QueryMode to learn its size in characters, then sets colours and
// cursor and writes strings. The results of those calls show up in the SIMPLE_TEXT_OUTPUT_MODE
// record behind Mode.
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_TEXT_RESET)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                           BOOLEAN ExtendedVerification);
// String is null-terminated UCS-2 and not const, so a literal needs a cast or a writable copy. A
// new line takes both a carriage return and a line feed.
typedef EFI_STATUS(EFIAPI *EFI_TEXT_STRING)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                            CHAR16 *String);
typedef EFI_STATUS(EFIAPI *EFI_TEXT_TEST_STRING)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                                 CHAR16 *String);
typedef EFI_STATUS(EFIAPI *EFI_TEXT_QUERY_MODE)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                                UINTN ModeNumber, UINTN *Columns,
                                                UINTN *Rows);
typedef EFI_STATUS(EFIAPI *EFI_TEXT_SET_MODE)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                              UINTN ModeNumber);
typedef EFI_STATUS(EFIAPI *EFI_TEXT_SET_ATTRIBUTE)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                                   UINTN Attribute);
// Fills the screen with the current background colour and homes the cursor, so SetAttribute has to
// come first for a new background to cover the screen.
typedef EFI_STATUS(EFIAPI *EFI_TEXT_CLEAR_SCREEN)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_TEXT_SET_CURSOR_POSITION)(
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row);
typedef EFI_STATUS(EFIAPI *EFI_TEXT_ENABLE_CURSOR)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                                   BOOLEAN Visible);

// Belongs to the console driver; callers read it and make changes through the services.
struct SIMPLE_TEXT_OUTPUT_MODE {
  // A count: valid mode numbers run from 0 to MaxMode - 1.
  INT32 MaxMode;
  INT32 Mode;
  // Packed as EFI_TEXT_ATTR builds it, so saving this value and passing it to SetAttribute later
  // restores both colours.
  INT32 Attribute;
  INT32 CursorColumn;
  INT32 CursorRow;
  BOOLEAN CursorVisible;
};
static_assert(offsetof(SIMPLE_TEXT_OUTPUT_MODE, Mode) == 4, "layout");
static_assert(offsetof(SIMPLE_TEXT_OUTPUT_MODE, Attribute) == 8, "layout");
static_assert(offsetof(SIMPLE_TEXT_OUTPUT_MODE, CursorRow) == 16, "layout");
static_assert(offsetof(SIMPLE_TEXT_OUTPUT_MODE, CursorVisible) == 20, "layout");
static_assert(sizeof(SIMPLE_TEXT_OUTPUT_MODE) == 24, "layout");

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  EFI_TEXT_RESET Reset;
  EFI_TEXT_STRING OutputString;
  EFI_TEXT_TEST_STRING TestString;
  EFI_TEXT_QUERY_MODE QueryMode;
  EFI_TEXT_SET_MODE SetMode;
  EFI_TEXT_SET_ATTRIBUTE SetAttribute;
  EFI_TEXT_CLEAR_SCREEN ClearScreen;
  EFI_TEXT_SET_CURSOR_POSITION SetCursorPosition;
  EFI_TEXT_ENABLE_CURSOR EnableCursor;
  // Points at live state, so values needed after a change must be copied beforehand.
  SIMPLE_TEXT_OUTPUT_MODE *Mode;
};
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString) == 8, "layout");
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, QueryMode) == 24, "layout");
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, SetMode) == 32, "layout");
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, SetAttribute) == 40, "layout");
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, SetCursorPosition) == 56, "layout");
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, EnableCursor) == 64, "layout");
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, Mode) == 72, "layout");
static_assert(sizeof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL) == 80, "layout");

// Attributes: foreground in bits 0..3, background in bits 4..6.
#define EFI_BLACK 0x00
#define EFI_LIGHTGRAY 0x07
// Uses bit 3, which the three-bit background field lacks, so it fits as a foreground only.
#define EFI_WHITE 0x0F
// EFI_TEXT_ATTR(EFI_WHITE, EFI_LIGHTGRAY) gives 0x0F | 0x70 = 0x7F. Neither argument is masked, so
// a background above 7 spills past bit 6.
#define EFI_TEXT_ATTR(Foreground, Background) ((Foreground) | ((Background) << 4))

// Simple text input is only carried through the system table.
struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL;
