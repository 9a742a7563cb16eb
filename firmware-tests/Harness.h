// The test bench's EFI application: it plays the platform and the boot
// manager around SplashDxe.efi on real firmware, and reports every status
// and reading on the debug console port, never on the screen.
#pragma once

#include "../include/ImageDisplay.h"
#include "../include/SplashControl.h"
#include "../include/SplashLaunch.h"
#include "../include/SplashVariables.h"
#include "../uefi/HiiDatabase.h"
#include "../uefi/HiiImageDecoder.h"
#include "../uefi/HiiImageEx.h"
#include "../uefi/LoadedImage.h"
#include "../uefi/SimpleFileSystem.h"
#include "../uefi/Uefi.h"

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Report.cpp: one line per call on I/O port 0xE9. Formats: %s ASCII, %S UCS-2,
// %u and %x UINT64 (callers cast), %r EFI_STATUS, %c character.
VOID Report(const char *Format, ...);
const char *StatusName(EFI_STATUS Status);

// Memory.cpp
VOID *AllocateZeroPool(UINTN Size);
VOID FreePool(VOID *Buffer);
VOID CopyMem(VOID *Destination, const VOID *Source, UINTN Size);
UINTN AsciiLength(const char *String);
BOOLEAN AsciiEqual(const char *A, const char *B);
BOOLEAN AsciiStartsWith(const char *String, const char *Prefix);
// Parses decimal or 0x-prefixed hexadecimal; FALSE on anything else.
BOOLEAN ParseNumber(const char *Text, UINT64 *Value);
// Converts ASCII to UCS-2 into Destination of Capacity characters.
VOID AsciiToUcs2(const char *Source, CHAR16 *Destination, UINTN Capacity);

// EspFiles.cpp: reads a whole file of the volume the harness was loaded from.
// The buffer gets one extra NUL byte after the content.
EFI_STATUS ReadEspFile(const char *Path, UINT8 **Data, UINTN *Size);

// GifDecoder.cpp
EFI_STATUS GifReadSize(const UINT8 *Data, UINTN Size, UINT16 *Width, UINT16 *Height,
                       const char **Reason);
// Decodes the first image of a GIF file onto its logical screen; Bitmap is
// pool memory of Width x Height pixels that the caller owns.
EFI_STATUS GifDecode(const UINT8 *Data, UINTN Size, UINT16 *Width, UINT16 *Height,
                     EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap, const char **Reason);

// HiiImageSupport.cpp: the GIF decoder under the JPEG decoder name and the
// GetImage that reaches it.
EFI_STATUS InstallHiiImageSupport(VOID);
extern EFI_HII_IMAGE_EX_PROTOCOL *gHiiImageEx;
extern EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;

// PlatformImageDisplay.cpp
EFI_STATUS InstallImageDisplay(VOID);
// TRUE: AddPackages forwards the array to the HII database with nothing but
// the END package appended, as a naive platform does.
extern BOOLEAN gThinPlatform;
EFI_GRAPHICS_OUTPUT_PROTOCOL *FindDisplayGop(VOID);

// ConsoleLog.cpp: wraps the members of ConOut so that every call the driver
// makes is reported.
VOID StartConsoleLog(VOID);
VOID StopConsoleLog(VOID);

// OsHandOff.cpp: the steps hidebootlogo2, bgrt and linux.
VOID StepHideBootLogo2(VOID);
VOID StepReportBgrt(VOID);
VOID StepBootLinux(VOID);
// Harness.cpp: a screenshot point, and the end of the run (never returns).
#define FRONT_PAGE_SHOT "frontpage"
VOID TakeShot(const char *Name, UINT64 WaitSeconds);
VOID EndHarness(VOID);

// HiiReport.cpp: every package list of the HII database, labelled When.
VOID ReportHiiDatabase(const char *When);

// FrontPage.cpp: starts OVMF's setup front page, takes the screenshot
// FRONT_PAGE_SHOT once it is drawn and ends the run; returns only on failure.
VOID RunFrontPage(UINT64 ShotWaitSeconds);

// Cmos.cpp
UINT8 CmosRead(UINT8 Index);
VOID CmosWrite(UINT8 Index, UINT8 Value);
