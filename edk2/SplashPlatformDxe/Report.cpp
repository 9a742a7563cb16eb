// Report channel: QEMU's isa-debugcon on port 0xE9. OVMF attaches its own
// terminal to every serial port, so the serial ports are not usable here.
#include <stdarg.h>

#include "../../platform/PortIo.h"
#include "../../uefi/StatusNames.h"
#include "SplashPlatform.h"

// Formats report lines and writes them one character at a time to a debug port, with no line
// buffer and no pool memory. Report walks the format string and passes each argument to PutString,
// PutUcs2, PutNumber or PutChar, then ends the line. Arguments are fetched by the type the format
// letter implies, so numbers must be cast to UINT64 by the caller.
#define REPORT_PORT 0xE9

static VOID PutChar(char Character) { IoWrite8(REPORT_PORT, (UINT8)Character); }

static VOID PutString(const char *String) {
  if (String == NULL) {
    String = "(null)";
  }
  while (*String != '\0') {
    PutChar(*String++);
  }
}

// Characters outside printable ASCII are escaped so that a report line stays
// one line whatever a string holds.
static VOID PutUcs2(const CHAR16 *String) {
  if (String == NULL) {
    PutString("(null)");
    return;
  }
  for (UINTN Index = 0; String[Index] != 0 && Index < 512; Index++) {
    CHAR16 Character = String[Index];
    if (Character >= 0x20 && Character < 0x7F && Character != '\\') {
      PutChar((char)Character);
    } else {
      static const char Digits[] = "0123456789abcdef";
      PutString("\\u");
      for (INT32 Shift = 12; Shift >= 0; Shift -= 4) {
        PutChar(Digits[(Character >> Shift) & 0xF]);
      }
    }
  }
}

static VOID PutNumber(UINT64 Value, UINT32 Base) {
  char Digits[24];
  UINTN Count = 0;
  // Digits come out lowest first and are printed in reverse: 26 in base 16 yields 'a', then '1',
  // and prints as 1a. The loop runs at least once so that 0 prints a digit. The largest UINT64
  // needs 20 decimal digits, which fit in 24.
  do {
    Digits[Count++] = "0123456789abcdef"[Value % Base];
    Value /= Base;
  } while (Value != 0);
  while (Count > 0) {
    PutChar(Digits[--Count]);
  }
}

const char *StatusName(EFI_STATUS Status) {
  const char *Name = EfiStatusName(Status);

  if (Name != NULL) {
    return Name;
  }
  return EFI_ERROR(Status) ? "EFI_ERROR(other)" : "EFI_WARNING";
}

VOID Report(const char *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  for (const char *Cursor = Format; *Cursor != '\0'; Cursor++) {
    // A lone % at the end is printed as it is, which keeps Cursor from stepping past the
    // terminator.
    if (*Cursor != '%' || Cursor[1] == '\0') {
      PutChar(*Cursor);
      continue;
    }
    Cursor++;
    switch (*Cursor) {
    case 's':
      PutString(va_arg(Arguments, const char *));
      break;
    case 'S':
      PutUcs2(va_arg(Arguments, const CHAR16 *));
      break;
    case 'u':
      PutNumber(va_arg(Arguments, UINT64), 10);
      break;
    case 'x':
      PutNumber(va_arg(Arguments, UINT64), 16);
      break;
    case 'r':
      PutString(StatusName(va_arg(Arguments, EFI_STATUS)));
      break;
    case 'c':
      PutChar((char)va_arg(Arguments, int));
      break;
    default:
      // Prints an unknown letter without taking an argument; this also turns %% into a single %.
      PutChar(*Cursor);
      break;
    }
  }
  va_end(Arguments);
  PutChar('\n');
}
