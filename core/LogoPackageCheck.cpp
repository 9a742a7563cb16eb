// Custom logo package validation: the package's frame, then every GIF payload
// down to its last LZW value. Each walk moves forward only and checks what is
// left before it reads, so no input reads outside the content.
#include "LogoPackageCheck.h"

#include "../codec/LzwDecoder.h"
#include "ByteOrder.h"

#define IMAGE_PACKAGE_HEADER_SIZE 12
#define IMAGE_PACKAGE_TYPE 0x06
#define IMAGE_BLOCK_JPEG 0x18
#define IMAGE_BLOCK_END 0x00
#define IMAGE_BLOCK_HEADER_SIZE 5

#define GIF_HEADER_SIZE 13
#define GIF_DESCRIPTOR_SIZE 10
#define GIF_EXTENSION 0x21
#define GIF_IMAGE 0x2C
#define GIF_TRAILER 0x3B
#define GIF_COLOUR_TABLE_FLAG 0x80

// Entries of the colour table a packed byte announces (0: none).
static UINTN ColourTableEntries(UINT8 Packed) {
  return (Packed & GIF_COLOUR_TABLE_FLAG) != 0 ? (UINTN)2 << (Packed & 7) : 0;
}

// Moves *Pos past a chain of sub-blocks and its zero length byte; FALSE when
// the chain does not end before End.
static BOOLEAN SkipSubBlocks(const UINT8 *Content, UINTN *Pos, UINTN End) {
  UINTN Length;
  do {
    if (*Pos >= End) {
      return FALSE;
    }
    Length = Content[*Pos];
    *Pos += 1 + Length;
  } while (Length != 0);
  return *Pos <= End;
}

// Walks one frame's LZW data, whose sub-block chain is known to end before
// the payload does: the decoder never reads past the zero length byte.
static LOGO_CHECK_FAULT CheckRaster(const UINT8 *Data, UINTN Values, UINTN Entries) {
  switch (LzwScanRaster(Data, Values, (UINT32)Entries)) {
  case LZW_SCAN_EXACT:
    return LogoCheckOk;
  case LZW_SCAN_BEYOND_LIMIT:
    return LogoCheckGifColourIndex;
  default:
    return LogoCheckGifRaster;
  }
}

// Checks the GIF file at Content[Pos..End-1]. *At follows the check, so that
// it names the place of a fault.
static LOGO_CHECK_FAULT CheckGif(const UINT8 *Content, UINTN Pos, UINTN End, UINTN *At,
                                 UINT64 *Budget) {
  const UINT8 *Bytes = Content + Pos;
  UINT32 ScreenWidth;
  UINT32 ScreenHeight;
  UINTN GlobalEntries;
  UINTN Entries;
  UINTN Images = 0;
  UINT32 Width;
  UINT32 Height;
  UINT32 MinCodeSize;
  UINTN Data;
  LOGO_CHECK_FAULT Fault;

  *At = Pos;
  if (End - Pos < GIF_HEADER_SIZE || Bytes[0] != 'G' || Bytes[1] != 'I' || Bytes[2] != 'F' ||
      Bytes[3] != '8' || (Bytes[4] != '7' && Bytes[4] != '9') || Bytes[5] != 'a') {
    return LogoCheckGifSignature;
  }
  *At = Pos + 6;
  ScreenWidth = ReadUint16(Bytes + 6);
  ScreenHeight = ReadUint16(Bytes + 8);
  // The platform composes the frame onto its whole screen, so the screen is
  // what it allocates and what the budget counts.
  if (ScreenWidth == 0 || ScreenHeight == 0 || ScreenWidth > GIF_MAX_SCREEN_SIDE ||
      ScreenHeight > GIF_MAX_SCREEN_SIDE || ScreenWidth * ScreenHeight > GIF_MAX_SCREEN_PIXELS) {
    return LogoCheckGifScreen;
  }
  if ((UINT64)ScreenWidth * ScreenHeight > *Budget) {
    return LogoCheckPixelBudget;
  }
  *Budget -= (UINT64)ScreenWidth * ScreenHeight;
  GlobalEntries = ColourTableEntries(Bytes[10]);
  Pos += GIF_HEADER_SIZE;
  *At = Pos;
  if (End - Pos < 3 * GlobalEntries) {
    return LogoCheckGifColourTable;
  }
  Pos += 3 * GlobalEntries;

  for (;;) {
    *At = Pos;
    if (Pos >= End) {
      return LogoCheckGifTrailer;
    }
    Bytes = Content + Pos;
    if (Bytes[0] == GIF_TRAILER) {
      if (Images != 1) {
        return LogoCheckGifFrame;
      }
      return Pos + 1 == End ? LogoCheckOk : LogoCheckGifTrailer;
    }
    if (Bytes[0] == GIF_EXTENSION) {
      // Introducer, label, then one or more data sub-blocks: decoders that
      // read a first sub-block before looking for the terminator (giflib's
      // DGifSlurp among them) misread an extension without any.
      Pos += 2;
      if (Pos >= End || Content[Pos] == 0 || !SkipSubBlocks(Content, &Pos, End)) {
        return LogoCheckGifStructure;
      }
      continue;
    }
    if (Bytes[0] != GIF_IMAGE) {
      return LogoCheckGifStructure;
    }
    // The platform shows one picture; a second frame is not a logo.
    if (Images != 0) {
      return LogoCheckGifFrame;
    }
    if (End - Pos < GIF_DESCRIPTOR_SIZE) {
      return LogoCheckGifStructure;
    }
    Width = ReadUint16(Bytes + 5);
    Height = ReadUint16(Bytes + 7);
    if (Width == 0 || Height == 0 || ReadUint16(Bytes + 1) + Width > ScreenWidth ||
        ReadUint16(Bytes + 3) + Height > ScreenHeight) {
      return LogoCheckGifFrame;
    }
    Entries = ColourTableEntries(Bytes[9]);
    Pos += GIF_DESCRIPTOR_SIZE;
    *At = Pos;
    if (End - Pos < 3 * Entries) {
      return LogoCheckGifColourTable;
    }
    Pos += 3 * Entries;
    if (Entries == 0) {
      Entries = GlobalEntries;
    }
    if (Entries == 0) {
      return LogoCheckGifColourTable;
    }
    *At = Pos;
    if (Pos >= End) {
      return LogoCheckGifStructure;
    }
    MinCodeSize = Content[Pos];
    if (MinCodeSize < 2 || MinCodeSize > 8) {
      return LogoCheckGifCodeSize;
    }
    Data = ++Pos;
    if (!SkipSubBlocks(Content, &Pos, End)) {
      return LogoCheckGifStructure;
    }
    *At = Data;
    Fault = CheckRaster(Content + Data - 1, (UINTN)Width * Height, Entries);
    if (Fault != LogoCheckOk) {
      return Fault;
    }
    Images++;
  }
}

