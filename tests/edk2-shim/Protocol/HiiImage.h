/* The HII image types SplashPkg's C headers use (UEFI specification, HII
   image protocol), for compiling those headers on the host. */
#ifndef SPLASH_TEST_SHIM_HII_IMAGE_H_
#define SPLASH_TEST_SHIM_HII_IMAGE_H_

typedef UINT16 EFI_IMAGE_ID;

typedef struct {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
} EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

typedef struct {
  UINT32 Flags;
  UINT16 Width;
  UINT16 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
} EFI_IMAGE_INPUT;

#endif
