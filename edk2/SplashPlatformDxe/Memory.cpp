// Pool and string helpers of the platform module and the harness.
#include "SplashPlatform.h"

VOID *AllocateZeroPool(UINTN Size) {
  VOID *Buffer = NULL;
  if (gBS->AllocatePool(EfiBootServicesData, Size, &Buffer) != EFI_SUCCESS) {
    return NULL;
  }
  __builtin_memset(Buffer, 0, Size);
  return Buffer;
}

VOID *AllocateUncleared(UINTN Size) {
  VOID *Buffer = NULL;
  if (gBS->AllocatePool(EfiBootServicesData, Size, &Buffer) != EFI_SUCCESS) {
    return NULL;
  }
  return Buffer;
}

VOID FreePool(VOID *Buffer) {
  if (Buffer != NULL) {
    gBS->FreePool(Buffer);
  }
}

VOID CopyMem(VOID *Destination, const VOID *Source, UINTN Size) {
  __builtin_memcpy(Destination, Source, Size);
}

UINTN AsciiLength(const char *String) {
  UINTN Length = 0;
  while (String[Length] != '\0') {
    Length++;
  }
  return Length;
}

BOOLEAN AsciiEqual(const char *A, const char *B) {
  while (*A != '\0' && *A == *B) {
    A++;
    B++;
  }
  // Equal only if both strings ended together; "ab" and "abc" stop at NUL against 'c'.
  return *A == *B;
}

BOOLEAN AsciiStartsWith(const char *String, const char *Prefix) {
  while (*Prefix != '\0') {
    if (*String++ != *Prefix++) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN ParseNumber(const char *Text, UINT64 *Value) {
  UINT64 Result = 0;
  UINT32 Base = 10;
  if (Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Base = 16;
    Text += 2;
  }
  // Also catches a bare "0x", whose prefix has just been skipped.
  if (*Text == '\0') {
    return FALSE;
  }
  for (; *Text != '\0'; Text++) {
    UINT32 Digit;
    if (*Text >= '0' && *Text <= '9') {
      Digit = (UINT32)(*Text - '0');
    } else if (Base == 16 && *Text >= 'a' && *Text <= 'f') {
      Digit = (UINT32)(*Text - 'a' + 10);
    } else if (Base == 16 && *Text >= 'A' && *Text <= 'F') {
      Digit = (UINT32)(*Text - 'A' + 10);
    } else {
      return FALSE;
    }
    // Refuse values that do not fit rather than wrapping them.
    if (Result > (~0ULL - Digit) / Base) {
      return FALSE;
    }
    // Cannot wrap after the test above: 18446744073709551616 is refused at its last digit, because
    // 1844674407370955161 exceeds the 1844674407370955160 allowed before a 6.
    Result = Result * Base + Digit;
  }
  *Value = Result;
  return TRUE;
}

VOID AsciiToUcs2(const char *Source, CHAR16 *Destination, UINTN Capacity) {
  UINTN Index = 0;
  while (Index + 1 < Capacity && Source[Index] != '\0') {
    // The UINT8 cast prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    Destination[Index] = (CHAR16)(UINT8)Source[Index];
    Index++;
  }
  // Written unconditionally, so Capacity must be at least 1.
  Destination[Index] = 0;
}
