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
// The raster decoder's overrun window moves on in steps of this many bytes.
#define LZW_WINDOW_STEP 64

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

// The scan keeps of each string only its length; a full table writes the
// spare entry at its end.
typedef struct {
  UINT16 Length[LZW_TABLE_SIZE + 1];
} LZW_SCAN_TABLE;

static union {
  LZW_CHAIN_TABLE Chain;
  LZW_COPY_TABLE Copy;
  LZW_SCAN_TABLE Scan;
} mLzwTable;

// The strings of the roots for the raster decoder, 0 to 255 (a value is
// stored as its low 8 bits), with room for the copy's 32-byte moves.
static const UINT8 mLzwRootValues[256 + 32] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,
    18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,
    36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,
    54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,
    72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,
    90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107,
    108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125,
    126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,
    144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161,
    162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179,
    180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197,
    198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215,
    216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233,
    234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251,
    252, 253, 254, 255};

// Copies Count bytes one at a time, front to back, so that a copy whose source
// runs into its own destination repeats what it has just written. The loop is
// kept as it is written: at most a sub-block's or a string's length, it is not
// worth the code that vectorising it takes.
static VOID LzwCopyBytes(UINT8 *To, const UINT8 *From, UINTN Count) {
#pragma clang loop vectorize(disable) interleave(disable) unroll(disable)
  for (UINTN Index = 0; Index < Count; Index++) {
    To[Index] = From[Index];
  }
}

// Copies a sub-block into the bit buffer in 16-byte moves, the last one
// ending at the sub-block's end, so that no byte beyond it is read. A
// sub-block comes with every 255 bytes of data: copied a byte at a time, they
// took about a sixth of a font strip's decode.
static VOID LzwCopySubBlock(UINT8 *To, const UINT8 *From, UINTN Count) {
  if (Count < LZW_CHUNK) {
    LzwCopyBytes(To, From, Count);
    return;
  }
  UINT8 Chunk[LZW_CHUNK];
#pragma clang loop unroll(disable)
  for (UINTN Done = 0; Done < Count - LZW_CHUNK; Done += LZW_CHUNK) {
    __builtin_memcpy(Chunk, From + Done, LZW_CHUNK);
    __builtin_memcpy(To + Done, Chunk, LZW_CHUNK);
  }
  __builtin_memcpy(Chunk, From + Count - LZW_CHUNK, LZW_CHUNK);
  __builtin_memcpy(To + Count - LZW_CHUNK, Chunk, LZW_CHUNK);
}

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
      LzwCopySubBlock(mLzwBitBuffer + 2, Source + 1, (UINTN)Length);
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

