// Routines the compiler may call on its own in the freestanding firmware build
// (structure copies, zeroing). The host build takes them from libc.
#include "../uefi/UefiBase.h"

extern "C" {

void *memcpy(void *Destination, const void *Source, size_t Size) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  while (Size-- != 0) {
    *To++ = *From++;
  }
  return Destination;
}

void *memset(void *Buffer, int Value, size_t Size) {
  UINT8 *To = static_cast<UINT8 *>(Buffer);
  while (Size-- != 0) {
    *To++ = static_cast<UINT8>(Value);
  }
  return Buffer;
}

void *memmove(void *Destination, const void *Source, size_t Size) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  if (To < From) {
    while (Size-- != 0) {
      *To++ = *From++;
    }
  } else {
    while (Size-- != 0) {
      To[Size] = From[Size];
    }
  }
  return Destination;
}

int memcmp(const void *A, const void *B, size_t Size) {
  const UINT8 *X = static_cast<const UINT8 *>(A);
  const UINT8 *Y = static_cast<const UINT8 *>(B);
  for (size_t Index = 0; Index < Size; Index++) {
    if (X[Index] != Y[Index]) {
      return X[Index] < Y[Index] ? -1 : 1;
    }
  }
  return 0;
}

// The compiler must not turn these loops back into calls to themselves.
} // extern "C"
