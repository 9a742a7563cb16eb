// The screenshot handshake with the runner: announce "SHOT <token> <name>" on
// the report channel, then poll CMOS byte 0x7F until the runner writes the
// token there through QEMU's monitor (nothing in OVMF uses the top of the
// standard CMOS bank).
#include "Harness.h"

#define SHOT_ACK_REGISTER 0x7F

BOOLEAN WaitForShot(UINT8 Token, const char *Name, UINT64 WaitSeconds) {
  CmosWrite(SHOT_ACK_REGISTER, 0);
  Report("SHOT %u %s", (UINT64)Token, Name);
  for (UINT64 Waited = 0; Waited < WaitSeconds * 50; Waited++) {
    gBS->Stall(20000);
    if (CmosRead(SHOT_ACK_REGISTER) == Token) {
      Report("SHOT %u taken", (UINT64)Token);
      return TRUE;
    }
  }
  Report("SHOT %u timeout", (UINT64)Token);
  return FALSE;
}
