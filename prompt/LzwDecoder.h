// Decoder of GIF-style variable-length-code LZW rasters (the font strips).
// One decode at a time: the decoder keeps its state in module variables.
#pragma once

#include "../uefi/UefiBase.h"

// Results of LzwReadByte besides decoded values.
#define LZW_END_OF_DATA (-2)
#define LZW_CORRUPT (-3)

// Decodes the code stream at Data (its minimum-code-size byte) into Width x
// Height bytes at Pixels, row after row. EFI_SUCCESS, or EFI_ABORTED when the
// stream holds values beyond the raster, is corrupt, or is refused.
EFI_STATUS DecodeLzwRaster(const UINT8 *Data, INT32 Width, INT32 Height, UINT8 *Pixels);

// Init TRUE: resets the decoder for MinCodeSize and returns 0 (negative when
// the size is refused). Init FALSE: the next decoded value, or a negative
// result.
INT32 LzwReadByte(const UINT8 **Cursor, BOOLEAN Init, INT32 MinCodeSize);

// Reset TRUE: empties the bit reader and returns 0. Otherwise the next code of
// CodeWidth bits, or -2 when the data is used up.
INT32 LzwGetCode(const UINT8 **Cursor, INT32 CodeWidth, BOOLEAN Reset);
