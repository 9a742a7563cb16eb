// The LZW decoder as it was before it copied whole strings: one value a call,
// every string expanded through its prefix chain onto a stack. Kept as the
// reference that the string-copy decoder must match on every input (status,
// pixels, the values and cursor of LzwReadByte), and as the "before" figure
// of the decode benchmark. Test code only; the driver never links it.
#include "tests/oracle/LzwOracle.h"

namespace lzw_oracle {

#define LZW_MAX_CODE_WIDTH 12
#define LZW_TABLE_SIZE (1 << LZW_MAX_CODE_WIDTH)
#define LZW_STACK_SIZE 8192
// Two carried bytes, a sub-block of up to 255 bytes, and two bytes of slack so
// that a code can be fetched with three byte loads near the end of the data.
#define LZW_BIT_BUFFER_SIZE (2 + 255 + 2)

// Bit reader.
static UINT8 mLzwBitBuffer[LZW_BIT_BUFFER_SIZE];
static INT32 mLzwBitPos;
static INT32 mLzwBitEnd;
static INT32 mLzwBufferBytes;
static UINT32 mLzwTerminatorSeen;
static UINT8 mLzwZeroBlock;

// String table and output.
static UINT32 mLzwFirstRead;
static INT32 mLzwMinCodeSize;
static INT32 mLzwCodeWidth;
static INT32 mLzwClearCode;
static INT32 mLzwEndCode;
static INT32 mLzwNextCode;
static INT32 mLzwCodeLimit;
static INT32 mLzwFirstChar;
static INT32 mLzwPrevCode;
static INT32 mLzwPrefix[LZW_TABLE_SIZE];
static INT32 mLzwSuffix[LZW_TABLE_SIZE];
static INT32 mLzwStack[LZW_STACK_SIZE];
static INT32 mLzwStackTop;

// Marks the data as used up, so that every later read returns
// LZW_END_OF_DATA without touching the stream again.
static VOID LzwEndData(VOID) {
  mLzwTerminatorSeen = TRUE;
  mLzwBitPos = mLzwBitEnd;
}

INT32 LzwGetCode(const UINT8 **Cursor, INT32 CodeWidth, BOOLEAN Reset) {
  if (Reset) {
    mLzwBitPos = 0;
    mLzwBitEnd = 0;
    mLzwTerminatorSeen = FALSE;
    return 0;
  }
  // The carried bytes hold at most 16 bits, so wider codes cannot be served.
  if (CodeWidth < 1 || CodeWidth > LZW_MAX_CODE_WIDTH) {
    return LZW_END_OF_DATA;
  }

  if (mLzwBitPos + CodeWidth >= mLzwBitEnd) {
    if (mLzwTerminatorSeen) {
      return LZW_END_OF_DATA;
    }
    // One refill suffices when every sub-block but the last holds two bytes or
    // more; looping keeps shorter sub-blocks decoding correctly instead of
    // drawing bits from beyond the data.
    do {
      if (mLzwBitEnd > 0) {
        mLzwBitBuffer[0] = mLzwBitBuffer[mLzwBufferBytes - 2];
        mLzwBitBuffer[1] = mLzwBitBuffer[mLzwBufferBytes - 1];
      }
      const UINT8 *Source = *Cursor;
      INT32 Length = Source[0];
      mLzwZeroBlock = (UINT8)(Length == 0);
      for (INT32 Index = 0; Index < Length; Index++) {
        mLzwBitBuffer[2 + Index] = Source[1 + Index];
      }
      *Cursor = Source + 1 + Length;
      if (Length == 0) {
        mLzwTerminatorSeen = TRUE;
      }
      mLzwBufferBytes = Length + 2;
      mLzwBitPos = mLzwBitPos - mLzwBitEnd + 16;
      mLzwBitEnd = (Length + 2) * 8;
    } while (mLzwBitPos + CodeWidth >= mLzwBitEnd && !mLzwTerminatorSeen);

    // A code cut off by the end of the data is padding, not a code.
    if (mLzwBitPos + CodeWidth > mLzwBitEnd) {
      LzwEndData();
      return LZW_END_OF_DATA;
    }
  }

  INT32 Byte = mLzwBitPos >> 3;
  UINT32 Bits = (UINT32)mLzwBitBuffer[Byte] | ((UINT32)mLzwBitBuffer[Byte + 1] << 8) |
                ((UINT32)mLzwBitBuffer[Byte + 2] << 16);
  INT32 Code = (INT32)((Bits >> (mLzwBitPos & 7)) & ((1U << CodeWidth) - 1));
  mLzwBitPos += CodeWidth;
  return Code;
}

// Resets entries First to End - 1 and the code width. After a clear only the
// defined entries need it: the others still hold their reset values.
static VOID LzwResetTable(INT32 First, INT32 End) {
  for (INT32 Entry = First; Entry < End; Entry++) {
    mLzwPrefix[Entry] = 0;
    mLzwSuffix[Entry] = Entry < mLzwClearCode ? Entry : 0;
  }
  mLzwCodeWidth = mLzwMinCodeSize + 1;
  mLzwCodeLimit = 2 * mLzwClearCode;
  mLzwNextCode = mLzwClearCode + 2;
  mLzwStackTop = 0;
}

// Skips what is left of the data through the zero length byte, so that the
// cursor ends right after it.
static INT32 LzwSkipToTerminator(const UINT8 **Cursor) {
  while (!mLzwZeroBlock) {
    const UINT8 *Source = *Cursor;
    mLzwZeroBlock = (UINT8)(Source[0] == 0);
    *Cursor = Source + 1 + Source[0];
  }
  LzwEndData();
  return LZW_END_OF_DATA;
}

// Reads the code that opens a fresh table. Further clear codes are skipped, and
// an end code there ends the data: neither has a string to deliver.
static INT32 LzwReadOpeningCode(const UINT8 **Cursor) {
  INT32 Code;
  do {
    Code = LzwGetCode(Cursor, mLzwCodeWidth, FALSE);
  } while (Code == mLzwClearCode);
  if (Code < 0) {
    return Code;
  }
  if (Code == mLzwEndCode) {
    return LzwSkipToTerminator(Cursor);
  }
  // With an empty table only a root value has a string; anything else would
  // come out as a value beyond the raster's range.
  if (Code > mLzwClearCode) {
    LzwEndData();
    mLzwStackTop = 0;
    return LZW_CORRUPT;
  }
  mLzwFirstChar = Code;
  mLzwPrevCode = Code;
  return Code;
}

static BOOLEAN LzwPush(INT32 Value) {
  if (mLzwStackTop >= LZW_STACK_SIZE) {
    return FALSE;
  }
  mLzwStack[mLzwStackTop++] = Value;
  return TRUE;
}

INT32 LzwReadByte(const UINT8 **Cursor, BOOLEAN Init, INT32 MinCodeSize) {
  if (Init) {
    if (MinCodeSize < 2 || MinCodeSize > LZW_MAX_CODE_WIDTH - 1) {
      // Leave the decoder where every read ends at once, without touching the
      // stream or indexing the table with a bad code size.
      mLzwStackTop = 0;
      mLzwFirstRead = FALSE;
      mLzwBitPos = 0;
      mLzwBitEnd = 0;
      mLzwTerminatorSeen = TRUE;
      mLzwCodeWidth = LZW_MAX_CODE_WIDTH;
      return -1;
    }
    mLzwMinCodeSize = MinCodeSize;
    mLzwClearCode = 1 << MinCodeSize;
    mLzwEndCode = mLzwClearCode + 1;
    LzwGetCode(Cursor, 0, TRUE);
    mLzwFirstRead = TRUE;
    LzwResetTable(0, LZW_TABLE_SIZE);
    return 0;
  }

  if (mLzwFirstRead) {
    mLzwFirstRead = FALSE;
    return LzwReadOpeningCode(Cursor);
  }

  if (mLzwStackTop > 0) {
    return mLzwStack[--mLzwStackTop];
  }

  INT32 Code = LzwGetCode(Cursor, mLzwCodeWidth, FALSE);
  if (Code < 0) {
    return Code;
  }
  if (Code == mLzwClearCode) {
    LzwResetTable(mLzwClearCode, mLzwNextCode);
    return LzwReadOpeningCode(Cursor);
  }
  if (Code == mLzwEndCode) {
    return LzwSkipToTerminator(Cursor);
  }

  // Only the entry about to be defined may be used before it exists.
  if (Code > mLzwNextCode) {
    LzwEndData();
    mLzwStackTop = 0;
    return LZW_CORRUPT;
  }
  INT32 Incoming = Code;
  if (Code == mLzwNextCode) {
    // Not yet in the table: the previous string followed by its first value.
    mLzwStack[mLzwStackTop++] = mLzwFirstChar;
    Code = mLzwPrevCode;
  }
  while (Code >= mLzwClearCode) {
    // Only a corrupt table holds a string longer than the stack; its values
    // stay waiting, so the raster decode reports the stream as aborted.
    if (!LzwPush(mLzwSuffix[Code])) {
      return LZW_CORRUPT;
    }
    if (mLzwPrefix[Code] == Code) {
      return LZW_CORRUPT;
    }
    Code = mLzwPrefix[Code];
  }
  mLzwFirstChar = mLzwSuffix[Code];
  if (!LzwPush(mLzwFirstChar)) {
    return LZW_CORRUPT;
  }

  if (mLzwNextCode < LZW_TABLE_SIZE) {
    mLzwPrefix[mLzwNextCode] = mLzwPrevCode;
    mLzwSuffix[mLzwNextCode] = mLzwFirstChar;
    mLzwNextCode++;
    if (mLzwNextCode >= mLzwCodeLimit && mLzwCodeLimit < LZW_TABLE_SIZE) {
      mLzwCodeLimit *= 2;
      mLzwCodeWidth++;
    }
  }
  mLzwPrevCode = Incoming;

  return mLzwStack[--mLzwStackTop];
}

EFI_STATUS DecodeLzwRaster(const UINT8 *Data, INT32 Width, INT32 Height, UINT8 *Pixels) {
  if (Data == NULL || Pixels == NULL || Width < 1 || Height < 1) {
    return EFI_ABORTED;
  }
  const UINT8 *Cursor = Data + 1;
  if (LzwReadByte(&Cursor, TRUE, (INT8)Data[0]) < 0) {
    return EFI_ABORTED;
  }

  UINTN Count = (UINTN)Width * (UINTN)Height;
  UINTN Index = 0;
  INT32 Value = 0;
  while (Index < Count) {
    Value = LzwReadByte(&Cursor, FALSE, 0);
    if (Value < 0) {
      break;
    }
    Pixels[Index++] = (UINT8)Value;
    // The rest of the string, as the reads that follow would deliver it.
    while (mLzwStackTop > 0 && Index < Count) {
      Pixels[Index++] = (UINT8)mLzwStack[--mLzwStackTop];
    }
  }
  if (Value == LZW_CORRUPT) {
    return EFI_ABORTED;
  }

  // Only the end of the data may follow the raster: a value means the stream
  // holds more than the raster, and a corrupt table met by this read must not
  // pass for success.
  return LzwReadByte(&Cursor, FALSE, 0) == LZW_END_OF_DATA ? EFI_SUCCESS : EFI_ABORTED;
}

} // namespace lzw_oracle
