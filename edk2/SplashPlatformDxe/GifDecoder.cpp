// GIF decoder for the logo payloads: the header, the colour tables, the
// extensions and the first image, whose LZW data the driver's own raster
// decoder expands. Every length is checked against the file before it is
// followed, so a hostile payload ends in a refusal, never in a stray read.
//
// The first image is composed on its logical screen as the format has it: at
// its offset, with the transparent colour of its graphic control extension
// showing what lies behind. Behind is the boot screen, black; so is the rest
// of the logical screen. The background colour index is not used: the
// splash has no backdrop of its own to paint, and viewers today show that
// area clear as well.
#include "../../codec/GifLimits.h"
#include "../../codec/LzwDecoder.h"
#include "SplashPlatform.h"

#define GIF_EXTENSION_INTRODUCER 0x21
#define GIF_IMAGE_SEPARATOR 0x2C
#define GIF_TRAILER 0x3B
#define GIF_GRAPHIC_CONTROL_LABEL 0xF9
#define GIF_GRAPHIC_CONTROL_SIZE 4
#define GIF_TRANSPARENT_FLAG 0x01

// A cursor over a file the caller keeps. Offset is the next unread byte, and the code moves it
// only past bytes that Has has already found to be present.
struct GIF_READER {
  const UINT8 *Data;
  UINTN Size;
  UINTN Offset;
};

// Compares Count with the bytes left instead of adding it to Offset, so a huge Count cannot wrap
// the sum. With Size 20 and Offset 13, a Count of 7 passes and 8 fails. The first test keeps the
// subtraction from going below zero.
static BOOLEAN Has(const GIF_READER *Reader, UINTN Count) {
  return Reader->Offset <= Reader->Size && Count <= Reader->Size - Reader->Offset;
}

// GIF stores its 16-bit fields low byte first: the bytes 00 06 read as 0x0600, or 1536.
static UINT16 Read16(const UINT8 *Bytes) { return (UINT16)(Bytes[0] | (Bytes[1] << 8)); }

// Steps over a chain of data sub-blocks, through its zero length byte.
static BOOLEAN SkipSubBlocks(GIF_READER *Reader) {
  for (;;) {
    if (!Has(Reader, 1)) {
      return FALSE;
    }
    UINT8 Length = Reader->Data[Reader->Offset++];
    if (Length == 0) {
      return TRUE;
    }
    if (!Has(Reader, Length)) {
      return FALSE;
    }
    Reader->Offset += Length;
  }
}

struct GIF_IMAGE {
  UINT16 ScreenWidth;
  UINT16 ScreenHeight;
  const UINT8 *GlobalTable;
  UINTN GlobalEntries;
  BOOLEAN Transparent;
  UINT8 TransparentIndex;
  UINT16 Left;
  UINT16 Top;
  UINT16 Width;
  UINT16 Height;
  BOOLEAN Interlaced;
  const UINT8 *Table;
  UINTN TableEntries;
  const UINT8 *LzwData; // the minimum code size byte, then the sub-blocks
};

