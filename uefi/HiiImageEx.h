// EFI_HII_IMAGE_EX_PROTOCOL: the image protocol whose members hand JPEG- and
// PNG-type blocks to the registered image decoders.
#pragma once

#include "HiiImage.h"
#include "UefiBase.h"

// Declares the extended form of the HII image protocol, located by its own GUID. Five of its
// services mirror those of EFI_HII_IMAGE_PROTOCOL in order and parameters, apart from the type of
// This, and share its image and flag types. The sixth reports on an image by its id without
// drawing it, so a caller can size a buffer or centre an image first.
inline constexpr EFI_GUID gEfiHiiImageExProtocolGuid = {
    0x1A1241E6, 0x8F19, 0x41A9, {0xBC, 0x0E, 0xE8, 0xEF, 0x39, 0xE0, 0x65, 0x46}};

struct EFI_HII_IMAGE_EX_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_IMAGE_EX)(const EFI_HII_IMAGE_EX_PROTOCOL *This,
                                                 EFI_HII_HANDLE PackageList,
                                                 EFI_IMAGE_ID *ImageId,
                                                 const EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_IMAGE_EX)(const EFI_HII_IMAGE_EX_PROTOCOL *This,
                                                 EFI_HII_HANDLE PackageList,
                                                 EFI_IMAGE_ID ImageId, EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_IMAGE_EX)(const EFI_HII_IMAGE_EX_PROTOCOL *This,
                                                 EFI_HII_HANDLE PackageList,
                                                 EFI_IMAGE_ID ImageId,
                                                 const EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE_EX)(const EFI_HII_IMAGE_EX_PROTOCOL *This,
                                                  EFI_HII_DRAW_FLAGS Flags,
                                                  const EFI_IMAGE_INPUT *Image,
                                                  EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                                                  UINTN BltY);
// Combines lookup and drawing: the image is named by PackageList and ImageId instead of being
// passed in as pixels, while Flags and Blt follow the same rules as in DrawImage.
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE_ID_EX)(const EFI_HII_IMAGE_EX_PROTOCOL *This,
                                                     EFI_HII_DRAW_FLAGS Flags,
                                                     EFI_HII_HANDLE PackageList,
                                                     EFI_IMAGE_ID ImageId,
                                                     EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                                                     UINTN BltY);
// Takes an EFI_IMAGE_OUTPUT merely as a carrier for Width and Height; no pixels come back through
// it.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_IMAGE_INFO)(const EFI_HII_IMAGE_EX_PROTOCOL *This,
                                                   EFI_HII_HANDLE PackageList,
                                                   EFI_IMAGE_ID ImageId,
                                                   EFI_IMAGE_OUTPUT *Image);

// The first five slots sit at the same offsets as in EFI_HII_IMAGE_PROTOCOL, and GetImageInfo
// follows at 40, where that table ends. The two pointers still aren't interchangeable, since each
// service expects This to be the instance of its own protocol.
struct EFI_HII_IMAGE_EX_PROTOCOL {
  EFI_HII_NEW_IMAGE_EX NewImageEx;
  EFI_HII_GET_IMAGE_EX GetImageEx;
  EFI_HII_SET_IMAGE_EX SetImageEx;
  EFI_HII_DRAW_IMAGE_EX DrawImageEx;
  EFI_HII_DRAW_IMAGE_ID_EX DrawImageIdEx;
  EFI_HII_GET_IMAGE_INFO GetImageInfo;
};
static_assert(offsetof(EFI_HII_IMAGE_EX_PROTOCOL, GetImageEx) == 8, "layout");
static_assert(offsetof(EFI_HII_IMAGE_EX_PROTOCOL, DrawImageIdEx) == 32, "layout");
static_assert(offsetof(EFI_HII_IMAGE_EX_PROTOCOL, GetImageInfo) == 40, "layout");
static_assert(sizeof(EFI_HII_IMAGE_EX_PROTOCOL) == 48, "layout");
