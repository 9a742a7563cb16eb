// The earlier value-by-value LZW decoder, as a reference for the driver's.
// Same contract as codec/LzwDecoder.h; separate state.
#pragma once

#include "codec/LzwDecoder.h"

namespace lzw_oracle {

EFI_STATUS DecodeLzwRaster(const UINT8 *Data, INT32 Width, INT32 Height, UINT8 *Pixels);
INT32 LzwReadByte(const UINT8 **Cursor, BOOLEAN Init, INT32 MinCodeSize);
INT32 LzwGetCode(const UINT8 **Cursor, INT32 CodeWidth, BOOLEAN Reset);

} // namespace lzw_oracle
