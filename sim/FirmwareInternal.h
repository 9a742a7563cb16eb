// Records behind EFI_HANDLE and EFI_EVENT, shared by the firmware's sources.
#pragma once

#include <utility>
#include <vector>

#include "sim/Firmware.h"

namespace splash::sim {

struct Firmware::Handle {
  std::vector<std::pair<EFI_GUID, void*>> protocols;  // install order

  std::vector<std::pair<EFI_GUID, void*>>::iterator Find(const EFI_GUID& guid) {
    for (auto it = protocols.begin(); it != protocols.end(); ++it) {
      if (EfiGuidEqual(&it->first, &guid)) return it;
    }
    return protocols.end();
  }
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
