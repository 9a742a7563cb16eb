// The driver's only direct hardware access: byte-wide x86 I/O ports (CMOS).
// Firmware build: in/out instructions. Host build: routed to the simulator.
#pragma once

#include "../uefi/UefiBase.h"

UINT8 IoRead8(UINT16 Port);
VOID IoWrite8(UINT16 Port, UINT8 Value);
