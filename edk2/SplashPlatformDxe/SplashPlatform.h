// The platform side that SplashDxe expects, shared by the EDK II platform
// module (SplashPlatformDxe.efi) and the firmware test bench's harness: the
// image-display protocol over the HII database, the HII image support for GIF
// payloads, and the helpers both use. Each user defines the globals below in
// its own entry point.
#pragma once

#include "../../include/ImageDisplay.h"
#include "../../include/SplashLaunch.h"
#include "../../include/SplashVariables.h"
#include "../../uefi/HiiDatabase.h"
#include "../../uefi/HiiImageDecoder.h"
#include "../../uefi/HiiImageEx.h"
#include "../../uefi/Uefi.h"

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Report.cpp: one line per call on I/O port 0xE9 (QEMU's debug console; on a
// machine without one the writes go nowhere). Formats: %s ASCII, %S UCS-2,
// %u and %x UINT64 (callers cast), %r EFI_STATUS, %c character.
VOID Report(const char *Format, ...);
const char *StatusName(EFI_STATUS Status);

// Memory.cpp
VOID *AllocateZeroPool(UINTN Size);
// For buffers the caller fills whole at once: not cleared.
VOID *AllocateUncleared(UINTN Size);
VOID FreePool(VOID *Buffer);
VOID CopyMem(VOID *Destination, const VOID *Source, UINTN Size);
UINTN AsciiLength(const char *String);
BOOLEAN AsciiEqual(const char *A, const char *B);
BOOLEAN AsciiStartsWith(const char *String, const char *Prefix);
// Parses decimal or 0x-prefixed hexadecimal; FALSE on anything else.
BOOLEAN ParseNumber(const char *Text, UINT64 *Value);
// Converts ASCII to UCS-2 into Destination of Capacity characters.
VOID AsciiToUcs2(const char *Source, CHAR16 *Destination, UINTN Capacity);

// GifDecoder.cpp
EFI_STATUS GifReadSize(const UINT8 *Data, UINTN Size, UINT16 *Width, UINT16 *Height,
                       const char **Reason);
// Decodes the first image of a GIF file onto its logical screen; Bitmap is
// pool memory of Width x Height pixels that the caller owns.
EFI_STATUS GifDecode(const UINT8 *Data, UINTN Size, UINT16 *Width, UINT16 *Height,
                     EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap, const char **Reason);
// The same, also writing the pixels into *Copy, a second bitmap the caller
// owns, in the same pass; *Copy is NULL when there was no pool for it.
EFI_STATUS GifDecodeWithCopy(const UINT8 *Data, UINTN Size, UINT16 *Width, UINT16 *Height,
                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap,
                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Copy, const char **Reason);

// HiiImageSupport.cpp: the GIF decoder under the JPEG decoder name (in front
// of a JPEG decoder already there) and the GetImage that reaches it for the
// splash's package lists.
EFI_STATUS InstallHiiImageSupport(VOID);
// The package lists registered through the image display.
VOID AddSplashList(EFI_HII_HANDLE List);
VOID RemoveSplashList(EFI_HII_HANDLE List);
BOOLEAN IsSplashList(EFI_HII_HANDLE List);
// The decoded image of a splash list, kept until the list goes or
// ready-to-boot: decoded through the Image Ex protocol on the first request
// (Decoded TRUE), shared afterwards. The record stays the platform's.
// EFI_NOT_FOUND for a list that is not the splash's.
EFI_STATUS GetSplashImage(EFI_HII_HANDLE List, EFI_IMAGE_ID ImageId, const EFI_IMAGE_INPUT **Image,
                          BOOLEAN *Decoded);
extern EFI_HII_IMAGE_EX_PROTOCOL *gHiiImageEx;
extern EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;

// PlatformLogo.cpp: takes over the firmware's platform-logo instance, or
// installs one, whose first request launches the splash.
EFI_STATUS InstallPlatformLogo(VOID);

// PlatformImageDisplay.cpp
EFI_STATUS InstallImageDisplay(VOID);
// TRUE: AddPackages forwards the array to the HII database with nothing but
// the END package appended, as a naive platform does (the bench's thin
// platform; SplashPlatformDxe leaves it FALSE).
extern BOOLEAN gThinPlatform;
EFI_GRAPHICS_OUTPUT_PROTOCOL *FindDisplayGop(VOID);
