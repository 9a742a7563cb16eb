// Logs every text-console call made while the log runs: the text console's
// font differs between OVMF and the simulator, so text-console scenarios are
// checked through these calls rather than through pixels.
#include "Harness.h"

// Wraps the firmware's text console so that the calls going through its protocol table are
// reported and still carried out. Starting the log saves a copy of the table and puts the wrappers
// below into the live one. Each wrapper forwards its arguments to the saved member, reports them
// with the resulting status and hands that status back unchanged, so the caller sees the
// firmware's own behaviour. Stopping puts the saved members back.
static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mFirmwareConOut;
// TRUE while the wrappers are installed, which is also when mFirmwareConOut holds the members to
// restore.
static BOOLEAN mLogging;

static EFI_STATUS EFIAPI LogOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  // Position and attribute are read before the call, since printing moves the cursor: the log must
  // tell where the text began.
  INT32 Column = This->Mode->CursorColumn;
  INT32 Row = This->Mode->CursorRow;
  INT32 Attribute = This->Mode->Attribute;
  EFI_STATUS Status = mFirmwareConOut.OutputString(This, String);
  Report("CON OutputString col=%u row=%u attr=0x%x \"%S\" = %r", (UINT64)Column, (UINT64)Row,
         (UINT64)Attribute, String, Status);
  return Status;
}

static EFI_STATUS EFIAPI LogQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber,
                                      UINTN *Columns, UINTN *Rows) {
  EFI_STATUS Status = mFirmwareConOut.QueryMode(This, ModeNumber, Columns, Rows);
  // The sizes are printed only when the call succeeded and both pointers are set; otherwise they
  // could be unwritten or NULL.
  if (EFI_ERROR(Status) || Columns == NULL || Rows == NULL) {
    Report("CON QueryMode %x = %r", (UINT64)ModeNumber, Status);
  } else {
    Report("CON QueryMode %x = %r %ux%u", (UINT64)ModeNumber, Status, (UINT64)*Columns,
           (UINT64)*Rows);
  }
  return Status;
}

static EFI_STATUS EFIAPI LogSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  EFI_STATUS Status = mFirmwareConOut.SetMode(This, ModeNumber);
  Report("CON SetMode %x = %r", (UINT64)ModeNumber, Status);
  return Status;
}

static EFI_STATUS EFIAPI LogSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                         UINTN Attribute) {
  EFI_STATUS Status = mFirmwareConOut.SetAttribute(This, Attribute);
  Report("CON SetAttribute 0x%x = %r", (UINT64)Attribute, Status);
  return Status;
}

static EFI_STATUS EFIAPI LogClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  EFI_STATUS Status = mFirmwareConOut.ClearScreen(This);
  Report("CON ClearScreen = %r", Status);
  return Status;
}

static EFI_STATUS EFIAPI LogSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                              UINTN Column, UINTN Row) {
  EFI_STATUS Status = mFirmwareConOut.SetCursorPosition(This, Column, Row);
  Report("CON SetCursorPosition %u %u = %r", (UINT64)Column, (UINT64)Row, Status);
  return Status;
}

static EFI_STATUS EFIAPI LogEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                         BOOLEAN Visible) {
  EFI_STATUS Status = mFirmwareConOut.EnableCursor(This, Visible);
  Report("CON EnableCursor %u = %r", (UINT64)Visible, Status);
  return Status;
}

static EFI_STATUS EFIAPI LogReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                  BOOLEAN ExtendedVerification) {
  EFI_STATUS Status = mFirmwareConOut.Reset(This, ExtendedVerification);
  Report("CON Reset = %r", Status);
  return Status;
}

VOID StartConsoleLog(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  // A second start must not copy the table again: it would save the wrappers as the firmware's
  // members, and each wrapper would then call itself without end.
  if (mLogging || ConOut == NULL) {
    return;
  }
  // The members are replaced in place: the driver reaches the console through
  // the same system-table pointer.
  mFirmwareConOut = *ConOut;
  ConOut->Reset = LogReset;
  ConOut->OutputString = LogOutputString;
  ConOut->QueryMode = LogQueryMode;
  ConOut->SetMode = LogSetMode;
  ConOut->SetAttribute = LogSetAttribute;
  ConOut->ClearScreen = LogClearScreen;
  ConOut->SetCursorPosition = LogSetCursorPosition;
  ConOut->EnableCursor = LogEnableCursor;
  mLogging = TRUE;
}

VOID StopConsoleLog(VOID) {
  // Starts are not counted, so one stop ends the log however often it was started. Without a start
  // the saved members are still zero and must not be copied back.
  if (!mLogging) {
    return;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  // Only the replaced members are written back, into the table gST->ConOut points to now, so it
  // must be the one patched at the start.
  ConOut->Reset = mFirmwareConOut.Reset;
  ConOut->OutputString = mFirmwareConOut.OutputString;
  ConOut->QueryMode = mFirmwareConOut.QueryMode;
  ConOut->SetMode = mFirmwareConOut.SetMode;
  ConOut->SetAttribute = mFirmwareConOut.SetAttribute;
  ConOut->ClearScreen = mFirmwareConOut.ClearScreen;
  ConOut->SetCursorPosition = mFirmwareConOut.SetCursorPosition;
  ConOut->EnableCursor = mFirmwareConOut.EnableCursor;
  mLogging = FALSE;
}
