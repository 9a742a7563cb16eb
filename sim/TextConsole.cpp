/*
 * Simulates a UEFI text output device: a grid of characters with attributes, optionally painted
 * onto a GOP device, plus a log of the protocol calls made. Calls enter through static thunks that
 * reject a null This, recover the console from the protocol pointer, log the call and store its
 * status; the firmware is asked for an injected fault before the call changes any console state.
 * Text flows from OutputString through PutChar into the grid, and from there through DrawCell to
 * the pixels. The mode record ties these together: it decides the grid size, the colours and the
 * cursor.
 */
#include "sim/TextConsole.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "sim/ConsoleFont.h"
#include "sim/Firmware.h"
#include "sim/Gop.h"

namespace splash::sim {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// The 16 text colours in the usual VGA rendition.
constexpr Rgb kPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Works out to 0x07: foreground 7 in the low four bits, background 0 above them.
constexpr int32_t kDefaultAttribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
constexpr UINTN kAttributeMask = 0x7F;  // foreground 0..3, background 4..6

// Attribute 0x1F gives entry 15 (white) as foreground and 0x1F >> 4 = 1 (blue) as background. The
// masks keep the index inside the palette even if a caller has written an odd attribute into the
// mode record.
Rgb Foreground(int32_t attribute) { return kPalette[attribute & 0x0F]; }
Rgb Background(int32_t attribute) { return kPalette[(attribute >> 4) & 0x07]; }

// Linear mix where coverage 0 gives the background and 255 the foreground. Adding 127 rounds to
// nearest: background 0, foreground 170 and coverage 127 give (21590 + 127) / 255 = 85, where
// plain truncation would give 84.
uint8_t Blend(uint8_t background, uint8_t foreground, uint8_t coverage) {
  return static_cast<uint8_t>((background * (255 - coverage) + foreground * coverage + 127) / 255);
}

}  // namespace

TextConsole::TextConsole(Firmware& firmware, std::vector<Mode> modes, int32_t currentMode,
                         GopDevice* renderTarget)
    : mFirmware(firmware), mModes(std::move(modes)), mTarget(renderTarget) {
  // An empty mode table is accepted with whatever current mode is given: the grid then has no
  // cells and OutputString answers EFI_UNSUPPORTED.
  if (!mModes.empty() &&
      (currentMode < 0 || static_cast<size_t>(currentMode) >= mModes.size())) {
    throw std::invalid_argument("TextConsole: current mode outside the mode table");
  }
  mMode.MaxMode = static_cast<int32_t>(mModes.size());
  mMode.Mode = currentMode;
  mMode.Attribute = kDefaultAttribute;
  mMode.CursorColumn = 0;
  mMode.CursorRow = 0;
  mMode.CursorVisible = TRUE;
  // Needs the mode and the attribute set above, since they give the cell count and the colour of
  // the blanks. Nothing is painted here, so the frame buffer keeps its contents until the first
  // call that draws.
  ResizeGrid();
  mInstance.Protocol = {&TextConsole::ResetThunk,
                        &TextConsole::OutputStringThunk,
                        &TextConsole::TestStringThunk,
                        &TextConsole::QueryModeThunk,
                        &TextConsole::SetModeThunk,
                        &TextConsole::SetAttributeThunk,
                        &TextConsole::ClearScreenThunk,
                        &TextConsole::SetCursorPositionThunk,
                        &TextConsole::EnableCursorThunk,
                        &mMode};
  // Owner and the mode pointer above both refer to this very object, so the console has to stay at
  // its address for as long as the protocol is in use.
  mInstance.Owner = this;
}

TextConsole* TextConsole::FromProtocol(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol) {
  // The cast relies on the protocol being at the start of Instance, and on the pointer being one
  // that a TextConsole handed out; a copy of the protocol structure made elsewhere would have no
  // Owner behind it.
  return protocol == nullptr ? nullptr : reinterpret_cast<Instance*>(protocol)->Owner;
}

// ---- Observation ------------------------------------------------------------

