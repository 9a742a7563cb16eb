// A simulated Simple Text Output Protocol: mode table (modes may refuse
// QueryMode or SetMode), attribute, cursor, a character grid that wraps and
// scrolls as UEFI text output does, and a log of every call. With a render
// target it draws its grid into the frame buffer in 8 x 19 cells, centred on
// the screen, redrawing only the cells it changes (a scroll redraws the grid).
// It writes only the colour bytes of each pixel, never byte 3, and does not
// draw the cursor. Each member first asks Firmware::Fault under its own name
// ("OutputString", "QueryMode", "SetMode", "SetAttribute", "ClearScreen",
// "SetCursorPosition", "EnableCursor", "Reset", "TestString").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/Uefi.h"

namespace splash::sim {

class Firmware;
class GopDevice;

class TextConsole {
 public:
  static constexpr uint32_t kCellWidth = 8;
  static constexpr uint32_t kCellHeight = 19;

  struct Mode {
    uint32_t columns;
    uint32_t rows;
    bool queryFails = false;  // QueryMode answers EFI_UNSUPPORTED
    bool setFails = false;    // SetMode answers EFI_UNSUPPORTED
  };

  // One protocol call. args holds the numeric arguments in order; text the
  // string of OutputString/TestString; attribute, column and row are the
  // console's state when the call arrived; status what it returned.
  struct Call {
    std::string member;
    std::vector<uint64_t> args;
    std::u16string text;
    int32_t attribute;
    int32_t column;
    int32_t row;
    EFI_STATUS status;
  };

  // currentMode must index modes (a mode flagged setFails may still be the
  // starting one). renderTarget may be null: then nothing is drawn.
  TextConsole(Firmware& firmware, std::vector<Mode> modes, int32_t currentMode,
              GopDevice* renderTarget);
  TextConsole(const TextConsole&) = delete;
  TextConsole& operator=(const TextConsole&) = delete;

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* Protocol() { return &mInstance.Protocol; }
  static TextConsole* FromProtocol(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol);

  const std::vector<Call>& Log() const { return mLog; }
  void ClearLog() { mLog.clear(); }
  // Calls of one member in the log.
  std::vector<Call> CallsTo(const std::string& member) const;

  uint32_t Columns() const;
  uint32_t Rows() const;
  // Character and attribute of a grid cell; out-of-range cells throw.
  char16_t CharAt(uint32_t column, uint32_t row) const;
  int32_t AttrAt(uint32_t column, uint32_t row) const;
  // A row of the grid as text (trailing spaces kept).
  std::u16string RowText(uint32_t row) const;

  // The current mode number (named so as not to hide the Mode struct).
  int32_t CurrentMode() const { return mMode.Mode; }
  int32_t Attribute() const { return mMode.Attribute; }
  bool CursorVisible() const { return mMode.CursorVisible != 0; }
  int32_t CursorColumn() const { return mMode.CursorColumn; }
  int32_t CursorRow() const { return mMode.CursorRow; }
  int ScrollCount() const { return mScrollCount; }

  // Pixel position of the grid's top-left cell on the render target (may be
  // negative when the grid is larger than the screen).
  int64_t GridOriginX() const;
  int64_t GridOriginY() const;

 private:
  struct Instance {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;  // first: the protocol pointer is the instance
    TextConsole* Owner;
  };
  struct Cell {
    char16_t ch = u' ';
    int32_t attr = 0;
  };

  static EFI_STATUS EFIAPI ResetThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                      BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI OutputStringThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                             CHAR16* String);
  static EFI_STATUS EFIAPI TestStringThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                           CHAR16* String);
  static EFI_STATUS EFIAPI QueryModeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                          UINTN ModeNumber, UINTN* Columns, UINTN* Rows);
  static EFI_STATUS EFIAPI SetModeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                        UINTN ModeNumber);
  static EFI_STATUS EFIAPI SetAttributeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                             UINTN Attribute);
  static EFI_STATUS EFIAPI ClearScreenThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This);
  static EFI_STATUS EFIAPI SetCursorPositionThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                  UINTN Column, UINTN Row);
  static EFI_STATUS EFIAPI EnableCursorThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                             BOOLEAN Visible);

  EFI_STATUS Reset();
  EFI_STATUS OutputString(const char16_t* text);
  EFI_STATUS QueryMode(UINTN modeNumber, UINTN* columns, UINTN* rows);
  EFI_STATUS SetMode(UINTN modeNumber);
  EFI_STATUS SetAttribute(UINTN attribute);
  EFI_STATUS ClearScreen();
  EFI_STATUS SetCursorPosition(UINTN column, UINTN row);
  EFI_STATUS EnableCursor(BOOLEAN visible);

  Call& BeginCall(std::string member, std::vector<uint64_t> args, std::u16string text = {});
  EFI_STATUS Finish(Call& call, EFI_STATUS status);

  void ResizeGrid();
  void PutChar(char16_t ch);
  void NewLine();
  void ScrollUp();
  void ClearFrameBuffer(int32_t attribute);
  void DrawCell(uint32_t column, uint32_t row);
  void DrawAll();

  Firmware& mFirmware;
  std::vector<Mode> mModes;
  GopDevice* mTarget;
  std::vector<Cell> mGrid;
  SIMPLE_TEXT_OUTPUT_MODE mMode{};
  std::vector<Call> mLog;
  int mScrollCount = 0;
  Instance mInstance{};
};

}  // namespace splash::sim
