// Little-endian fields of packages, GIF payloads and font strips, read byte by
// byte: such fields sit at any alignment.
#pragma once

#include "../uefi/UefiBase.h"

static inline UINT32 ReadUint16(const UINT8 *Bytes) {
  return static_cast<UINT32>(Bytes[0]) | (static_cast<UINT32>(Bytes[1]) << 8);
}

static inline UINT32 ReadUint32(const UINT8 *Bytes) {
  return ReadUint16(Bytes) | (ReadUint16(Bytes + 2) << 16);
}