uint32_t TextConsole::Columns() const {
  // Read from the mode record each time, so the size follows a SetMode at once; the grid must be
  // resized in the same step or the indices no longer fit it.
  return mModes.empty() || mMode.Mode < 0 ? 0 : mModes[static_cast<size_t>(mMode.Mode)].columns;
}

uint32_t TextConsole::Rows() const {
  return mModes.empty() || mMode.Mode < 0 ? 0 : mModes[static_cast<size_t>(mMode.Mode)].rows;
}

char16_t TextConsole::CharAt(uint32_t column, uint32_t row) const {
  if (column >= Columns() || row >= Rows()) {
    throw std::out_of_range("TextConsole::CharAt outside the grid");
  }
  // Cells are stored row after row: in an 80-column mode, column 3 of row 2 is cell 2 * 80 + 3 =
  // 163.
  return mGrid[size_t{row} * Columns() + column].ch;
}

int32_t TextConsole::AttrAt(uint32_t column, uint32_t row) const {
  if (column >= Columns() || row >= Rows()) {
    throw std::out_of_range("TextConsole::AttrAt outside the grid");
  }
  return mGrid[size_t{row} * Columns() + column].attr;
}

std::u16string TextConsole::RowText(uint32_t row) const {
  if (row >= Rows()) {
    throw std::out_of_range("TextConsole::RowText outside the grid");
  }
  // Trailing blanks are kept, so the result is as long as the row is wide.
  std::u16string text;
  for (uint32_t column = 0; column < Columns(); ++column) {
    text.push_back(mGrid[size_t{row} * Columns() + column].ch);
  }
  return text;
}

std::vector<TextConsole::Call> TextConsole::CallsTo(const std::string& member) const {
  std::vector<Call> calls;
  for (const Call& call : mLog) {
    if (call.member == member) {
      calls.push_back(call);
    }
  }
  return calls;
}

int64_t TextConsole::GridOriginX() const {
  if (mTarget == nullptr) {
    return 0;
  }
  // Centres the grid on the screen. The signed 64-bit arithmetic matters when the grid is wider
  // than the screen: the origin is then negative and DrawCell clips what sticks out.
  return (int64_t{mTarget->Width()} - int64_t{Columns()} * kCellWidth) / 2;
}

int64_t TextConsole::GridOriginY() const {
  if (mTarget == nullptr) {
    return 0;
  }
  return (int64_t{mTarget->Height()} - int64_t{Rows()} * kCellHeight) / 2;
}

// ---- Protocol members ---------------------------------------------------------

EFI_STATUS EFIAPI TextConsole::ResetThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                          BOOLEAN ExtendedVerification) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TextConsole* self = FromProtocol(This);
  // Logged before the work starts, so a call that fails or is faulted still appears in the log,
  // with its status.
  Call& call = self->BeginCall("Reset", {ExtendedVerification});
  return self->Finish(call, self->Reset());
}

EFI_STATUS EFIAPI TextConsole::OutputStringThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                 CHAR16* String) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TextConsole* self = FromProtocol(This);
  // A null string is logged as empty text because a u16string cannot be built from a null pointer;
  // the member still receives the null and rejects it.
  Call& call = self->BeginCall("OutputString", {}, String == nullptr ? u"" : String);
  return self->Finish(call, self->OutputString(String));
}

EFI_STATUS EFIAPI TextConsole::TestStringThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                               CHAR16* String) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TextConsole* self = FromProtocol(This);
  Call& call = self->BeginCall("TestString", {}, String == nullptr ? u"" : String);
  if (auto fault = self->mFirmware.Fault("TestString")) {
    return self->Finish(call, *fault);
  }
  // Every non-null string passes; its characters are not checked against the font.
  return self->Finish(call, String == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS);
}

EFI_STATUS EFIAPI TextConsole::QueryModeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                              UINTN ModeNumber, UINTN* Columns, UINTN* Rows) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TextConsole* self = FromProtocol(This);
  Call& call = self->BeginCall("QueryMode", {ModeNumber});
  return self->Finish(call, self->QueryMode(ModeNumber, Columns, Rows));
}

