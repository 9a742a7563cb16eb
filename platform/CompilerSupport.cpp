// Routines the compiler may call on its own in the freestanding firmware build
// (structure copies, zeroing). The host build takes them from libc.
#include "../uefi/UefiBase.h"

extern "C" {

// String moves, eight bytes a step: the platform copies and clears whole
// bitmaps with these, and under emulation a byte loop costs milliseconds.
void *memcpy(void *Destination, const void *Source, size_t Size) {
  void *To = Destination;
  size_t Words = Size / 8;
  size_t Bytes = Size % 8;
  __asm__ volatile("rep movsq" : "+D"(To), "+S"(Source), "+c"(Words) : : "memory");
  __asm__ volatile("rep movsb" : "+D"(To), "+S"(Source), "+c"(Bytes) : : "memory");
  return Destination;
}

void *memset(void *Buffer, int Value, size_t Size) {
  void *To = Buffer;
  UINT64 Pattern = 0x0101010101010101ULL * static_cast<UINT8>(Value);
  size_t Words = Size / 8;
  size_t Bytes = Size % 8;
  __asm__ volatile("rep stosq" : "+D"(To), "+c"(Words) : "a"(Pattern) : "memory");
  __asm__ volatile("rep stosb" : "+D"(To), "+c"(Bytes) : "a"(Pattern) : "memory");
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
