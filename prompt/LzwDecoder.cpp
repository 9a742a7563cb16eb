// GIF-style LZW raster decoder for the font strips. All state is static so
// that nothing is allocated; one decode runs at a time.
#include "LzwDecoder.h"

#define LZW_MAX_CODE_WIDTH 12
#define LZW_TABLE_SIZE (1 << LZW_MAX_CODE_WIDTH)
// Every entry extends an entry defined before it, so the longest string (entry
// 4095 with clear code 4, or a not-yet-defined code one value longer than the
// entry before it) has fewer than 4096 values.
#define LZW_STACK_SIZE LZW_TABLE_SIZE
// Two carried bytes, a sub-block of up to 255 bytes, and three bytes of slack
// so that a code can be fetched with one 4-byte load near the end of the data.
#define LZW_BIT_BUFFER_SIZE (2 + 255 + 3)
// One move of the raster decoder's string copy.
#define LZW_CHUNK 16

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
static INT32 mLzwStackTop;

// LzwReadByte expands each string through its chain of prefixes onto a stack;
// the raster decoder copies each string from where it last appeared in the
// raster. A stream is decoded one way or the other, so they share the storage.
typedef struct {
  UINT16 Prefix[LZW_TABLE_SIZE];
  UINT16 Suffix[LZW_TABLE_SIZE];
  UINT16 Stack[LZW_STACK_SIZE];
} LZW_CHAIN_TABLE;

typedef struct {
  UINT32 Start[LZW_TABLE_SIZE];
  UINT16 Length[LZW_TABLE_SIZE];
} LZW_COPY_TABLE;

static union {
  LZW_CHAIN_TABLE Chain;
  LZW_COPY_TABLE Copy;
} mLzwTable;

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

// An empty table: the width and the next entry as after a clear code. The
// entries above the roots need no reset, since no string reaches an entry
// before it is defined again.
static VOID LzwResetCodes(VOID) {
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
  mLzwTable.Chain.Stack[mLzwStackTop++] = (UINT16)Value;
  return TRUE;
}

// Leaves the decoder where every read ends at once, without touching the
// stream.
static VOID LzwEndReads(VOID) {
  mLzwStackTop = 0;
  mLzwFirstRead = FALSE;
  mLzwBitPos = 0;
  mLzwBitEnd = 0;
  mLzwTerminatorSeen = TRUE;
  mLzwCodeWidth = LZW_MAX_CODE_WIDTH;
}

static BOOLEAN LzwCodeSizeIsValid(INT32 MinCodeSize) {
  return MinCodeSize >= 2 && MinCodeSize <= LZW_MAX_CODE_WIDTH - 1 ? TRUE : FALSE;
}

INT32 LzwReadByte(const UINT8 **Cursor, BOOLEAN Init, INT32 MinCodeSize) {
  if (Init) {
    if (!LzwCodeSizeIsValid(MinCodeSize)) {
      // No indexing of the table with a bad code size.
      LzwEndReads();
      return -1;
    }
    mLzwMinCodeSize = MinCodeSize;
    mLzwClearCode = 1 << MinCodeSize;
    mLzwEndCode = mLzwClearCode + 1;
    LzwGetCode(Cursor, 0, TRUE);
    mLzwFirstRead = TRUE;
    // The raster decoder shares the table, so the roots are set each time.
    for (INT32 Entry = 0; Entry < mLzwClearCode; Entry++) {
      mLzwTable.Chain.Suffix[Entry] = (UINT16)Entry;
    }
    LzwResetCodes();
    return 0;
  }

  if (mLzwFirstRead) {
    mLzwFirstRead = FALSE;
    return LzwReadOpeningCode(Cursor);
  }

  if (mLzwStackTop > 0) {
    return mLzwTable.Chain.Stack[--mLzwStackTop];
  }

  INT32 Code = LzwGetCode(Cursor, mLzwCodeWidth, FALSE);
  if (Code < 0) {
    return Code;
  }
  if (Code == mLzwClearCode) {
    LzwResetCodes();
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
    mLzwTable.Chain.Stack[mLzwStackTop++] = (UINT16)mLzwFirstChar;
    Code = mLzwPrevCode;
  }
  while (Code >= mLzwClearCode) {
    // Only a corrupt table holds a string longer than the stack; its values
    // stay waiting, so the raster decode reports the stream as aborted.
    if (!LzwPush(mLzwTable.Chain.Suffix[Code])) {
      return LZW_CORRUPT;
    }
    if (mLzwTable.Chain.Prefix[Code] == Code) {
      return LZW_CORRUPT;
    }
    Code = mLzwTable.Chain.Prefix[Code];
  }
  mLzwFirstChar = mLzwTable.Chain.Suffix[Code];
  if (!LzwPush(mLzwFirstChar)) {
    return LZW_CORRUPT;
  }

  if (mLzwNextCode < LZW_TABLE_SIZE) {
    mLzwTable.Chain.Prefix[mLzwNextCode] = (UINT16)mLzwPrevCode;
    mLzwTable.Chain.Suffix[mLzwNextCode] = (UINT16)mLzwFirstChar;
    mLzwNextCode++;
    if (mLzwNextCode >= mLzwCodeLimit && mLzwCodeLimit < LZW_TABLE_SIZE) {
      mLzwCodeLimit *= 2;
      mLzwCodeWidth++;
    }
  }
  mLzwPrevCode = Incoming;

  return mLzwTable.Chain.Stack[--mLzwStackTop];
}