LOGO_CHECK_FAULT CheckLogoPackage(const UINT8 *Content, UINTN Size, UINTN *FaultOffset) {
  UINTN At = 0;
  UINTN Pos;
  UINTN Last;
  UINTN Images = 0;
  UINT32 Header;
  UINT64 PayloadSize = 0;
  UINT64 Budget = LOGO_CHECK_MAX_TOTAL_PIXELS;
  LOGO_CHECK_FAULT Fault = LogoCheckOk;

  // The smallest package: the header, one block header and the END byte.
  if (Content == nullptr || Size < IMAGE_PACKAGE_HEADER_SIZE + IMAGE_BLOCK_HEADER_SIZE + 1) {
    Fault = LogoCheckPackageHeader;
    goto Done;
  }
  Header = ReadUint32(Content);
  if ((Header & 0xFFFFFF) != Size || (Header >> 24) != IMAGE_PACKAGE_TYPE) {
    Fault = LogoCheckPackageHeader;
    goto Done;
  }
  At = 4;
  if (ReadUint32(Content + 4) != IMAGE_PACKAGE_HEADER_SIZE || ReadUint32(Content + 8) != 0) {
    Fault = LogoCheckInfoOffsets;
    goto Done;
  }

  // Blocks up to the last byte, which must be the END block.
  Last = Size - 1;
  for (Pos = IMAGE_PACKAGE_HEADER_SIZE; Pos < Last; Pos += IMAGE_BLOCK_HEADER_SIZE + (UINTN)PayloadSize) {
    At = Pos;
    if (Content[Pos] != IMAGE_BLOCK_JPEG) {
      Fault = LogoCheckBlockType;
      goto Done;
    }
    if (Last - Pos < IMAGE_BLOCK_HEADER_SIZE) {
      Fault = LogoCheckBlockSize;
      goto Done;
    }
    PayloadSize = ReadUint32(Content + Pos + 1);
    if (PayloadSize > Last - Pos - IMAGE_BLOCK_HEADER_SIZE) {
      Fault = LogoCheckBlockSize;
      goto Done;
    }
    if (++Images > LOGO_CHECK_MAX_IMAGES) {
      Fault = LogoCheckImageCount;
      goto Done;
    }
    Fault = CheckGif(Content, Pos + IMAGE_BLOCK_HEADER_SIZE,
                     Pos + IMAGE_BLOCK_HEADER_SIZE + (UINTN)PayloadSize, &At, &Budget);
    if (Fault != LogoCheckOk) {
      goto Done;
    }
  }
  // The size test above makes the loop meet at least one block.
  At = Last;
  if (Content[Last] != IMAGE_BLOCK_END) {
    Fault = LogoCheckEndBlock;
  }

Done:
  if (FaultOffset != nullptr) {
    *FaultOffset = Fault == LogoCheckOk ? 0 : At;
  }
  return Fault;
}
