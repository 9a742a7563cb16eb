// GIF decoder for the logo payloads: the header, the colour tables, the
// extensions and the first image, whose LZW data the driver's own raster
// decoder expands. Every length is checked against the file before it is
// followed, so a hostile payload ends in a refusal, never in a stray read.
#include "../../codec/LzwDecoder.h"
#include "SplashPlatform.h"

// The largest built-in logo is 1536 x 512; this leaves ample room while
// keeping a bogus header from asking for more pool than the machine has.
#define GIF_MAX_PIXELS (4096u * 2048u)

struct GIF_READER {
  const UINT8 *Data;
  UINTN Size;
  UINTN Offset;
};

static BOOLEAN Has(const GIF_READER *Reader, UINTN Count) {
  return Reader->Offset <= Reader->Size && Count <= Reader->Size - Reader->Offset;
}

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
  UINT8 Background;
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
  Image->Background = Data[11];
  Reader.Offset = 13;
  if (Image->ScreenWidth == 0 || Image->ScreenHeight == 0) {
    *Reason = "empty logical screen";
    return EFI_UNSUPPORTED;
  }
  if ((UINT64)Image->ScreenWidth * Image->ScreenHeight > GIF_MAX_PIXELS) {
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

  for (;;) {
    if (!Has(&Reader, 1)) {
      *Reason = "ends before an image";
      return EFI_UNSUPPORTED;
    }
    UINT8 Introducer = Data[Reader.Offset++];
    if (Introducer == 0x21) {
      if (!Has(&Reader, 1)) {
        *Reason = "extension cut off";
        return EFI_UNSUPPORTED;
      }
      Reader.Offset++; // label: no extension changes how the first frame decodes here
      if (!SkipSubBlocks(&Reader)) {
        *Reason = "extension sub-blocks cut off";
        return EFI_UNSUPPORTED;
      }
      continue;
    }
    if (Introducer == 0x3B) {
      *Reason = "no image before the trailer";
      return EFI_UNSUPPORTED;
    }
    if (Introducer != 0x2C) {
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

static EFI_GRAPHICS_OUTPUT_BLT_PIXEL TableColour(const GIF_IMAGE *Image, const UINT8 *Table,
                                                 UINTN Entries, UINTN Index) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel = {0, 0, 0, 0};
  // An index past the table has no colour; it shows black.
  if (Table != NULL && Index < Entries) {
    Pixel.Red = Table[Index * 3];
    Pixel.Green = Table[Index * 3 + 1];
    Pixel.Blue = Table[Index * 3 + 2];
  }
  return Pixel;
}

EFI_STATUS GifDecode(const UINT8 *Data, UINTN Size, UINT16 *Width, UINT16 *Height,
                     EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap, const char **Reason) {
  *Bitmap = NULL;
  GIF_IMAGE Image;
  EFI_STATUS Status = GifParse(Data, Size, &Image, TRUE, Reason);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN FramePixels = (UINTN)Image.Width * Image.Height;
  UINTN ScreenPixels = (UINTN)Image.ScreenWidth * Image.ScreenHeight;
  UINT8 *Indexes = static_cast<UINT8 *>(AllocateZeroPool(FramePixels));
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
      AllocateZeroPool(ScreenPixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (Indexes == NULL || Pixels == NULL) {
    FreePool(Indexes);
    FreePool(Pixels);
    *Reason = "no pool for the bitmap";
    return EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(DecodeLzwRaster(Image.LzwData, Image.Width, Image.Height, Indexes))) {
    FreePool(Indexes);
    FreePool(Pixels);
    *Reason = "corrupt LZW data";
    return EFI_UNSUPPORTED;
  }

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background =
      TableColour(&Image, Image.GlobalTable, Image.GlobalEntries, Image.Background);
  for (UINTN Index = 0; Index < ScreenPixels; Index++) {
    Pixels[Index] = Background;
  }
  // Interlaced frames store their rows in four passes.
  static const UINT8 PassStart[4] = {0, 4, 2, 1};
  static const UINT8 PassStep[4] = {8, 8, 4, 2};
  UINTN SourceRow = 0;
  for (UINTN Pass = 0; Pass < (Image.Interlaced ? 4u : 1u); Pass++) {
    UINTN Start = Image.Interlaced ? PassStart[Pass] : 0;
    UINTN Step = Image.Interlaced ? PassStep[Pass] : 1;
    for (UINTN Row = Start; Row < Image.Height; Row += Step) {
      const UINT8 *Source = Indexes + SourceRow * Image.Width;
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Target =
          Pixels + (Image.Top + Row) * Image.ScreenWidth + Image.Left;
      for (UINTN Column = 0; Column < Image.Width; Column++) {
        Target[Column] = TableColour(&Image, Image.Table, Image.TableEntries, Source[Column]);
      }
      SourceRow++;
    }
  }
  FreePool(Indexes);
  *Width = Image.ScreenWidth;
  *Height = Image.ScreenHeight;
  *Bitmap = Pixels;
  *Reason = "";
  return EFI_SUCCESS;
}