// The raster value by value through LzwReadByte, for rasters too large for the
// string copy's 32-bit positions. The decoder is initialised.
static EFI_STATUS LzwDecodeByValues(const UINT8 **Cursor, UINTN Count, UINT8 *Pixels) {
  UINTN Index = 0;
  INT32 Value = 0;
  while (Index < Count) {
    Value = LzwReadByte(Cursor, FALSE, 0);
    if (Value < 0) {
      break;
    }
    Pixels[Index++] = (UINT8)Value;
    while (mLzwStackTop > 0 && Index < Count) {
      Pixels[Index++] = (UINT8)mLzwTable.Chain.Stack[--mLzwStackTop];
    }
  }
  if (Value == LZW_CORRUPT) {
    return EFI_ABORTED;
  }
  return LzwReadByte(Cursor, FALSE, 0) == LZW_END_OF_DATA ? EFI_SUCCESS : EFI_ABORTED;
}

// The raster decoder's code reader: the bit position is its own local copy,
// and only a code that reaches the last valid bit goes through LzwGetCode.
static inline INT32 LzwFetchCode(const UINT8 **Cursor, INT32 CodeWidth, INT32 *BitPos,
                                 INT32 *BitEnd) {
  if (*BitPos + CodeWidth < *BitEnd) {
    UINT32 Bits;
    __builtin_memcpy(&Bits, mLzwBitBuffer + (*BitPos >> 3), sizeof Bits);
    INT32 Code = (INT32)((Bits >> (*BitPos & 7)) & ((1U << CodeWidth) - 1));
    *BitPos += CodeWidth;
    return Code;
  }
  mLzwBitPos = *BitPos;
  INT32 Code = LzwGetCode(Cursor, CodeWidth, FALSE);
  *BitPos = mLzwBitPos;
  *BitEnd = mLzwBitEnd;
  return Code;
}

// Copies Length values from From to To, From + Length <= To, in 16-byte moves.
// The moves run past the string; the 16 bytes after it are put back, so the
// raster beyond the string keeps what it held. Room: at least Length + 16
// bytes of raster from To on.
static inline VOID LzwCopyString(UINT8 *To, const UINT8 *From, UINT32 Length) {
  UINT8 Saved[LZW_CHUNK];
  UINT8 Chunk[LZW_CHUNK];

  __builtin_memcpy(Saved, To + Length, LZW_CHUNK);
  for (UINT32 Done = 0; Done < Length; Done += LZW_CHUNK) {
    __builtin_memcpy(Chunk, From + Done, LZW_CHUNK);
    __builtin_memcpy(To + Done, Chunk, LZW_CHUNK);
  }
  __builtin_memcpy(To + Length, Saved, LZW_CHUNK);
}

