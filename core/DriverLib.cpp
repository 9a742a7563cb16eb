// Memory and string helpers. The firmware build has no C library.
#include "SplashDxe.h"

VOID ZeroMem(VOID *Buffer, UINTN Size) {
  volatile UINT8 *To = static_cast<UINT8 *>(Buffer);
  while (Size-- != 0) {
    *To++ = 0;
  }
}

VOID CopyMem(VOID *Destination, const VOID *Source, UINTN Size) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  while (Size-- != 0) {
    *To++ = *From++;
  }
}

UINTN StrLen(const CHAR16 *String) {
  UINTN Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  return Length;
}

// Boot-services pool, cleared. NULL when the pool is exhausted.
VOID *AllocateZeroPool(UINTN Size) {
  VOID *Buffer = nullptr;
  EFI_STATUS Status = gBootServices->AllocatePool(EfiBootServicesData, Size, &Buffer);
  if (EFI_ERROR(Status) || Buffer == nullptr) {
    return nullptr;
  }
  ZeroMem(Buffer, Size);
  return Buffer;
}
