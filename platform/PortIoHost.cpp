// Port I/O on the host build: the simulator installs its CMOS behind this
// hook after it maps the driver. Without a hook, reads float high and writes
// go nowhere, as on an empty bus.
#include "PortIo.h"
#include "HostPortIo.h"

extern "C" __attribute__((visibility("default"))) SPLASH_HOST_PORT_IO gSplashHostPortIo = {
    nullptr, nullptr, nullptr};

UINT8 IoRead8(UINT16 Port) {
  if (gSplashHostPortIo.Read8 == nullptr) {
    return 0xFF;
  }
  return gSplashHostPortIo.Read8(gSplashHostPortIo.Context, Port);
}

VOID IoWrite8(UINT16 Port, UINT8 Value) {
  if (gSplashHostPortIo.Write8 != nullptr) {
    gSplashHostPortIo.Write8(gSplashHostPortIo.Context, Port, Value);
  }
}
