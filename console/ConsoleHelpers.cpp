// Console helpers: the way back to an 80 x 25 text console, and the search for
// the graphics output that carries the console.
#include "../core/SplashDxe.h"

// Returns the text console to 80 x 25 and picks a graphics output by asking the firmware what it
// offers. Both routines walk a firmware list and stop at the first entry that fits. They keep no
// state of their own but call through gSystemTable and gBootServices, which must be set first.
#define TEXT_MODE_COLUMNS 80
#define TEXT_MODE_ROWS 25

VOID SetTextMode80x25(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gSystemTable->ConOut;
  EFI_STATUS Status;
  UINTN Columns;
  UINTN Rows;

  for (INT32 ModeNumber = 0; ModeNumber < ConOut->Mode->MaxMode; ModeNumber++) {
    Columns = 0;
    Rows = 0;
    Status = ConOut->QueryMode(ConOut, static_cast<UINTN>(ModeNumber), &Columns, &Rows);
    // A number below MaxMode can still be an unsupported mode, so a failed query skips it instead
    // of ending the search.
    if (EFI_ERROR(Status)) {
      continue;
    }
    if (Columns == TEXT_MODE_COLUMNS && Rows == TEXT_MODE_ROWS) {
      // Only the first 80 x 25 mode is tried, even if setting it fails.
      Status = ConOut->SetMode(ConOut, static_cast<UINTN>(ModeNumber));
      if (!EFI_ERROR(Status)) {
        ConOut->EnableCursor(ConOut, FALSE);
      }
      return;
    }
  }
}

EFI_STATUS FindConsoleGop(EFI_GRAPHICS_OUTPUT_PROTOCOL **Gop) {
  EFI_STATUS Status;
  UINTN HandleCount;
  EFI_HANDLE *HandleBuffer;

  *Gop = nullptr;

  HandleCount = 0;
  HandleBuffer = nullptr;
  Status = gBootServices->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid,
                                             nullptr, &HandleCount, &HandleBuffer);
  if (EFI_ERROR(Status) || HandleCount == 0 || HandleBuffer == nullptr) {
    return EFI_NOT_FOUND;
  }

  for (UINTN Index = 0; Index < HandleCount; Index++) {
    // TEST_PROTOCOL only asks whether the handle carries the protocol. It hands back no interface
    // and opens nothing, hence the null pointer and no CloseProtocol later.
    Status = gBootServices->OpenProtocol(HandleBuffer[Index], &gEfiSimpleTextOutProtocolGuid,
                                         nullptr, mImageHandle, nullptr,
                                         EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
    if (EFI_ERROR(Status)) {
      continue;
    }
    Status = gBootServices->OpenProtocol(HandleBuffer[Index], &gEfiDevicePathProtocolGuid,
                                         nullptr, mImageHandle, nullptr,
                                         EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
    if (EFI_ERROR(Status)) {
      continue;
    }
    Status = gBootServices->HandleProtocol(HandleBuffer[Index], &gEfiGraphicsOutputProtocolGuid,
                                           reinterpret_cast<VOID **>(Gop));
    if (!EFI_ERROR(Status) && *Gop != nullptr) {
      break;
    }
    *Gop = nullptr;
  }

  // Only the handle array is freed; the interface in *Gop is not part of it.
  gBootServices->FreePool(HandleBuffer);
  return *Gop != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}
