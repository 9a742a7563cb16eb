// EFI_HII_IMAGE_DECODER_PROTOCOL: a decoder of JPEG- or PNG-type image blocks,
// found by the HII database through the decoder names it reports.
#pragma once

#include "HiiImage.h"
#include "UefiBase.h"

// Declares the interface through which image blocks in JPEG or PNG form are turned into pixels. A
// caller matches the GUIDs from GetImageDecoderName against the name for its block type, may ask
// GetImageInfo for the dimensions, and then calls Decode on the same raw bytes. The result arrives
// as the EFI_IMAGE_OUTPUT that the HII image protocol also draws into.
inline constexpr EFI_GUID gEfiHiiImageDecoderProtocolGuid = {
    0x9E66F251, 0x727C, 0x418C, {0xBF, 0xD6, 0xC2, 0xB4, 0x25, 0x28, 0x18, 0xEA}};
inline constexpr EFI_GUID gEfiHiiImageDecoderNameJpegGuid = {
    0xEFEFD093, 0x0D9B, 0x46EB, {0xA8, 0x56, 0x48, 0x35, 0x07, 0x00, 0xC9, 0x08}};
inline constexpr EFI_GUID gEfiHiiImageDecoderNamePngGuid = {
    0xAF060190, 0x5E3A, 0x4025, {0xAF, 0xBD, 0xE1, 0xF9, 0x05, 0xBF, 0xAA, 0x4C}};

// The fixed UINT32 base keeps ColorType four bytes wide in the info header, whichever compiler
// builds it.
enum EFI_HII_IMAGE_DECODER_COLOR_TYPE : UINT32 {
  EFI_HII_IMAGE_DECODER_COLOR_TYPE_RGB = 0,
  EFI_HII_IMAGE_DECODER_COLOR_TYPE_RGBA = 1,
  EFI_HII_IMAGE_DECODER_COLOR_TYPE_CMYK = 2,
  EFI_HII_IMAGE_DECODER_COLOR_TYPE_UNKNOWN = 0xFF
};

struct EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER {
  EFI_GUID DecoderName;
  // Size of the full info structure. Format-specific structures start with this header and append
  // fields, so the size can exceed the 32 bytes declared here.
  UINT16 ImageInfoSize;
  UINT16 ImageWidth;
  UINT16 ImageHeight;
  // The three UINT16 fields end at 22, so two bytes of padding precede this one.
  EFI_HII_IMAGE_DECODER_COLOR_TYPE ColorType;
  UINT8 ColorDepthInBits;
};
static_assert(offsetof(EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER, ImageInfoSize) == 16, "layout");
static_assert(offsetof(EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER, ImageHeight) == 20, "layout");
static_assert(offsetof(EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER, ColorType) == 24, "layout");
static_assert(offsetof(EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER, ColorDepthInBits) == 28,
              "layout");
static_assert(sizeof(EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER) == 32, "layout");

struct EFI_HII_IMAGE_DECODER_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_HII_IMAGE_DECODER_GET_NAME)(
    EFI_HII_IMAGE_DECODER_PROTOCOL *This, EFI_GUID **DecoderName, UINT16 *NumberOfDecoderName);
typedef EFI_STATUS(EFIAPI *EFI_HII_IMAGE_DECODER_GET_IMAGE_INFO)(
    EFI_HII_IMAGE_DECODER_PROTOCOL *This, VOID *Image, UINTN SizeOfImage,
    EFI_HII_IMAGE_DECODER_IMAGE_INFO_HEADER **ImageInfo);
// As with drawing, a null *Bitmap on entry asks the decoder to allocate the output, which the
// caller then frees.
typedef EFI_STATUS(EFIAPI *EFI_HII_IMAGE_DECODER_DECODE)(EFI_HII_IMAGE_DECODER_PROTOCOL *This,
                                                         VOID *Image, UINTN ImageRawDataSize,
                                                         EFI_IMAGE_OUTPUT **Bitmap,
                                                         BOOLEAN Transparent);

struct EFI_HII_IMAGE_DECODER_PROTOCOL {
  EFI_HII_IMAGE_DECODER_GET_NAME GetImageDecoderName;
  EFI_HII_IMAGE_DECODER_GET_IMAGE_INFO GetImageInfo;
  EFI_HII_IMAGE_DECODER_DECODE Decode;
};
static_assert(offsetof(EFI_HII_IMAGE_DECODER_PROTOCOL, GetImageInfo) == 8, "layout");
static_assert(offsetof(EFI_HII_IMAGE_DECODER_PROTOCOL, Decode) == 16, "layout");
static_assert(sizeof(EFI_HII_IMAGE_DECODER_PROTOCOL) == 24, "layout");
