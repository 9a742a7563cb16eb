// CMOS RAM behind the index port 0x70 and the data port 0x71. Indexes stay
// below 0x80 so that the NMI mask bit is never set.
#include "../platform/PortIo.h"
#include "Harness.h"

UINT8 CmosRead(UINT8 Index) {
  IoWrite8(0x70, (UINT8)(Index & 0x7F));
  return IoRead8(0x71);
}

VOID CmosWrite(UINT8 Index, UINT8 Value) {
  IoWrite8(0x70, (UINT8)(Index & 0x7F));
  IoWrite8(0x71, Value);
}
