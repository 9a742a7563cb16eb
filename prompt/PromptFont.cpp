// Prompt font: the choice between the two built-in fonts and the text console,
// the decoded glyph raster, glyph lookup and text measurement.
#include "../core/ByteOrder.h"
#include "../core/SplashDxe.h"
#include "../resources/Resources.h"
#include "../codec/LzwDecoder.h"

#define FONT_1_MIN_VERTICAL_RESOLUTION 1440
#define FONT_0_MIN_VERTICAL_RESOLUTION 1080

// Characters outside the glyph map's range stand for a space, so that no
// lookup ever leaves the map.
UINT8 GlyphForChar(CHAR16 Char) {
  if (Char < 0x20 || Char > 0x7F) {
    return 0;
  }
  return mGlyphMap[Char - 0x20];
}

static VOID UseTextConsole(VOID) {
  mFontIndex = -1;
  mCellWidth = TEXT_CELL_WIDTH;
  mCellHeight = TEXT_CELL_HEIGHT;
}

// The font paths write 4-byte pixels whose first three bytes are the colour
// channels straight into a linear frame buffer; other modes get the console.
static BOOLEAN GopSuitsFontDrawing(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop) {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info;

  if (Gop == nullptr || Gop->Mode == nullptr || Gop->Mode->Info == nullptr) {
    return FALSE;
  }
  Info = Gop->Mode->Info;
  if (Info->PixelFormat != PixelRedGreenBlueReserved8BitPerColor &&
      Info->PixelFormat != PixelBlueGreenRedReserved8BitPerColor) {
    return FALSE;
  }
  return Gop->Mode->FrameBufferBase != 0 ? TRUE : FALSE;
}

static VOID SetUpFont(INTN FontIndex) {
  const UINT8 *Strip = mFontStrips[FontIndex];
  const UINT8 *Metrics = mFontMetrics[FontIndex];
  UINT32 Width = ReadUint16(Strip);
  UINT32 Height = ReadUint16(Strip + 2);
  UINT32 RasterSize = Width * Height;
  VOID *Raster;

  // A raster from an earlier call is no longer used; give it back.
  if (mGlyphPixels != nullptr) {
    gBootServices->FreePool(mGlyphPixels);
    mGlyphPixels = nullptr;
  }

  Raster = nullptr;
  if (EFI_ERROR(gBootServices->AllocatePool(EfiBootServicesData, RasterSize, &Raster)) ||
      Raster == nullptr) {
    // Without a raster there is nothing to draw with.
    UseTextConsole();
    return;
  }
  // Pixels a failed decode leaves alone draw as background, not pool garbage.
  ZeroMem(Raster, RasterSize);
  mGlyphPixels = static_cast<UINT8 *>(Raster);
  DecodeLzwRaster(Strip + 4, static_cast<INT32>(Width), static_cast<INT32>(Height),
                  mGlyphPixels);

  mFontIndex = FontIndex;
  mCellWidth = Width;
  mCellHeight = Metrics[0];
  mGlyphWidths = Metrics + 1;
}

EFI_STATUS InitPromptFont(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gSystemTable->ConOut;
  UINT32 VerticalResolution;
  UINTN Columns;
  UINTN Rows;

  mGop = Gop;
  if (Gop == nullptr) {
    FindConsoleGop(&mGop);
  }

  if (!GopSuitsFontDrawing(mGop)) {
    UseTextConsole();
  } else {
    VerticalResolution = mGop->Mode->Info->VerticalResolution;
    if (VerticalResolution >= FONT_1_MIN_VERTICAL_RESOLUTION) {
      SetUpFont(1);
    } else if (VerticalResolution >= FONT_0_MIN_VERTICAL_RESOLUTION) {
      SetUpFont(0);
    } else {
      UseTextConsole();
    }
  }

  Columns = 0;
  Rows = 0;
  if (EFI_ERROR(ConOut->QueryMode(ConOut,
                                  static_cast<UINTN>(static_cast<INTN>(ConOut->Mode->Mode)),
                                  &Columns, &Rows))) {
    Columns = 0;
    Rows = 0;
  }
  mConsoleColumns = Columns;
  mConsoleRows = Rows;
  return EFI_SUCCESS;
}

UINTN MeasureText(const CHAR16 *String) {
  UINTN Width = 0;
  UINTN Index;

  if (mFontIndex < 0) {
    return StrLen(String) * mCellWidth;
  }
  for (Index = 0; String[Index] != 0; Index++) {
    Width += mGlyphWidths[GlyphForChar(String[Index])];
  }
  return Width;
}