EFI_STATUS DecodeLzwRaster(const UINT8 *Data, INT32 Width, INT32 Height, UINT8 *Pixels) {
  if (Data == NULL || Pixels == NULL || Width < 1 || Height < 1) {
    return EFI_ABORTED;
  }
  const UINT8 *Cursor = Data + 1;
  INT32 MinCodeSize = (INT8)Data[0];
  UINTN Count = (UINTN)Width * (UINTN)Height;
  if (Count > 0xFFFFFFFFU) {
    if (LzwReadByte(&Cursor, TRUE, MinCodeSize) < 0) {
      return EFI_ABORTED;
    }
    return LzwDecodeByValues(&Cursor, Count, Pixels);
  }
  if (!LzwCodeSizeIsValid(MinCodeSize)) {
    LzwEndReads();
    return EFI_ABORTED;
  }

  // Every string is a run of values that appeared earlier in the raster, so an
  // entry is just where it last appeared and how long it is. The results are
  // those of LzwReadByte value by value: EFI_SUCCESS once the data ends before
  // a value beyond the raster, EFI_ABORTED for such a value or a corrupt code.
  UINT32 Total = (UINT32)Count;
  UINT32 Clear = 1U << MinCodeSize;
  UINT32 End = Clear + 1;
  UINT32 Written = 0;
  UINT32 PrevStart = 0;
  UINT32 PrevLength = 0;
  INT32 CodeWidth = MinCodeSize + 1;
  UINT32 CodeLimit = 2 * Clear;
  UINT32 NextCode = Clear + 2;
  BOOLEAN Opening = TRUE;
  EFI_STATUS Status;
  INT32 BitPos;
  INT32 BitEnd;

  LzwGetCode(&Cursor, 0, TRUE);
  BitPos = 0;
  BitEnd = 0;
  for (;;) {
    INT32 Fetched = LzwFetchCode(&Cursor, CodeWidth, &BitPos, &BitEnd);
    if (Fetched < 0) {
      Status = EFI_SUCCESS;
      break;
    }
    UINT32 Code = (UINT32)Fetched;

    if (Opening) {
      // The code after a clear opens the table; clear codes before it are
      // skipped, an end code ends the data, and only a root has a string.
      if (Code == Clear) {
        continue;
      }
      if (Code == End) {
        Status = EFI_SUCCESS;
        break;
      }
      if (Code > Clear || Written == Total) {
        Status = EFI_ABORTED;
        break;
      }
      Opening = FALSE;
      Pixels[Written] = (UINT8)Code;
      PrevStart = Written;
      PrevLength = 1;
      Written++;
      continue;
    }

    UINT32 Start;
    UINT32 Length;
    BOOLEAN Undefined = FALSE;
    if (Code < Clear) {
      Start = 0;
      Length = 1;
    } else if (Code > End && Code < NextCode) {
      Start = mLzwTable.Copy.Start[Code];
      Length = mLzwTable.Copy.Length[Code];
    } else if (Code == NextCode) {
      // Not yet in the table: the previous string followed by its first value.
      Undefined = TRUE;
      Start = PrevStart;
      Length = PrevLength + 1;
    } else if (Code == Clear) {
      CodeWidth = MinCodeSize + 1;
      CodeLimit = 2 * Clear;
      NextCode = Clear + 2;
      Opening = TRUE;
      continue;
    } else {
      Status = Code == End ? EFI_SUCCESS : EFI_ABORTED;
      break;
    }

    // The new entry: the previous string and this one's first value, which
    // follows it in the raster.
    if (NextCode < LZW_TABLE_SIZE) {
      mLzwTable.Copy.Start[NextCode] = PrevStart;
      mLzwTable.Copy.Length[NextCode] = (UINT16)(PrevLength + 1);
      NextCode++;
      if (NextCode >= CodeLimit && CodeLimit < LZW_TABLE_SIZE) {
        CodeLimit *= 2;
        CodeWidth++;
      }
    }

    UINT8 *To = Pixels + Written;
    UINT32 Room = Total - Written;
    if (Code < Clear) {
      if (Room == 0) {
        Status = EFI_ABORTED;
        break;
      }
      To[0] = (UINT8)Code;
    } else if (Room >= Length + LZW_CHUNK) {
      // An undefined code's string ends with the value it starts with, which
      // the copy itself writes first.
      LzwCopyString(To, Pixels + Start, Undefined ? Length - 1 : Length);
      if (Undefined) {
        To[Length - 1] = To[0];
      }
    } else {
      // Near the end of the raster, value by value; a string cut by the end
      // leaves values beyond the raster.
      const UINT8 *From = Pixels + Start;
      UINT32 Fits = Length < Room ? Length : Room;
      for (UINT32 Index = 0; Index < Fits; Index++) {
        To[Index] = From[Index];
      }
      if (Length > Room) {
        Status = EFI_ABORTED;
        break;
      }
    }
    PrevStart = Written;
    PrevLength = Length;
    Written += Length;
  }

  // The table no longer holds prefix chains: later reads must not walk it.
  LzwEndReads();
  return Status;
}
