// The host build's port-I/O hook, exported by the driver's shared object under
// the name gSplashHostPortIo and filled in by the simulator.
#pragma once

#include "../uefi/UefiBase.h"

struct SPLASH_HOST_PORT_IO {
  VOID *Context;
  UINT8 (*Read8)(VOID *Context, UINT16 Port);
  VOID (*Write8)(VOID *Context, UINT16 Port, UINT8 Value);
};
