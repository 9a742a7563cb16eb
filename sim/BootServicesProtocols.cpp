// The protocol database: handles in creation order, each with its protocol
// interfaces in install order; searches by protocol follow the order the
// protocol was installed (EDK II keeps one list per protocol, appended at
// each install).
#include <algorithm>
#include <stdexcept>

#include "sim/Firmware.h"
#include "sim/FirmwareInternal.h"

namespace splash::sim {

// The handle value is the address of its heap record. Holding the record by unique_ptr keeps that
// address fixed while handles_ grows.
EFI_HANDLE Firmware::NewHandle() {
  auto handle = std::make_unique<Handle>();
  Handle* raw = handle.get();
  handles_.push_back(std::move(handle));
  handleIndex_.emplace(raw, raw);
  return raw;
}

// The value is only looked up, not dereferenced, so a stale or made-up handle yields nullptr
// instead of a bad read.
Firmware::Handle* Firmware::FindHandle(EFI_HANDLE handle) const {
  auto found = handleIndex_.find(handle);
  return found == handleIndex_.end() ? nullptr : found->second;
}

bool Firmware::IsHandle(EFI_HANDLE handle) const { return FindHandle(handle) != nullptr; }

// The simulator's own way in: it asks for no fault and throws on misuse, where
// DoInstallProtocolInterface returns a status to the driver.
void Firmware::InstallProtocol(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface) {
  Handle* record = FindHandle(handle);
  if (record == nullptr) throw std::logic_error("InstallProtocol on an unknown handle");
  if (record->Find(protocol) != record->protocols.end()) {
    throw std::logic_error("InstallProtocol: " + GuidToString(protocol) +
                           " is already on this handle");
  }
  AddInterface(*record, protocol, interface);
}

// Shared end of both install paths. The caller must have checked that the protocol is not yet on
// the record. The stamp from installCount_ is what HandlesWith sorts by and what registrations
// compare their position with.
void Firmware::AddInterface(Handle& record, const EFI_GUID& protocol, void* interface) {
  record.protocols.push_back(Handle::Interface{protocol, interface, ++installCount_});
  // Notified last, so that a notify function already finds the new interface.
  NotifyInstalled(protocol);
}

void Firmware::NotifyInstalled(const EFI_GUID& protocol) {
  // Collected first: a notify function may register or close.
  std::vector<EFI_EVENT> events;
  for (const auto& notify : notifies_) {
    if (EfiGuidEqual(&notify->protocol, &protocol)) events.push_back(notify->event);
  }
  for (EFI_EVENT event : events) {
    // Looked up again for each event, because an earlier notify function may have closed this one.
    // An event registered twice for the protocol is signalled twice.
    if (Event* record = FindEvent(event)) Signal(*record);
  }
}

// The registration key is the address of the ProtocolNotify. It is compared with the live entries
// and not followed, so an unknown key gives nullptr.
Firmware::ProtocolNotify* Firmware::FindNotify(const void* registration) const {
  for (const auto& notify : notifies_) {
    if (notify.get() == registration) return notify.get();
  }
  return nullptr;
}

EFI_STATUS Firmware::DoRegisterProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event,
                                              void** registration) {
  if (auto fault = Fault("RegisterProtocolNotify")) return *fault;
  if (protocol == nullptr || event == nullptr || registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (FindEvent(event) == nullptr) {
    RecordError("RegisterProtocolNotify with an unknown or closed event");
    return EFI_INVALID_PARAMETER;
  }
  // Position 0 lies below every stamp, since installCount_ is raised before use. The first search
  // by this registration therefore also finds interfaces that were installed before it was made.
  notifies_.push_back(std::make_unique<ProtocolNotify>(ProtocolNotify{*protocol, event, 0}));
  *registration = notifies_.back().get();
  return EFI_SUCCESS;
}

void Firmware::UninstallProtocol(EFI_HANDLE handle, const EFI_GUID& protocol) {
  Handle* record = FindHandle(handle);
  if (record == nullptr) throw std::logic_error("UninstallProtocol on an unknown handle");
  auto found = record->Find(protocol);
  if (found == record->protocols.end()) {
    throw std::logic_error("UninstallProtocol: " + GuidToString(protocol) + " is not installed");
  }
  record->protocols.erase(found);
}

bool Firmware::HasProtocol(EFI_HANDLE handle, const EFI_GUID& protocol) const {
  Handle* record = FindHandle(handle);
  return record != nullptr && record->Find(protocol) != record->protocols.end();
}

// nullptr can mean an unknown handle, a missing protocol or an interface installed as NULL;
// HasProtocol tells the last case apart.
void* Firmware::GetProtocol(EFI_HANDLE handle, const EFI_GUID& protocol) const {
  Handle* record = FindHandle(handle);
  if (record == nullptr) return nullptr;
  auto found = record->Find(protocol);
  return found == record->protocols.end() ? nullptr : found->interface;
}

std::vector<EFI_HANDLE> Firmware::HandlesWith(const EFI_GUID& protocol) const {
  std::vector<std::pair<uint64_t, EFI_HANDLE>> installs;
  for (const auto& handle : handles_) {
    auto found = handle->Find(protocol);
    if (found != handle->protocols.end()) installs.emplace_back(found->installed, handle.get());
  }
  // Stamps are unique, so the handle half of the pair does not decide the order. If the older
  // handle got the protocol at stamp 5 and the newer one at stamp 3, the newer comes first.
  std::sort(installs.begin(), installs.end());
  std::vector<EFI_HANDLE> list;
  for (const auto& [installed, handle] : installs) list.push_back(handle);
  return list;
}

EFI_STATUS Firmware::DoInstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                                EFI_INTERFACE_TYPE type, void* interface) {
  if (auto fault = Fault("InstallProtocolInterface")) return *fault;
  if (handle == nullptr || protocol == nullptr || type != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  // A null *handle asks for a new one. The parameter checks come before NewHandle, so a refused
  // call leaves no empty handle behind.
  Handle* record = nullptr;
  if (*handle != nullptr) {
    record = FindHandle(*handle);
    if (record == nullptr) return EFI_INVALID_PARAMETER;
    // UEFI allows one instance of a protocol per handle.
    if (record->Find(*protocol) != record->protocols.end()) return EFI_INVALID_PARAMETER;
  } else {
    *handle = NewHandle();
    record = FindHandle(*handle);
  }
  AddInterface(*record, *protocol, interface);
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::DoReinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                  void* oldInterface, void* newInterface) {
  if (auto fault = Fault("ReinstallProtocolInterface")) return *fault;
  Handle* record = FindHandle(handle);
  if (record == nullptr || protocol == nullptr) return EFI_INVALID_PARAMETER;
  auto found = record->Find(*protocol);
  // A missing protocol and a wrong oldInterface give the same status, and neither changes the
  // record.
  if (found == record->protocols.end() || found->interface != oldInterface) return EFI_NOT_FOUND;
  // EDK II takes the interface off the protocol's list and appends it again.
  found->interface = newInterface;
  // The fresh stamp exceeds the position of every registration, so a handle already handed out is
  // found again. With a registration at position 5, moving the stamp from 3 to 8 makes the handle
  // its next result.
  found->installed = ++installCount_;
  NotifyInstalled(*protocol);
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::DoUninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                  void* interface) {
  if (auto fault = Fault("UninstallProtocolInterface")) return *fault;
  Handle* record = FindHandle(handle);
  if (record == nullptr || protocol == nullptr) return EFI_INVALID_PARAMETER;
  auto found = record->Find(*protocol);
  // The pointer must be the one now stored: after a reinstall, uninstalling with the old interface
  // fails and leaves the new one in place.
  if (found == record->protocols.end() || found->interface != interface) return EFI_NOT_FOUND;
  record->protocols.erase(found);
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::DoHandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                      void** interface) {
  if (auto fault = Fault("HandleProtocol")) return *fault;
  Handle* record = FindHandle(handle);
  if (record == nullptr || protocol == nullptr || interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto found = record->Find(*protocol);
  // Only this failure clears *interface; the earlier error returns leave it as the caller set it.
  if (found == record->protocols.end()) {
    *interface = nullptr;
    return EFI_UNSUPPORTED;
  }
  *interface = found->interface;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::DoOpenProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                    void** interface, EFI_HANDLE agent, EFI_HANDLE controller,
                                    UINT32 attributes) {
  if (auto fault = Fault("OpenProtocol")) return *fault;
  if (protocol == nullptr) return EFI_INVALID_PARAMETER;
  // Only TEST_PROTOCOL may go without an interface pointer.
  if (attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL && interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Handle* record = FindHandle(handle);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  // The attributes are compared as one value, not bit by bit. BY_DRIVER with EXCLUSIVE (0x10 |
  // 0x20 = 0x30) is the one combination accepted as known; GET with TEST (2 | 4 = 6) ends in the
  // default case.
  switch (attributes) {
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
      break;
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      // Driver-model opens need an agent record this simulator does not keep.
      if (!IsHandle(agent) || (controller != nullptr && !IsHandle(controller))) {
        return EFI_INVALID_PARAMETER;
      }
      // Valid handles do not make these opens succeed; they only change the status from
      // EFI_INVALID_PARAMETER to this one.
      return EFI_UNSUPPORTED;
    default:
      return EFI_INVALID_PARAMETER;
  }
  auto found = record->Find(*protocol);
  if (found == record->protocols.end()) {
    // A test open leaves *interface alone whether or not the protocol is there, even when the
    // caller passes a pointer.
    if (interface != nullptr && attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
      *interface = nullptr;
    }
    return EFI_UNSUPPORTED;
  }
  if (attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) *interface = found->interface;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::DoCloseProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                     EFI_HANDLE agent, EFI_HANDLE controller) {
  if (auto fault = Fault("CloseProtocol")) return *fault;
  // The checks only choose between two errors, as no path through this method returns success.
  if (protocol == nullptr || !IsHandle(handle) || !IsHandle(agent) ||
      (controller != nullptr && !IsHandle(controller))) {
    return EFI_INVALID_PARAMETER;
  }
  // No open is ever recorded (test, get and by-handle opens leave none).
  return EFI_NOT_FOUND;
}

// The handles a LocateHandle-style search names: every handle in creation
// order, the handles of a protocol in its install order, or for a
// registration the next handle installed after the last it handed out.
EFI_STATUS Firmware::SearchHandles(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol,
                                   void* searchKey, bool advance,
                                   std::vector<EFI_HANDLE>& found) {
  switch (searchType) {
    case AllHandles:
      // Handles are appended here and in the registration case, so callers pass an empty list.
      for (const auto& handle : handles_) found.push_back(handle.get());
      break;
    case ByProtocol:
      if (protocol == nullptr) return EFI_INVALID_PARAMETER;
      found = HandlesWith(*protocol);
      break;
    case ByRegisterNotify: {
      ProtocolNotify* notify = searchKey == nullptr ? nullptr : FindNotify(searchKey);
      if (notify == nullptr) return EFI_INVALID_PARAMETER;
      // Looks for the smallest stamp above the registration's position. With position 4 and stamps
      // 3, 9 and 6, it picks 6; once the position is 6 it picks 9, and after that nothing is
      // found.
      uint64_t next = UINT64_MAX;
      EFI_HANDLE nextHandle = nullptr;
      for (const auto& handle : handles_) {
        auto entry = handle->Find(notify->protocol);
        if (entry != handle->protocols.end() && entry->installed > notify->position &&
            entry->installed < next) {
          next = entry->installed;
          nextHandle = handle.get();
        }
      }
      if (nextHandle == nullptr) return EFI_NOT_FOUND;
      found.push_back(nextHandle);
      // Without advance the search is a mere peek, and repeating it gives the same handle.
      if (advance) notify->position = next;
      break;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  // Success thus means at least one handle, which the callers rely on when they size their
  // buffers.
  return found.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS Firmware::DoLocateHandle(EFI_LOCATE_SEARCH_TYPE searchType,
                                    const EFI_GUID* protocol, void* searchKey,
                                    UINTN* bufferSize, EFI_HANDLE* buffer) {
  if (bufferSize == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> found;
  // A registration moves on only when its handle is handed out.
  const bool fits = *bufferSize >= sizeof(EFI_HANDLE) && buffer != nullptr;
  // A registration search yields at most one handle, so room for one is enough to decide on
  // advancing before the result is known. The other search types ignore the flag.
  if (EFI_STATUS status = SearchHandles(searchType, protocol, searchKey, fits, found);
      status != EFI_SUCCESS)
    return status;
  UINTN needed = found.size() * sizeof(EFI_HANDLE);
  // Nothing is copied unless everything fits. Three 8-byte handles need 24 bytes: a 16-byte buffer
  // is left untouched and *bufferSize becomes 24. A caller can also pass size 0 with a null buffer
  // to learn the size.
  if (*bufferSize < needed) {
    *bufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  *bufferSize = needed;
  for (size_t i = 0; i < found.size(); i++) buffer[i] = found[i];
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::DoLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE searchType,
                                          const EFI_GUID* protocol, void* searchKey,
                                          UINTN* count, EFI_HANDLE** buffer,
                                          const void* callSite) {
  if (auto fault = Fault("LocateHandleBuffer")) return *fault;
  if (count == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
  *count = 0;
  *buffer = nullptr;
  std::vector<EFI_HANDLE> found;
  if (EFI_STATUS status = SearchHandles(searchType, protocol, searchKey, false, found);
      status != EFI_SUCCESS)
    return status;
  // The caller frees the buffer with FreePool, so it comes from the pool.
  auto* list = static_cast<EFI_HANDLE*>(
      AllocateAccounted(found.size() * sizeof(EFI_HANDLE), EfiBootServicesData, callSite));
  // The search above ran without advancing, so after a failed allocation the same handle is still
  // next for the registration.
  if (list == nullptr) return EFI_OUT_OF_RESOURCES;
  // Only a handle handed out moves a registration on.
  if (searchType == ByRegisterNotify) {
    std::vector<EFI_HANDLE> again;
    // Repeats the search only for its effect on the position; the handle it finds again is
    // dropped.
    SearchHandles(searchType, protocol, searchKey, true, again);
  }
  for (size_t i = 0; i < found.size(); i++) list[i] = found[i];
  *count = found.size();
  *buffer = list;
  return EFI_SUCCESS;
}

// The oldest stamp decides, so a reinstall can change the answer: with stamps 1 and 2,
// reinstalling the first makes it 3 and the second interface is returned from then on.
EFI_STATUS Firmware::DoLocateProtocol(const EFI_GUID* protocol, void** interface) {
  if (auto fault = Fault("LocateProtocol")) return *fault;
  if (protocol == nullptr || interface == nullptr) return EFI_INVALID_PARAMETER;
  // The first interface installed, as EDK II's per-protocol list has it.
  const std::vector<EFI_HANDLE> handles = HandlesWith(*protocol);
  // Past this check the front handle is known to carry the protocol, which is why the chained
  // lookup below tests nothing.
  if (handles.empty()) {
    *interface = nullptr;
    return EFI_NOT_FOUND;
  }
  // An interface installed as NULL is found, and reported as NULL.
  *interface = FindHandle(handles.front())->Find(*protocol)->interface;
  return EFI_SUCCESS;
}

}  // namespace splash::sim
