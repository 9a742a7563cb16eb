// IMAGE_DISPLAY_PROTOCOL: the platform's image-display service. It registers
// image packages in the HII database and draws their images on the console.
// The driver calls AddPackages and DrawImageId only.
#pragma once

#include "../uefi/Uefi.h"

inline constexpr EFI_GUID gImageDisplayProtocolGuid = {
    0x96CE4C12, 0x55E4, 0x4A1C, {0xBB, 0xF3, 0x73, 0xA5, 0x05, 0x5F, 0xB3, 0x64}};

// Package list GUID under which the logo package is registered.
inline constexpr EFI_GUID gSplashLogoPackageListGuid = {
    0x37087B94, 0xEF41, 0x4977, {0x93, 0xE2, 0x3F, 0x6A, 0xDF, 0xDD, 0x06, 0xE1}};

struct IMAGE_DISPLAY_PROTOCOL;

// Drops a package list registered by AddPackages.
typedef EFI_STATUS(EFIAPI *IMAGE_DISPLAY_REMOVE_PACKAGES)(IMAGE_DISPLAY_PROTOCOL *This,
                                                          EFI_HII_HANDLE HiiHandle);
// Packages: a package array, a UINT32 total length (counting itself) followed
// by HII package bytes. The caller frees the array once this returns.
typedef EFI_STATUS(EFIAPI *IMAGE_DISPLAY_ADD_PACKAGES)(IMAGE_DISPLAY_PROTOCOL *This,
                                                       const EFI_GUID *PackageListGuid,
                                                       VOID *Packages,
                                                       EFI_HII_HANDLE *HiiHandle);
// Draws an already decoded image with its top-left corner at X, Y.
typedef EFI_STATUS(EFIAPI *IMAGE_DISPLAY_DRAW_IMAGE)(IMAGE_DISPLAY_PROTOCOL *This,
                                                     EFI_IMAGE_INPUT *Image, UINT32 Flags,
                                                     UINTN X, UINTN Y);
// Draws image ImageId of a registered package list; Flags are HII draw flags
// (the driver passes 9).
typedef EFI_STATUS(EFIAPI *IMAGE_DISPLAY_DRAW_IMAGE_ID)(IMAGE_DISPLAY_PROTOCOL *This,
                                                        EFI_HII_HANDLE HiiHandle,
                                                        EFI_IMAGE_ID ImageId, UINT32 Flags,
                                                        UINTN X, UINTN Y);

struct IMAGE_DISPLAY_PROTOCOL {
  IMAGE_DISPLAY_REMOVE_PACKAGES RemovePackages;
  IMAGE_DISPLAY_ADD_PACKAGES AddPackages;
  IMAGE_DISPLAY_DRAW_IMAGE DrawImage;
  IMAGE_DISPLAY_DRAW_IMAGE_ID DrawImageId;
};
static_assert(offsetof(IMAGE_DISPLAY_PROTOCOL, AddPackages) == 8, "layout");
static_assert(offsetof(IMAGE_DISPLAY_PROTOCOL, DrawImageId) == 24, "layout");
static_assert(sizeof(IMAGE_DISPLAY_PROTOCOL) == 32, "layout");
