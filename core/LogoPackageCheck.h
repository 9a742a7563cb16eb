// Validation of a custom logo package before any byte of it reaches the
// platform. Pure logic on bytes: no protocol, no pool, no firmware call, so
// the same source runs in the driver and in the host tools.
#pragma once

#include "../codec/GifLimits.h"
#include "../uefi/UefiBase.h"

// Logical screens of all images of a package together: four of the largest
// the platform composes. Bounds what the platform may be asked to allocate,
// whatever the images' count.
#define LOGO_CHECK_MAX_TOTAL_PIXELS (4ULL * GIF_MAX_SCREEN_PIXELS)
// Image ids are 16 bits wide.
#define LOGO_CHECK_MAX_IMAGES 0xFFFF

// Why a package is refused.
typedef enum {
  LogoCheckOk = 0,
  LogoCheckPackageHeader,  // not one image package whose Length is the content's size
  LogoCheckInfoOffsets,    // ImageInfoOffset not 12, or PaletteInfoOffset not 0
  LogoCheckBlockType,      // a block before the last byte that is not a JPEG-type image
  LogoCheckBlockSize,      // an image block running past the package's last byte
  LogoCheckImageCount,     // more image blocks than 16-bit ids can name
  LogoCheckEndBlock,       // the package's last byte is not the END block
  LogoCheckGifSignature,   // a payload that is not GIF87a or GIF89a
  LogoCheckGifScreen,      // logical screen of 0, or larger than the platform composes
  LogoCheckGifColourTable, // no colour table for the image, or one cut off
  LogoCheckGifStructure,   // an unknown record, or a record or sub-block chain leaving the payload
  LogoCheckGifFrame,       // no image, a second image, or a frame outside the screen
  LogoCheckGifCodeSize,    // LZW minimum code size outside 2..8
  LogoCheckGifRaster,      // LZW data that does not decode to exactly width x height values
  LogoCheckGifColourIndex, // a decoded value beyond the colour table
  LogoCheckGifTrailer,     // no trailer, or bytes after it
  LogoCheckPixelBudget     // screens holding more than LOGO_CHECK_MAX_TOTAL_PIXELS together
} LOGO_CHECK_FAULT;

// Checks the content of "SplashLogoPackage" (the HII package bytes, without
// the array's length prefix): exactly one image package of Size bytes with
// ImageInfoOffset 12 and no palette information, one or more JPEG-type
// blocks each holding one complete, well-formed GIF with exactly one image
// inside a logical screen that the platform composes, and the END block as
// the last byte. Every payload's LZW data is walked code by code with the
// driver's decoder (whose state it replaces): exactly width x height values,
// each inside the colour table. Reads only Content[0..Size-1]; linear in
// Size. On a fault, *FaultOffset (when not NULL) receives the content offset
// where it was found.
LOGO_CHECK_FAULT CheckLogoPackage(const UINT8 *Content, UINTN Size, UINTN *FaultOffset);
