// SplashDxe: the driver's shared state and the routines its modules offer each
// other. Every module-level variable that more than one module touches is
// declared here; each is defined once, in DriverState.cpp.
#pragma once

#include "../include/ImageDisplay.h"
#include "../include/SplashControl.h"
#include "../include/SplashLaunch.h"
#include "../include/SplashVariables.h"
#include "../uefi/Uefi.h"

// Firmware tables recorded at entry.
extern EFI_SYSTEM_TABLE *gSystemTable;
extern EFI_BOOT_SERVICES *gBootServices;
extern EFI_RUNTIME_SERVICES *gRuntimeServices;
extern VOID *mHobList;

// Driver state.
extern EFI_HANDLE mImageHandle;
extern EFI_BOOT_MODE mBootMode;
extern BOOLEAN mBlockLogoImage;
extern BOOLEAN mGraphicsMode;
extern IMAGE_DISPLAY_PROTOCOL *mImageDisplay;
extern EFI_HII_IMAGE_PROTOCOL *mHiiImage;
extern EFI_HII_HANDLE mLogoHiiHandle;
extern BOOLEAN mCustomLogo;
extern INT32 mSavedConsoleMode;
extern EFI_IMAGE_INPUT *mLogoImage;
extern UINTN mPromptX;
extern UINTN mPromptY;
extern INTN mFontIndex;
extern EFI_GRAPHICS_OUTPUT_PROTOCOL *mGop;
extern UINTN mConsoleColumns;
extern UINTN mConsoleRows;
extern UINT32 mCellWidth;
extern UINT32 mCellHeight;
extern const UINT8 *mGlyphWidths;
extern UINT8 *mGlyphPixels;
extern UINTN mPenX;
extern UINTN mPenY;
extern SPLASH_CONTROL_PROTOCOL mSplashControlProtocol;
extern SPLASH_LAUNCH_PROTOCOL mSplashLaunchProtocol;

// "To interrupt normal startup, press Enter": 40 characters and a NUL.
#define PROMPT_LENGTH 40
extern const CHAR16 mPromptString[PROMPT_LENGTH + 1];

// Text-console cell size in pixels.
#define TEXT_CELL_WIDTH 8
#define TEXT_CELL_HEIGHT 19

// Console attributes used for drawing and erasing.
#define PROMPT_DRAW_ATTRIBUTE 0x0F
#define PROMPT_ERASE_ATTRIBUTE 0x00

// Start-up (DriverEntry.cpp).
extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS SplashLogoDriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS InitializeSplash(VOID);

// Logo package selection (LogoPackage.cpp).
#define STOCK_LOGO_MARKER_SIZE 23
extern const UINT8 mStockLogoMarker[STOCK_LOGO_MARKER_SIZE];
EFI_STATUS LoadLogoPackage(VOID);
EFI_STATUS SelectLogoPackage(VOID);

// Logo display (LogoDisplay.cpp).
struct LOGO_SCALE_ENTRY {
  UINT16 MinHorizontalResolution;
  UINT16 ImageId;
};
#define LOGO_SCALE_ROWS 5
extern const LOGO_SCALE_ENTRY mLogoScaleTable[LOGO_SCALE_ROWS];
EFI_STATUS EFIAPI ShowSplash(SPLASH_LAUNCH_PROTOCOL *This);
EFI_STATUS DisplayLogo(VOID);

// Hand-over of the drawn logo to the OS (BootLogoHandOff.cpp). HandOverBootLogo
// is called once mLogoImage has been drawn at X, Y on an HRes x VRes screen;
// WithdrawBootLogo when the console leaves the screen that showed it.
VOID HandOverBootLogo(UINTN X, UINTN Y, UINT64 HRes, UINT64 VRes);
VOID WithdrawBootLogo(VOID);

// Console helpers (console/ConsoleHelpers.cpp).
VOID SetTextMode80x25(VOID);
EFI_STATUS FindConsoleGop(EFI_GRAPHICS_OUTPUT_PROTOCOL **Gop);

// Prompt font (prompt/PromptFont.cpp).
EFI_STATUS InitPromptFont(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop);
UINTN MeasureText(const CHAR16 *String);
UINT8 GlyphForChar(CHAR16 Char);

// Text drawing (prompt/TextDraw.cpp).
UINTN DrawText(UINTN X, UINTN Y, const CHAR16 *String);
UINTN ErasePrompt(UINTN X, UINTN Y);
UINTN DrawMessage(const CHAR16 *String);
// Erases String where DrawMessage would have drawn it.
VOID EraseMessage(const CHAR16 *String);
// Prints String on the text console at a cell, kept inside the current mode so
// that it neither wraps nor scrolls; restores the console's attribute.
VOID PrintAtCell(UINTN Column, UINTN Row, const CHAR16 *String, UINTN Attribute);

// Prompt event and ready-to-boot (services/PromptEvent.cpp).
VOID EFIAPI OnPromptEvent(EFI_EVENT Event, VOID *Context);
EFI_STATUS RegisterReadyToBootClear(EFI_EVENT *Event);
VOID EFIAPI OnReadyToBootClearPrompt(EFI_EVENT Event, VOID *Context);

// Control protocol (services/ControlProtocol.cpp).
EFI_STATUS EFIAPI PrepareConsole(SPLASH_CONTROL_PROTOCOL *This);
EFI_STATUS EFIAPI ShowMessage(SPLASH_CONTROL_PROTOCOL *This, CHAR16 *Message);
EFI_STATUS EFIAPI ClearPrompt(SPLASH_CONTROL_PROTOCOL *This);
EFI_STATUS EFIAPI GetLogoImage(SPLASH_CONTROL_PROTOCOL *This, EFI_IMAGE_INPUT **Image);

// Small helpers (core/DriverLib.cpp).
VOID ZeroMem(VOID *Buffer, UINTN Size);
VOID CopyMem(VOID *Destination, const VOID *Source, UINTN Size);
UINTN StrLen(const CHAR16 *String);
VOID *AllocateZeroPool(UINTN Size);
