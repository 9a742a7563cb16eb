// Records behind EFI_HANDLE and EFI_EVENT, shared by the firmware's sources.
#pragma once

#include <utility>
#include <vector>

#include "sim/Firmware.h"

namespace splash::sim {

struct Firmware::Handle {
  struct Interface {
    EFI_GUID protocol;
    void* interface;
    uint64_t installed;  // place in the install order of the whole database
  };
  std::vector<Interface> protocols;  // install order on this handle

  std::vector<Interface>::iterator Find(const EFI_GUID& guid) {
    for (auto it = protocols.begin(); it != protocols.end(); ++it) {
      if (EfiGuidEqual(&it->protocol, &guid)) return it;
    }
    return protocols.end();
  }
};

// A RegisterProtocolNotify registration: its event is signalled on every
// later install of the protocol; LocateHandle ByRegisterNotify hands out the
// protocol's handles one a call, in install order, from the first on.
struct Firmware::ProtocolNotify {
  EFI_GUID protocol;
  EFI_EVENT event;
  uint64_t position = 0;  // install place of the last handle handed out
};

struct Firmware::Event {
  UINT32 type = 0;
  EFI_TPL tpl = 0;
  EFI_EVENT_NOTIFY notify = nullptr;
  void* context = nullptr;
  bool hasGroup = false;
  EFI_GUID group{};
  bool closed = false;
  bool signalled = false;
  bool queued = false;
  uint64_t queueSequence = 0;
};

// Table services without a firmware to serve them are a harness bug.
[[noreturn]] void NoActiveFirmware(const char* service);

inline Firmware& ActiveFirmware(const char* service) {
  Firmware* firmware = Firmware::Active();
  if (firmware == nullptr) NoActiveFirmware(service);
  return *firmware;
}

}  // namespace splash::sim