static EFI_STATUS GifParse(const UINT8 *Data, UINTN Size, GIF_IMAGE *Image,
                           BOOLEAN NeedFrame, const char **Reason) {
  GIF_READER Reader = {Data, Size, 0};
  *Image = GIF_IMAGE{};
  if (Data == NULL || !Has(&Reader, 13)) {
    *Reason = "shorter than a GIF header";
    return EFI_UNSUPPORTED;
  }
  if (!(Data[0] == 'G' && Data[1] == 'I' && Data[2] == 'F' && Data[3] == '8' &&
        (Data[4] == '7' || Data[4] == '9') && Data[5] == 'a')) {
    *Reason = "no GIF signature";
    return EFI_UNSUPPORTED;
  }
  Image->ScreenWidth = Read16(Data + 6);
  Image->ScreenHeight = Read16(Data + 8);
  UINT8 Packed = Data[10];
  Reader.Offset = 13;
  if (Image->ScreenWidth == 0 || Image->ScreenHeight == 0) {
    *Reason = "empty logical screen";
    return EFI_UNSUPPORTED;
  }
  // Keeps a bogus header from asking for more pool than the machine has; the
  // driver's package check holds custom logos to the same limits.
  if (Image->ScreenWidth > GIF_MAX_SCREEN_SIDE || Image->ScreenHeight > GIF_MAX_SCREEN_SIDE ||
      (UINT64)Image->ScreenWidth * Image->ScreenHeight > GIF_MAX_SCREEN_PIXELS) {
    *Reason = "logical screen too large";
    return EFI_UNSUPPORTED;
  }
  if ((Packed & 0x80) != 0) {
    Image->GlobalEntries = (UINTN)1 << ((Packed & 7) + 1);
    if (!Has(&Reader, Image->GlobalEntries * 3)) {
      *Reason = "global colour table cut off";
      return EFI_UNSUPPORTED;
    }
    Image->GlobalTable = Data + Reader.Offset;
    Reader.Offset += Image->GlobalEntries * 3;
  }
  if (!NeedFrame) {
    return EFI_SUCCESS;
  }

  BOOLEAN SeenControl = FALSE;
  for (;;) {
    if (!Has(&Reader, 1)) {
      *Reason = "ends before an image";
      return EFI_UNSUPPORTED;
    }
    UINT8 Introducer = Data[Reader.Offset++];
    if (Introducer == GIF_EXTENSION_INTRODUCER) {
      if (!Has(&Reader, 1)) {
        *Reason = "extension cut off";
        return EFI_UNSUPPORTED;
      }
      UINT8 Label = Data[Reader.Offset++];
      // As giflib reads a frame's control: the first graphic control
      // extension before it decides, and one whose first sub-block is not of
      // the defined size sets no transparency.
      if (Label == GIF_GRAPHIC_CONTROL_LABEL && !SeenControl) {
        SeenControl = TRUE;
        if (Has(&Reader, 1 + GIF_GRAPHIC_CONTROL_SIZE) &&
            Data[Reader.Offset] == GIF_GRAPHIC_CONTROL_SIZE &&
            (Data[Reader.Offset + 1] & GIF_TRANSPARENT_FLAG) != 0) {
          Image->Transparent = TRUE;
          Image->TransparentIndex = Data[Reader.Offset + 4];
        }
      }
      if (!SkipSubBlocks(&Reader)) {
        *Reason = "extension sub-blocks cut off";
        return EFI_UNSUPPORTED;
      }
      continue;
    }
    if (Introducer == GIF_TRAILER) {
      *Reason = "no image before the trailer";
      return EFI_UNSUPPORTED;
    }
    if (Introducer != GIF_IMAGE_SEPARATOR) {
      *Reason = "unknown block";
      return EFI_UNSUPPORTED;
    }
    break;
  }

  if (!Has(&Reader, 9)) {
    *Reason = "image descriptor cut off";
    return EFI_UNSUPPORTED;
  }
  const UINT8 *Descriptor = Data + Reader.Offset;
  Reader.Offset += 9;
  Image->Left = Read16(Descriptor);
  Image->Top = Read16(Descriptor + 2);
  Image->Width = Read16(Descriptor + 4);
  Image->Height = Read16(Descriptor + 6);
  UINT8 ImagePacked = Descriptor[8];
  Image->Interlaced = (ImagePacked & 0x40) != 0;
  if (Image->Width == 0 || Image->Height == 0) {
    *Reason = "empty frame";
    return EFI_UNSUPPORTED;
  }
  if ((UINT32)Image->Left + Image->Width > Image->ScreenWidth ||
      (UINT32)Image->Top + Image->Height > Image->ScreenHeight) {
    *Reason = "frame outside the logical screen";
    return EFI_UNSUPPORTED;
  }
  Image->Table = Image->GlobalTable;
  Image->TableEntries = Image->GlobalEntries;
  if ((ImagePacked & 0x80) != 0) {
    Image->TableEntries = (UINTN)1 << ((ImagePacked & 7) + 1);
    if (!Has(&Reader, Image->TableEntries * 3)) {
      *Reason = "local colour table cut off";
      return EFI_UNSUPPORTED;
    }
    Image->Table = Data + Reader.Offset;
    Reader.Offset += Image->TableEntries * 3;
  }
  if (Image->Table == NULL) {
    *Reason = "no colour table";
    return EFI_UNSUPPORTED;
  }
  if (!Has(&Reader, 1)) {
    *Reason = "image data missing";
    return EFI_UNSUPPORTED;
  }
  Image->LzwData = Data + Reader.Offset;
  UINT8 MinCodeSize = Data[Reader.Offset++];
  if (MinCodeSize < 2 || MinCodeSize > 8) {
    *Reason = "LZW minimum code size outside 2..8";
    return EFI_UNSUPPORTED;
  }
  // The raster decoder follows the sub-block lengths on its own; it may do so
  // only once the whole chain is known to end inside the file.
  if (!SkipSubBlocks(&Reader)) {
    *Reason = "image data sub-blocks cut off";
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// Reports the logical screen's size, which is also the size of the bitmap GifDecode makes, not the
// frame's. Width and Height are left untouched on failure.
EFI_STATUS GifReadSize(const UINT8 *Data, UINTN Size, UINT16 *Width, UINT16 *Height,
                       const char **Reason) {
  GIF_IMAGE Image;
  EFI_STATUS Status = GifParse(Data, Size, &Image, FALSE, Reason);
  if (!EFI_ERROR(Status)) {
    *Width = Image.ScreenWidth;
    *Height = Image.ScreenHeight;
  }
  return Status;
}

// The frame's colours as pixels (blue, green, red, reserved: the bytes of a
// blt pixel), one per index. An index past the table has no colour and shows
// black; so does the transparent one, since behind the frame is the black
// screen.
static VOID BuildPalette(const GIF_IMAGE *Image, UINT32 *Palette) {
  for (UINTN Index = 0; Index < 256; Index++) {
    UINT32 Pixel = 0;
    if (Index < Image->TableEntries &&
        !(Image->Transparent && Index == Image->TransparentIndex)) {
      const UINT8 *Rgb = Image->Table + Index * 3;
      Pixel = (UINT32)Rgb[2] | ((UINT32)Rgb[1] << 8) | ((UINT32)Rgb[0] << 16);
    }
    Palette[Index] = Pixel;
  }
}

// One row of indices to pixels, and the same pixels to Copy when it is not
// NULL. Eight at a time, read in one move and written two pixels a move:
// under emulation every memory access costs far more than the arithmetic,
// and this loop runs once per logo pixel. The indices are read before the
// pixels that replace them are written, so the row may lie in the tail of
// the pixel buffer.
static VOID MapRow(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Target,
                   EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Copy, UINTN Count, const UINT32 *Palette) {
  UINT8 *Out = reinterpret_cast<UINT8 *>(Target);
  UINT8 *CopyOut = reinterpret_cast<UINT8 *>(Copy);
  UINTN Column = 0;
  if (Copy == NULL) {
    for (; Column + 8 <= Count; Column += 8) {
      UINT64 Indexes;
      __builtin_memcpy(&Indexes, Source + Column, 8);
      for (UINTN Pair = 0; Pair < 4; Pair++) {
        UINT64 Two =
            (UINT64)Palette[Indexes & 0xFF] | ((UINT64)Palette[(Indexes >> 8) & 0xFF] << 32);
        __builtin_memcpy(Out + (Column + Pair * 2) * 4, &Two, 8);
        Indexes >>= 16;
      }
    }
  } else {
    for (; Column + 8 <= Count; Column += 8) {
      UINT64 Indexes;
      __builtin_memcpy(&Indexes, Source + Column, 8);
      for (UINTN Pair = 0; Pair < 4; Pair++) {
        UINT64 Two =
            (UINT64)Palette[Indexes & 0xFF] | ((UINT64)Palette[(Indexes >> 8) & 0xFF] << 32);
        __builtin_memcpy(Out + (Column + Pair * 2) * 4, &Two, 8);
        __builtin_memcpy(CopyOut + (Column + Pair * 2) * 4, &Two, 8);
        Indexes >>= 16;
      }
    }
  }
  for (; Column < Count; Column++) {
    UINT32 Pixel = Palette[Source[Column]];
    __builtin_memcpy(Out + Column * 4, &Pixel, 4);
    if (Copy != NULL) {
      __builtin_memcpy(CopyOut + Column * 4, &Pixel, 4);
    }
  }
}

EFI_STATUS GifDecodeWithCopy(const UINT8 *Data, UINTN Size, UINT16 *Width, UINT16 *Height,
                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap,
                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Copy, const char **Reason) {
  *Bitmap = NULL;
  if (Copy != NULL) {
    *Copy = NULL;
  }
  GIF_IMAGE Image;
  EFI_STATUS Status = GifParse(Data, Size, &Image, TRUE, Reason);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN FramePixels = (UINTN)Image.Width * Image.Height;
  UINTN ScreenPixels = (UINTN)Image.ScreenWidth * Image.ScreenHeight;
  UINTN PixelBytes = ScreenPixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  // A frame that covers its whole screen writes every pixel below; any other
  // leaves black around it. Written row after row, it can also keep its
  // indices in the last quarter of the pixel buffer until each is replaced,
  // which saves the pool of a buffer of their own.
  BOOLEAN Covers = FramePixels == ScreenPixels;
  BOOLEAN InPlace = Covers && !Image.Interlaced;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
      Covers ? AllocateUncleared(PixelBytes) : AllocateZeroPool(PixelBytes));
  UINT8 *Indexes = NULL;
  if (Pixels != NULL) {
    if (InPlace) {
      // Pixels the code stream does not reach take index 0, as in a
      // buffer of their own.
      Indexes = reinterpret_cast<UINT8 *>(Pixels) + PixelBytes - FramePixels;
      __builtin_memset(Indexes, 0, FramePixels);
    } else {
      Indexes = static_cast<UINT8 *>(AllocateZeroPool(FramePixels));
    }
  }
  if (Indexes == NULL) {
    FreePool(Pixels);
    *Reason = "no pool for the bitmap";
    return EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(DecodeLzwRaster(Image.LzwData, Image.Width, Image.Height, Indexes))) {
    if (!InPlace) {
      FreePool(Indexes);
    }
    FreePool(Pixels);
    *Reason = "corrupt LZW data";
    return EFI_UNSUPPORTED;
  }
  // The copy is a convenience: without pool for it the caller copies.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Second = NULL;
  if (Copy != NULL) {
    Second = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
        Covers ? AllocateUncleared(PixelBytes) : AllocateZeroPool(PixelBytes));
  }

  // Interlaced frames store their rows in four passes.
  UINT32 Palette[256];
  BuildPalette(&Image, Palette);
  static const UINT8 PassStart[4] = {0, 4, 2, 1};
  static const UINT8 PassStep[4] = {8, 8, 4, 2};
  UINTN SourceRow = 0;
  for (UINTN Pass = 0; Pass < (Image.Interlaced ? 4u : 1u); Pass++) {
    UINTN Start = Image.Interlaced ? PassStart[Pass] : 0;
    UINTN Step = Image.Interlaced ? PassStep[Pass] : 1;
    for (UINTN Row = Start; Row < Image.Height; Row += Step) {
      const UINT8 *Source = Indexes + SourceRow * Image.Width;
      UINTN Offset = (Image.Top + Row) * Image.ScreenWidth + Image.Left;
      MapRow(Source, Pixels + Offset, Second != NULL ? Second + Offset : NULL, Image.Width,
             Palette);
      SourceRow++;
    }
  }
  if (!InPlace) {
    FreePool(Indexes);
  }
  *Width = Image.ScreenWidth;
  *Height = Image.ScreenHeight;
  *Bitmap = Pixels;
  if (Copy != NULL) {
    *Copy = Second;
  }
  *Reason = "";
  return EFI_SUCCESS;
}

EFI_STATUS GifDecode(const UINT8 *Data, UINTN Size, UINT16 *Width, UINT16 *Height,
                     EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap, const char **Reason) {
  return GifDecodeWithCopy(Data, Size, Width, Height, Bitmap, NULL, Reason);
}
