// Text drawing: glyph cells written straight into the frame buffer with the
// prompt font, or text printed on the text console when no font is active.
#include "../core/SplashDxe.h"

// Characters copied per OutputString call on the console path.
#define CONSOLE_CHUNK 64

// Size assumed for a console that cannot report its current mode.
#define CONSOLE_DEFAULT_COLUMNS 80
#define CONSOLE_DEFAULT_ROWS 25

// What the frame-buffer path needs of the current mode, read once per call.
struct FRAME_BUFFER_VIEW {
  UINT8 *Base;
  UINTN Size;
  UINTN Stride;
  UINTN Width;
  UINTN Height;
};

static BOOLEAN GetFrameBufferView(FRAME_BUFFER_VIEW *View) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE *Mode;

  if (mGop == nullptr || mGop->Mode == nullptr || mGop->Mode->Info == nullptr ||
      mGlyphPixels == nullptr) {
    return FALSE;
  }
  Mode = mGop->Mode;
  View->Base = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Mode->FrameBufferBase));
  View->Size = Mode->FrameBufferSize;
  View->Stride = Mode->Info->PixelsPerScanLine;
  View->Width = Mode->Info->HorizontalResolution;
  View->Height = Mode->Info->VerticalResolution;
  // A line length shorter than the width would fold rows onto each other.
  if (View->Width > View->Stride) {
    View->Width = View->Stride;
  }
  return View->Base != nullptr ? TRUE : FALSE;
}

// Writes the first Columns columns of a cell at (X, Y), clipped to the visible
// screen and the frame buffer. Cell is NULL to paint them black. Each pixel
// gets one 16-bit store (bytes 0 and 1) and one byte store (byte 2); byte 3 is
// never written and the frame buffer never read.
static VOID PutCell(const FRAME_BUFFER_VIEW *View, UINTN X, UINTN Y, const UINT8 *Cell,
                    UINTN CellWidth, UINTN CellHeight, UINTN Columns) {
  UINTN Rows;

  if (X >= View->Width || Y >= View->Height) {
    return;
  }
  if (Columns > View->Width - X) {
    Columns = View->Width - X;
  }
  Rows = View->Height - Y < CellHeight ? View->Height - Y : CellHeight;

  UINTN Offset = (Y * View->Stride + X) * 4;
  UINTN LineBytes = View->Stride * 4;
  for (UINTN Row = 0; Row < Rows; Row++, Offset += LineBytes) {
    if (Offset >= View->Size || View->Size - Offset < Columns * 4) {
      return;
    }
    UINT8 *Pixel = View->Base + Offset;
    if (Cell == nullptr) {
      for (UINTN Column = 0; Column < Columns; Column++, Pixel += 4) {
        UINT16 Black = 0;
        __builtin_memcpy(Pixel, &Black, sizeof Black);
        Pixel[2] = 0;
      }
    } else {
      const UINT8 *Source = Cell + Row * CellWidth;
      for (UINTN Column = 0; Column < Columns; Column++, Pixel += 4) {
        UINT8 Value = Source[Column];
        UINT16 Grey = static_cast<UINT16>(Value | (Value << 8));
        __builtin_memcpy(Pixel, &Grey, sizeof Grey);
        Pixel[2] = Value;
      }
    }
  }
}

// The pen walk shared by drawing and erasing: cells at advancing X, back to
// the left edge of the same line once X reaches the screen's width. A cell
// whose next glyph follows on the same line is cut at its advance, since that
// glyph's cell covers the rest (and a W's one column beyond its cell stays as
// it was); the last cell and a cell before a wrap are written whole. Every
// pixel thus ends as if each cell were written whole in turn, stored once.
static VOID WalkCells(UINTN X, UINTN Y, const CHAR16 *String, BOOLEAN Erase) {
  FRAME_BUFFER_VIEW View;
  UINTN HorizontalResolution;
  UINTN CellWidth;
  UINTN CellHeight;
  UINTN CellBytes;
  const UINT8 *Pixels;
  const UINT8 *Widths;

  if (!GetFrameBufferView(&View)) {
    return;
  }
  HorizontalResolution = mGop->Mode->Info->HorizontalResolution;
  CellWidth = mCellWidth;
  CellHeight = mCellHeight;
  CellBytes = CellWidth * CellHeight;
  Pixels = mGlyphPixels;
  Widths = mGlyphWidths;

  for (UINTN Index = 0; String[Index] != 0; Index++) {
    UINT8 Glyph = GlyphForChar(String[Index]);
    UINTN Advance = Widths[Glyph];
    UINTN Columns = CellWidth;
    BOOLEAN Wraps = X + Advance >= HorizontalResolution ? TRUE : FALSE;
    if (!Wraps && String[Index + 1] != 0 && Advance < CellWidth) {
      Columns = Advance;
    }
    PutCell(&View, X, Y, Erase ? nullptr : Pixels + Glyph * CellBytes, CellWidth, CellHeight,
            Columns);
    X = Wraps ? 0 : X + Advance;
  }
}

// Size of the console's current mode: as recorded when the font was set up,
// or asked of the console when it has not been. A console that cannot report
// it is taken as 80 x 25, the mode every console offers, so that a long text
// is still cut rather than left to wrap and scroll.
static VOID GetConsoleSize(UINTN *Columns, UINTN *Rows) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gSystemTable->ConOut;

  *Columns = mConsoleColumns;
  *Rows = mConsoleRows;
  if (*Columns != 0 && *Rows != 0) {
    return;
  }
  if (EFI_ERROR(ConOut->QueryMode(ConOut,
                                  static_cast<UINTN>(static_cast<INTN>(ConOut->Mode->Mode)),
                                  Columns, Rows)) ||
      *Columns == 0 || *Rows == 0) {
    *Columns = CONSOLE_DEFAULT_COLUMNS;
    *Rows = CONSOLE_DEFAULT_ROWS;
  }
}

