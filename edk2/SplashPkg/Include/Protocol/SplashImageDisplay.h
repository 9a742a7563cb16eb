/** @file
  IMAGE_DISPLAY_PROTOCOL: the platform's image display, which SplashDxe
  consumes. It registers image packages in the HII database and draws their
  images on the console.

  Copyright (c) 2027, the SplashDxe authors. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef SPLASH_IMAGE_DISPLAY_H_
#define SPLASH_IMAGE_DISPLAY_H_

#include <Protocol/HiiImage.h>

#define IMAGE_DISPLAY_PROTOCOL_GUID \
  { \
    0x96CE4C12, 0x55E4, 0x4A1C, { 0xBB, 0xF3, 0x73, 0xA5, 0x05, 0x5F, 0xB3, 0x64 } \
  }

typedef struct _IMAGE_DISPLAY_PROTOCOL IMAGE_DISPLAY_PROTOCOL;

/**
  Removes a package list that AddPackages registered.

  @param[in] This       The protocol instance.
  @param[in] HiiHandle  The handle AddPackages returned.

  @retval EFI_SUCCESS  The package list is removed.
**/
typedef
EFI_STATUS
(EFIAPI *IMAGE_DISPLAY_REMOVE_PACKAGES)(
  IN IMAGE_DISPLAY_PROTOCOL  *This,
  IN EFI_HII_HANDLE          HiiHandle
  );

/**
  Registers a package array as an HII package list.

  @param[in]  This             The protocol instance.
  @param[in]  PackageListGuid  The GUID of the package list.
  @param[in]  Packages         A package array: a UINT32 total length that
                               counts its own four bytes, then HII packages.
                               The caller frees it once this returns.
  @param[out] HiiHandle        The handle of the registered list.

  @retval EFI_SUCCESS  The packages are registered.
  @return              An error when the array or a package is refused.
**/
typedef
EFI_STATUS
(EFIAPI *IMAGE_DISPLAY_ADD_PACKAGES)(
  IN  IMAGE_DISPLAY_PROTOCOL  *This,
  IN  CONST EFI_GUID          *PackageListGuid,
  IN  VOID                    *Packages,
  OUT EFI_HII_HANDLE          *HiiHandle
  );

/**
  Draws an already decoded image with its top-left corner at X, Y.

  @param[in] This   The protocol instance.
  @param[in] Image  The image.
  @param[in] Flags  HII draw flags.
  @param[in] X      Column of the top-left corner.
  @param[in] Y      Row of the top-left corner.

  @retval EFI_SUCCESS  The image is drawn.
**/
typedef
EFI_STATUS
(EFIAPI *IMAGE_DISPLAY_DRAW_IMAGE)(
  IN IMAGE_DISPLAY_PROTOCOL  *This,
  IN EFI_IMAGE_INPUT         *Image,
  IN UINT32                  Flags,
  IN UINTN                   X,
  IN UINTN                   Y
  );

/**
  Draws an image of a registered package list, clipped to the screen.

  @param[in] This       The protocol instance.
  @param[in] HiiHandle  The handle AddPackages returned.
  @param[in] ImageId    The image's id in the list.
  @param[in] Flags      HII draw flags (SplashDxe passes 9: clip, direct to
                        screen).
  @param[in] X          Column of the top-left corner.
  @param[in] Y          Row of the top-left corner.

  @retval EFI_SUCCESS  The image is drawn.
**/
typedef
EFI_STATUS
(EFIAPI *IMAGE_DISPLAY_DRAW_IMAGE_ID)(
  IN IMAGE_DISPLAY_PROTOCOL  *This,
  IN EFI_HII_HANDLE          HiiHandle,
  IN EFI_IMAGE_ID            ImageId,
  IN UINT32                  Flags,
  IN UINTN                   X,
  IN UINTN                   Y
  );

struct _IMAGE_DISPLAY_PROTOCOL {
  IMAGE_DISPLAY_REMOVE_PACKAGES    RemovePackages;
  IMAGE_DISPLAY_ADD_PACKAGES       AddPackages;
  IMAGE_DISPLAY_DRAW_IMAGE         DrawImage;
  IMAGE_DISPLAY_DRAW_IMAGE_ID      DrawImageId;
};

extern EFI_GUID  gImageDisplayProtocolGuid;

#endif