EFI_STATUS EFIAPI TextConsole::SetModeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                            UINTN ModeNumber) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TextConsole* self = FromProtocol(This);
  Call& call = self->BeginCall("SetMode", {ModeNumber});
  return self->Finish(call, self->SetMode(ModeNumber));
}

EFI_STATUS EFIAPI TextConsole::SetAttributeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                 UINTN Attribute) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TextConsole* self = FromProtocol(This);
  Call& call = self->BeginCall("SetAttribute", {Attribute});
  return self->Finish(call, self->SetAttribute(Attribute));
}

EFI_STATUS EFIAPI TextConsole::ClearScreenThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TextConsole* self = FromProtocol(This);
  Call& call = self->BeginCall("ClearScreen", {});
  return self->Finish(call, self->ClearScreen());
}

EFI_STATUS EFIAPI TextConsole::SetCursorPositionThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                      UINTN Column, UINTN Row) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TextConsole* self = FromProtocol(This);
  Call& call = self->BeginCall("SetCursorPosition", {Column, Row});
  return self->Finish(call, self->SetCursorPosition(Column, Row));
}

EFI_STATUS EFIAPI TextConsole::EnableCursorThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                 BOOLEAN Visible) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TextConsole* self = FromProtocol(This);
  Call& call = self->BeginCall("EnableCursor", {Visible});
  return self->Finish(call, self->EnableCursor(Visible));
}

TextConsole::Call& TextConsole::BeginCall(std::string member, std::vector<uint64_t> args,
                                          std::u16string text) {
  // Captures the attribute and cursor as they were before the call. The returned reference points
  // into the log, so no second call may be logged until Finish has stored the status.
  mLog.push_back(Call{std::move(member), std::move(args), std::move(text), mMode.Attribute,
                      mMode.CursorColumn, mMode.CursorRow, EFI_SUCCESS});
  return mLog.back();
}

EFI_STATUS TextConsole::Finish(Call& call, EFI_STATUS status) {
  call.status = status;
  return status;
}

EFI_STATUS TextConsole::Reset() {
  if (auto fault = mFirmware.Fault("Reset")) {
    return *fault;
  }
  // Set before clearing, so that the blank cells and the screen fill take the default colours.
  // ClearScreen is called as a member, not through its thunk: the log shows one Reset, yet a fault
  // set for ClearScreen can still fail it, with the attribute already changed. The text mode stays
  // as it is.
  mMode.Attribute = kDefaultAttribute;
  return ClearScreen();
}