// Prints String at a console cell in Attribute, keeping it inside the mode:
// the row no lower than the last one and the text ending before the line's
// last column, so that printing neither wraps nor scrolls the screen. A text
// longer than a line starts at column 0 and is cut at the line's end.
// Characters the console could act on (line breaks and the like) print as
// spaces. The attribute in force before is put back.
VOID PrintAtCell(UINTN Column, UINTN Row, const CHAR16 *String, UINTN Attribute) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gSystemTable->ConOut;
  INT32 SavedAttribute = ConOut->Mode->Attribute;
  CHAR16 Chunk[CONSOLE_CHUNK + 1];
  UINTN Columns;
  UINTN Rows;
  UINTN Length;
  UINTN Limit;
  UINTN Index;
  UINTN Count;

  GetConsoleSize(&Columns, &Rows);
  Length = StrLen(String);
  Limit = Length;
  if (Rows != 0 && Row > Rows - 1) {
    Row = Rows - 1;
  }
  if (Columns != 0) {
    if (Length + 1 > Columns) {
      Column = 0;
      Limit = Columns - 1;
    } else if (Column + Length > Columns - 1) {
      Column = Columns - 1 - Length;
    }
  }

  ConOut->SetAttribute(ConOut, Attribute);
  ConOut->SetCursorPosition(ConOut, Column, Row);
  Index = 0;
  do {
    for (Count = 0; Count < CONSOLE_CHUNK && Index < Limit; Count++, Index++) {
      CHAR16 Char = String[Index];
      Chunk[Count] = (Char < 0x20 || Char > 0x7E) ? u' ' : Char;
    }
    Chunk[Count] = 0;
    ConOut->OutputString(ConOut, Chunk);
  } while (Index < Limit);
  ConOut->SetAttribute(ConOut, static_cast<UINTN>(static_cast<INTN>(SavedAttribute)));
}

// Draws or erases String from the pen position (X, Y): in the frame buffer
// with the active font, else on the console cell holding that pixel.
static VOID PenText(UINTN X, UINTN Y, const CHAR16 *String, BOOLEAN Erase) {
  mPenX = X;
  mPenY = Y;
  if (mFontIndex >= 0) {
    WalkCells(X, Y, String, Erase);
  } else {
    PrintAtCell(X / TEXT_CELL_WIDTH, Y / TEXT_CELL_HEIGHT, String,
                Erase ? PROMPT_ERASE_ATTRIBUTE : PROMPT_DRAW_ATTRIBUTE);
  }
}

UINTN DrawText(UINTN X, UINTN Y, const CHAR16 *String) {
  PenText(X, Y, String, FALSE);
  return StrLen(String);
}

UINTN ErasePrompt(UINTN X, UINTN Y) {
  PenText(X, Y, mPromptString, TRUE);
  return PROMPT_LENGTH;
}

// Top of the line on which messages are centred: the middle one of the
// screen's 19-pixel lines, plus 35 % of the screen height.
static UINT32 MessageTop(UINT32 VerticalResolution) {
  return VerticalResolution * 35 / 100 +
         ((VerticalResolution / TEXT_CELL_HEIGHT) / 2) * TEXT_CELL_HEIGHT;
}

static VOID MessageCell(UINTN TextLength, UINTN *Column, UINTN *Row) {
  UINTN Columns;
  UINTN Rows;
  UINT32 CellWidth = mCellWidth != 0 ? mCellWidth : TEXT_CELL_WIDTH;
  UINT32 CellHeight = mCellHeight != 0 ? mCellHeight : TEXT_CELL_HEIGHT;
  UINTN Width = TextLength * CellWidth;

  GetConsoleSize(&Columns, &Rows);
  *Column = Columns * TEXT_CELL_WIDTH >= Width ? ((Columns * TEXT_CELL_WIDTH - Width) / 2) / CellWidth
                                               : 0;
  *Row = Rows / 2 + ((Rows * 665) / 100) / CellHeight;
}

static VOID MessageOrigin(const CHAR16 *String, UINTN *X, UINTN *Y) {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = mGop->Mode->Info;
  UINTN Width = MeasureText(String);

  *X = Width <= Info->HorizontalResolution ? (Info->HorizontalResolution - Width) / 2 : 0;
  *Y = MessageTop(Info->VerticalResolution);
}

// Draws or erases String on the message line, centred.
static VOID MessageText(const CHAR16 *String, BOOLEAN Erase) {
  UINTN X;
  UINTN Y;
  UINTN Column;
  UINTN Row;

  if (mFontIndex >= 0) {
    MessageOrigin(String, &X, &Y);
    PenText(X, Y, String, Erase);
  } else {
    MessageCell(StrLen(String), &Column, &Row);
    PrintAtCell(Column, Row, String, Erase ? PROMPT_ERASE_ATTRIBUTE : PROMPT_DRAW_ATTRIBUTE);
  }
}

UINTN DrawMessage(const CHAR16 *String) {
  MessageText(String, FALSE);
  return StrLen(String);
}

VOID EraseMessage(const CHAR16 *String) { MessageText(String, TRUE); }