// Kept out of line: the raster decoder calls it only for rasters too large
// for its string copy, where an inlined copy of the set-up would only add code.
__attribute__((noinline)) INT32 LzwReadByte(const UINT8 **Cursor, BOOLEAN Init, INT32 MinCodeSize) {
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
#pragma clang loop vectorize(disable) interleave(disable) unroll(disable)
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

// Code by code, the reads of LzwReadByte value by value, without expanding a
// string: an entry is the string before it and one value more, so only its
// length is kept. Nor are its values looked at: every entry is made of values
// read before it, so a value makes its first appearance as a root code, and
// a value beyond the limit is met there first. Only the code that opens a
// table and a code beyond the next entry are corrupt: no prefix chain can
// loop or outgrow the stack, as every entry extends an older one. Compiled
// for size: the work is one step a code.
__attribute__((minsize)) INT32 LzwScanRaster(const UINT8 *Data, UINTN Count, UINT32 Limit) {
  UINT16 *Length = mLzwTable.Scan.Length;
  INT32 Result = LZW_SCAN_NOT_EXACT;
  const UINT8 *Cursor = Data + 1;
  UINTN Left = Count;
  INT32 MinCodeSize = Data[0];
  INT32 Clear = 1 << (MinCodeSize & 15);
  INT32 Code = Clear;
  INT32 Next = 0;
  INT32 CodeWidth = 0;
  // The length of this code's string, or of the previous one's.
  UINT32 String = 0;

  if (LzwCodeSizeIsValid(MinCodeSize)) {
    LzwGetCode(&Cursor, 0, TRUE);
    for (;;) {
      // As in the raster decoder, the entry after a clear is taken to be the
      // end code's: the opening code defines only that unused entry, and a
      // code above the roots is beyond the table.
      if (Code == Clear) {
        CodeWidth = MinCodeSize + 1;
        Next = Clear + 1;
      }
      Code = LzwGetCode(&Cursor, CodeWidth, FALSE);
      // The data used up or an end code: the value-by-value read ends there.
      if (Code < 0 || Code == Clear + 1) {
        if (Left == 0) {
          Result = LZW_SCAN_EXACT;
        }
        break;
      }
      if (Code == Clear) {
        continue;
      }
      if (Code > Next) {
        break;
      }
      Length[Next] = (UINT16)(String + 1);
      if (Next < LZW_TABLE_SIZE) {
        Next++;
        // The entries of the current width are used up when the next one's
        // number needs another bit.
        if (Next >> CodeWidth != 0 && CodeWidth < LZW_MAX_CODE_WIDTH) {
          CodeWidth++;
        }
      }
      // The string's values, as far as the raster takes them.
      String = Code < Clear ? 1 : Length[Code];
      if (String > Left) {
        break;
      }
      if (Code < Clear && (UINT32)Code >= Limit) {
        Result = LZW_SCAN_BEYOND_LIMIT;
        break;
      }
      Left -= String;
    }
  }
  // The table no longer holds prefix chains: later reads must not walk it
  // (a refused initialisation ends them all).
  LzwReadByte(&Cursor, TRUE, 0);
  return Result;
}

// The raster value by value through LzwReadByte, for rasters too large for the
// string copy's 32-bit positions. The decoder is initialised. Like the raster
// decoder's other rare paths it stays out of line, so that the decoding loop
// keeps its state in registers.
__attribute__((noinline)) static EFI_STATUS LzwDecodeByValues(const UINT8 **Cursor, UINTN Count, UINT8 *Pixels) {
  UINTN Index = 0;
  INT32 Value = 0;
  while (Index < Count) {
    Value = LzwReadByte(Cursor, FALSE, 0);
    if (Value < 0) {
      break;
    }
    Pixels[Index++] = (UINT8)Value;
  }
  if (Value == LZW_CORRUPT) {
    return EFI_ABORTED;
  }
  return LzwReadByte(Cursor, FALSE, 0) == LZW_END_OF_DATA ? EFI_SUCCESS : EFI_ABORTED;
}

// The raster decoder's way to the bit reader once a code reaches the last
// valid bit: the bit position is the decoder's own local copy in between, and
// comes back in mLzwBitPos (a local whose address is taken would live in
// memory for the whole decoding loop).
__attribute__((noinline)) static INT32 LzwRefillCode(const UINT8 **Cursor, INT32 CodeWidth,
                                                     INT32 BitPos) {
  mLzwBitPos = BitPos;
  return LzwGetCode(Cursor, CodeWidth, FALSE);
}

// Puts back the raster bytes from Out on that the copies' overruns changed,
// from the copy Shadow of the 128 bytes from Window on taken before them.
__attribute__((noinline)) static VOID LzwRestoreOverrun(UINT8 *Out, const UINT8 *Limit, const UINT8 *Window,
                              const UINT8 *Shadow) {
  const UINT8 *ShadowEnd =
      Limit - Window < 2 * LZW_WINDOW_STEP ? Limit : Window + 2 * LZW_WINDOW_STEP;
  if (Out < ShadowEnd) {
    LzwCopyBytes(Out, Shadow + (Out - Window), (UINTN)(ShadowEnd - Out));
  }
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
  // entry is where its string starts there and how long it is. The results
  // are those of LzwReadByte value by value: EFI_SUCCESS once the data ends
  // before a value beyond the raster, EFI_ABORTED for such a value or a
  // corrupt code.
  //
  // After a clear the next entry is taken to be the end code's: the code that
  // opens the table then defines that unused entry and nothing else, any code
  // above the roots is beyond the table, and the opening needs no case of its
  // own.
  UINT32 Clear = 1U << MinCodeSize;
  UINT32 End = Clear + 1;
  INT32 CodeWidth = MinCodeSize + 1;
  UINT32 Mask = (1U << CodeWidth) - 1;
  UINT32 NextCode = End;
  // Positions in the raster: where the next string goes, where the previous
  // one went.
  UINTN Out = 0;
  UINTN Prev = 0;
  UINT32 PrevLength = 0;
  EFI_STATUS Status;
  // A code is read in place while the bit position is below BitStop, the last
  // valid bit less the code width.
  INT32 BitPos = 0;
  INT32 BitStop = 0;
  // The copies' moves run up to 31 bytes past the string, over raster bytes
  // that must keep what they held if the decode ends there. The overruns all
  // lie in the 128 bytes from Window on, whose earlier values Shadow keeps;
  // the window moves on with the strings, in steps of 64 bytes so that it
  // seldom has to. Strings that end at FastStop or later, within 128 bytes of
  // the end of the raster, are copied without overrun, from the first such
  // string on (FastStop is then 0). A string that ends before Guard, the
  // lower of FastStop and the window's first 64 bytes, needs neither check.
  UINT8 Shadow[2 * LZW_WINDOW_STEP];
  UINTN Window = 0;
  UINTN FastStop = 0;

  if (Count >= sizeof Shadow) {
    LzwCopyBytes(Shadow, Pixels, sizeof Shadow);
    FastStop = Count - sizeof Shadow + 1;
  }
  UINTN Guard = FastStop < LZW_WINDOW_STEP ? FastStop : LZW_WINDOW_STEP;
  LzwGetCode(&Cursor, 0, TRUE);

  for (;;) {
    UINT32 Code;
    if (__builtin_expect(BitPos < BitStop, 1)) {
      UINT32 Bits;
      __builtin_memcpy(&Bits, mLzwBitBuffer + (BitPos >> 3), sizeof Bits);
      Code = (Bits >> (BitPos & 7)) & Mask;
      BitPos += CodeWidth;
    } else {
      INT32 Fetched = LzwRefillCode(&Cursor, CodeWidth, BitPos);
      if (Fetched < 0) {
        Status = EFI_SUCCESS;
        break;
      }
      BitPos = mLzwBitPos;
      BitStop = mLzwBitEnd - CodeWidth;
      Code = (UINT32)Fetched;
    }

    const UINT8 *From;
    UINT32 Length;
    if (__builtin_expect(Code >= NextCode || Code - Clear <= 1, 0)) {
      if (Code == NextCode && Code != End) {
        // Not yet in the table: the previous string followed by its first
        // value. With that value in place, the string is the new entry's, and
        // its copy reads the value back.
        if (Out == Count) {
          Status = EFI_ABORTED;
          break;
        }
        Pixels[Out] = Pixels[Prev];
        From = Pixels + Prev;
        Length = PrevLength + 1;
      } else if (Code == Clear) {
        BitStop += CodeWidth - (MinCodeSize + 1);
        CodeWidth = MinCodeSize + 1;
        Mask = (1U << CodeWidth) - 1;
        NextCode = End;
        continue;
      } else {
        Status = Code == End ? EFI_SUCCESS : EFI_ABORTED;
        break;
      }
    } else {
      // A root or a defined entry, told apart without a branch (roots come
      // as often as entries, in no order a predictor could follow): a root's
      // string is its value's low 8 bits, read from the table of values.
      BOOLEAN Root = Code < Clear ? TRUE : FALSE;
      const UINT8 *EntryFrom = Pixels + mLzwTable.Copy.Start[Code];
      UINT32 EntryLength = mLzwTable.Copy.Length[Code];
      From = Root ? mLzwRootValues + (Code & 0xFF) : EntryFrom;
      Length = Root ? 1 : EntryLength;
    }

    // The new entry: the previous string and this one's first value, which
    // follows it in the raster.
    if (NextCode < LZW_TABLE_SIZE) {
      mLzwTable.Copy.Start[NextCode] = (UINT32)Prev;
      mLzwTable.Copy.Length[NextCode] = (UINT16)(PrevLength + 1);
      NextCode++;
      // The entries of the current width are used up when the next one's
      // number has none of the mask's bits.
      if ((NextCode & Mask) == 0 && CodeWidth < LZW_MAX_CODE_WIDTH) {
        CodeWidth++;
        BitStop--;
        Mask = (1U << CodeWidth) - 1;
      }
    }

    UINTN Next = Out + Length;
    if (__builtin_expect(Next >= Guard, 0)) {
      if (Next < FastStop) {
        // Bytes that the window takes in beyond its old end are still as they
        // were: no overrun has reached them.
        UINTN Block = Next & ~(UINTN)(LZW_WINDOW_STEP - 1);
        if (Block == Window + LZW_WINDOW_STEP) {
          __builtin_memcpy(Shadow, Shadow + LZW_WINDOW_STEP, LZW_WINDOW_STEP);
          __builtin_memcpy(Shadow + LZW_WINDOW_STEP, Pixels + Block + LZW_WINDOW_STEP,
                           LZW_WINDOW_STEP);
        } else {
          LzwCopyBytes(Shadow, Pixels + Block, sizeof Shadow);
        }
        Window = Block;
        Guard = Block + LZW_WINDOW_STEP < FastStop ? Block + LZW_WINDOW_STEP : FastStop;
      } else {
        // Near the end of the raster, value by value; a string cut by the end
        // leaves values beyond the raster.
        if (FastStop != 0) {
          LzwRestoreOverrun(Pixels + Out, Pixels + Count, Pixels + Window, Shadow);
          FastStop = 0;
          Guard = 0;
        }
        UINTN Room = Count - Out;
        LzwCopyBytes(Pixels + Out, From, Length < Room ? Length : Room);
        if (Length > Room) {
          Status = EFI_ABORTED;
          break;
        }
        Prev = Out;
        PrevLength = Length;
        Out = Next;
        continue;
      }
    }

    // Two moves whatever the length, as most strings are that short.
    UINT8 *To = Pixels + Out;
    UINT8 Chunk[2 * LZW_CHUNK];
    __builtin_memcpy(Chunk, From, sizeof Chunk);
    __builtin_memcpy(To, Chunk, sizeof Chunk);
    for (UINT32 Done = sizeof Chunk; Done < Length; Done += LZW_CHUNK) {
      __builtin_memcpy(Chunk, From + Done, LZW_CHUNK);
      __builtin_memcpy(To + Done, Chunk, LZW_CHUNK);
    }
    Prev = Out;
    PrevLength = Length;
    Out = Next;
  }

  if (FastStop != 0) {
    LzwRestoreOverrun(Pixels + Out, Pixels + Count, Pixels + Window, Shadow);
  }
  // The table no longer holds prefix chains: later reads must not walk it.
  LzwEndReads();
  return Status;
}
