// Decoder of GIF-style variable-length-code LZW rasters: the font strips, the
// custom package check and the platform's GIF decoder share it.
// One decode at a time: the decoder keeps its state in module variables.
//
// The decoder has no length argument: it trusts the stream to be terminated
// as GIF table-based image data is, by a zero length byte after the last data
// sub-block, and never reads past that byte. Within that contract no input
// reads outside the decoder's table, stack or bit buffer.
#pragma once

#include "../uefi/UefiBase.h"

// Results of LzwReadByte besides decoded values.
#define LZW_END_OF_DATA (-2)
#define LZW_CORRUPT (-3)

// Decodes the code stream at Data (its minimum-code-size byte) into Width x
// Height bytes at Pixels, row after row. EFI_SUCCESS, or EFI_ABORTED when the
// stream holds values beyond the raster, is corrupt, or is refused (minimum
// code size outside 2..11, Width or Height below 1: nothing is written then).
// Pixels the stream does not reach keep what they held.
EFI_STATUS DecodeLzwRaster(const UINT8 *Data, INT32 Width, INT32 Height, UINT8 *Pixels);

// Results of LzwScanRaster.
#define LZW_SCAN_EXACT 0        // Count values, all below the limit, then the end of the data
#define LZW_SCAN_BEYOND_LIMIT 1 // one of the first Count values at or above the limit
#define LZW_SCAN_NOT_EXACT 2    // fewer or more values than Count, or corrupt data

// Tells, without producing a value, what reading the code stream at Data (its
// minimum-code-size byte) with LzwReadByte would: Count values each checked
// against Limit in turn, then one more read that must end the data. Whichever
// comes first decides: a value at or above Limit (LZW_SCAN_BEYOND_LIMIT), or
// a read that ends or fails before Count values or yields a value after them
// (LZW_SCAN_NOT_EXACT; also for a minimum code size outside 2..11). Work in
// proportion to the codes. Same stream contract and decoder state as
// DecodeLzwRaster; Data is not NULL.
INT32 LzwScanRaster(const UINT8 *Data, UINTN Count, UINT32 Limit);

// Init TRUE: resets the decoder for MinCodeSize and returns 0, or -1 when the
// size is outside 2..11; every read after a refused initialisation returns
// LZW_END_OF_DATA without touching the stream. Init FALSE: the next decoded
// value, LZW_END_OF_DATA (end-of-information code read, or data used up; again
// on every later read) or LZW_CORRUPT (a prefix chain that loops, a string
// longer than the stack, a code beyond the next free entry, or a code other
// than a root value opening a table).
INT32 LzwReadByte(const UINT8 **Cursor, BOOLEAN Init, INT32 MinCodeSize);

// Reset TRUE: empties the bit reader and returns 0. Otherwise the next code of
// CodeWidth bits (1..12), or -2 when the data is used up, when the bits left
// before the zero length byte are fewer than CodeWidth, or for a bad width.
INT32 LzwGetCode(const UINT8 **Cursor, INT32 CodeWidth, BOOLEAN Reset);