EFI_STATUS TextConsole::OutputString(const char16_t* text) {
  if (auto fault = mFirmware.Fault("OutputString")) {
    return *fault;
  }
  if (text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // PutChar indexes the grid without a check of its own, so an empty grid has to be turned away
  // here.
  if (Columns() == 0 || Rows() == 0) {
    return EFI_UNSUPPORTED;
  }
  // The mode record is the caller's to read only; a cursor moved outside the
  // grid through it must not make the grid write out of bounds.
  if (mMode.CursorColumn < 0 || mMode.CursorRow < 0 ||
      mMode.CursorColumn >= static_cast<int32_t>(Columns()) ||
      mMode.CursorRow >= static_cast<int32_t>(Rows())) {
    return EFI_DEVICE_ERROR;
  }
  for (; *text != u'\0'; ++text) {
    switch (*text) {
      case u'\b':
        // Backspace only moves the cursor: it erases nothing and stops at column 0 without going
        // back to the previous row.
        if (mMode.CursorColumn > 0) {
          --mMode.CursorColumn;
        }
        break;
      case u'\n':
        // A line feed keeps the column, so "A\nB" from column 0 puts B in column 1 of the next
        // row; returning to the left edge takes a carriage return as well.
        NewLine();
        break;
      case u'\r':
        mMode.CursorColumn = 0;
        break;
      default:
        PutChar(*text);
        break;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::QueryMode(UINTN modeNumber, UINTN* columns, UINTN* rows) {
  if (auto fault = mFirmware.Fault("QueryMode")) {
    return *fault;
  }
  // The mode is judged before the pointers, so a bad mode number with null outputs gives
  // EFI_UNSUPPORTED.
  if (modeNumber >= mModes.size() || mModes[modeNumber].queryFails) {
    return EFI_UNSUPPORTED;
  }
  if (columns == nullptr || rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *columns = mModes[modeNumber].columns;
  *rows = mModes[modeNumber].rows;
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::SetMode(UINTN modeNumber) {
  if (auto fault = mFirmware.Fault("SetMode")) {
    return *fault;
  }
  // Compared at full UINTN width before the cast below, so a huge number cannot wrap into a valid
  // mode. A refused mode leaves the grid, cursor and screen alone.
  if (modeNumber >= mModes.size() || mModes[modeNumber].setFails) {
    return EFI_UNSUPPORTED;
  }
  mMode.Mode = static_cast<int32_t>(modeNumber);
  ResizeGrid();
  // A graphics console blanks the whole screen on a mode change.
  ClearFrameBuffer(EFI_BLACK);
  // Paints the blank cells in the current attribute's background, so only the margin around the
  // grid stays black.
  DrawAll();
  mMode.CursorColumn = 0;
  mMode.CursorRow = 0;
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::SetAttribute(UINTN attribute) {
  if (auto fault = mFirmware.Fault("SetAttribute")) {
    return *fault;
  }
  // Bits above the mask are refused rather than dropped: 0x80 gives EFI_UNSUPPORTED and the old
  // attribute stays. Text already in the grid keeps its own colours, as each cell stores its
  // attribute.
  if ((attribute & ~kAttributeMask) != 0) {
    return EFI_UNSUPPORTED;
  }
  mMode.Attribute = static_cast<int32_t>(attribute);
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::ClearScreen() {
  if (auto fault = mFirmware.Fault("ClearScreen")) {
    return *fault;
  }
  ResizeGrid();
  // Fills the whole screen, margins included, with the current background, unlike SetMode, which
  // leaves the margins black.
  ClearFrameBuffer(mMode.Attribute);
  mMode.CursorColumn = 0;
  mMode.CursorRow = 0;
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::SetCursorPosition(UINTN column, UINTN row) {
  if (auto fault = mFirmware.Fault("SetCursorPosition")) {
    return *fault;
  }
  // Both are zero-based, so 80x25 allows up to column 79 and row 24. With an empty grid every
  // position is refused.
  if (column >= Columns() || row >= Rows()) {
    return EFI_UNSUPPORTED;
  }
  mMode.CursorColumn = static_cast<int32_t>(column);
  mMode.CursorRow = static_cast<int32_t>(row);
  return EFI_SUCCESS;
}

EFI_STATUS TextConsole::EnableCursor(BOOLEAN visible) {
  if (auto fault = mFirmware.Fault("EnableCursor")) {
    return *fault;
  }
  // Only the flag changes; no cursor is drawn on the screen.
  mMode.CursorVisible = visible != 0 ? TRUE : FALSE;
  return EFI_SUCCESS;
}

// ---- Grid ---------------------------------------------------------------------

void TextConsole::ResizeGrid() {
  // Discards all text, even when the size stays the same, which is what lets ClearScreen use it to
  // blank the grid.
  mGrid.assign(size_t{Columns()} * Rows(), Cell{u' ', mMode.Attribute});
}

void TextConsole::PutChar(char16_t ch) {
  const auto column = static_cast<uint32_t>(mMode.CursorColumn);
  const auto row = static_cast<uint32_t>(mMode.CursorRow);
  // The cell is stored first because DrawCell reads its character and colours back from the grid.
  mGrid[size_t{row} * Columns() + column] = Cell{ch, mMode.Attribute};
  DrawCell(column, row);
  // Like UEFI's consoles: filling the last column moves the cursor on at once,
  // so filling the last cell of the screen scrolls.
  if (++mMode.CursorColumn >= static_cast<int32_t>(Columns())) {
    // The column is reset before NewLine, which leaves it alone. In 80x25, writing at column 79 of
    // row 24 brings the column to 80, so it returns to 0 and the grid scrolls, with the cursor
    // still on row 24.
    mMode.CursorColumn = 0;
    NewLine();
  }
}

void TextConsole::NewLine() {
  if (mMode.CursorRow + 1 < static_cast<int32_t>(Rows())) {
    ++mMode.CursorRow;
  } else {
    ScrollUp();
  }
}

void TextConsole::ScrollUp() {
  const size_t columns = Columns();
  // Dropping the first row and adding one at the end keeps the cell count unchanged, so indexing
  // stays valid. The new row takes the current attribute, not that of the row above it.
  mGrid.erase(mGrid.begin(), mGrid.begin() + static_cast<ptrdiff_t>(columns));
  mGrid.insert(mGrid.end(), columns, Cell{u' ', mMode.Attribute});
  ++mScrollCount;
  // Every cell has moved up, so the whole grid is repainted from its stored contents; no pixels
  // are copied.
  DrawAll();
}

void TextConsole::ClearFrameBuffer(int32_t attribute) {
  if (mTarget == nullptr) {
    return;
  }
  const Rgb background = Background(attribute);
  mTarget->FillRgb(background.r, background.g, background.b);
}

// Pixel loops over the simulator's own buffers, with bounds worked out
// above them: left out of ASan's checks, which would double their cost.
__attribute__((no_sanitize("address"))) void TextConsole::DrawCell(uint32_t column,
                                                                    uint32_t row) {
  if (mTarget == nullptr) {
    return;
  }
  const int64_t left = GridOriginX() + int64_t{column} * kCellWidth;
  const int64_t top = GridOriginY() + int64_t{row} * kCellHeight;
  // Clipped to the screen: the grid may be wider or taller than it.
  const int64_t screenWidth = mTarget->Width();
  const int64_t screenHeight = mTarget->Height();
  auto clip = [](int64_t value, int64_t limit) {
    return static_cast<uint32_t>(value < 0 ? 0 : value > limit ? limit : value);
  };
  // These bounds are relative to the cell. With top = -5 the first five pixel rows are skipped; a
  // cell whose top is 3 rows above the bottom edge ends at row 3, if it is taller than that.
  const uint32_t firstY = clip(-top, kCellHeight);
  const uint32_t endY = clip(screenHeight - top, kCellHeight);
  const uint32_t firstX = clip(-left, kCellWidth);
  const uint32_t endX = clip(screenWidth - left, kCellWidth);
  if (firstY >= endY || firstX >= endX) {
    return;  // wholly off the screen
  }
  const Cell& cell = mGrid[size_t{row} * Columns() + column];
  const ConsoleFont::Cell& glyph = ConsoleFont::Shared().Glyph(cell.ch);
  const Rgb fg = Foreground(cell.attr);
  const Rgb bg = Background(cell.attr);
  // A row of the cell at a time, blended into BLT pixels (Reserved unused).
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL line[kCellWidth];
  for (uint32_t y = firstY; y < endY; ++y) {
    const uint8_t* coverageRow = glyph.data() + size_t{y} * kCellWidth;
    for (uint32_t x = firstX; x < endX; ++x) {
      const uint8_t coverage = coverageRow[x];
      // No ink and full ink blend to the plain colours; most pixels are either.
      if (coverage == 0) {
        line[x] = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{bg.b, bg.g, bg.r, 0};
      } else if (coverage == 255) {
        line[x] = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{fg.b, fg.g, fg.r, 0};
      } else {
        line[x] = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{Blend(bg.b, fg.b, coverage),
                                                Blend(bg.g, fg.g, coverage),
                                                Blend(bg.r, fg.r, coverage), 0};
      }
    }
    // Clipping has made left + firstX and top + y non-negative, so the casts lose nothing. Only
    // the span from firstX to endX of line was filled, hence the offset and the count.
    mTarget->PutRgbRow(static_cast<uint32_t>(left + firstX), static_cast<uint32_t>(top + y),
                       line + firstX, endX - firstX);
  }
}

void TextConsole::DrawAll() {
  const uint32_t rows = Rows();
  const uint32_t columns = Columns();
  for (uint32_t row = 0; row < rows; ++row) {
    for (uint32_t column = 0; column < columns; ++column) {
      DrawCell(column, row);
    }
  }
}

}  // namespace splash::sim
