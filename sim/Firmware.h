// The simulated firmware: system table, boot services (protocol database,
// events, pool), runtime services (variables), configuration table and CMOS.
//
// The service tables hold plain EFIAPI functions without a context argument,
// so they reach their Firmware through a per-thread "active" pointer. A
// Firmware makes itself active when it is constructed and hands the role back
// when it is destroyed; Firmware::Scope makes one active for a while (Machine
// wraps every call into the driver in one), so several live machines in one
// test do not serve each other's driver.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/Cmos.h"
#include "uefi/Uefi.h"

namespace splash::sim {

class Firmware {
 public:
  Firmware();
  ~Firmware();
  Firmware(const Firmware&) = delete;
  Firmware& operator=(const Firmware&) = delete;

  // The firmware the service tables currently serve (nullptr when none).
  static Firmware* Active();
  // Makes a firmware the active one until the scope ends.
  class Scope {
   public:
    explicit Scope(Firmware& firmware);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Firmware* previous_;
  };

  // ---- Tables -------------------------------------------------------------
  EFI_SYSTEM_TABLE* SystemTable() { return &systemTable_; }
  EFI_BOOT_SERVICES* BootServices() { return &bootServices_; }
  EFI_RUNTIME_SERVICES* RuntimeServices() { return &runtimeServices_; }
  void SetRevision(uint32_t revision);
  // nullopt: the configuration table carries no hand-off block list.
  void SetBootMode(std::optional<uint32_t> bootMode);
  std::optional<uint32_t> BootMode() const { return bootMode_; }
  void SetConOut(EFI_HANDLE handle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut);

  // ---- Pool ---------------------------------------------------------------
  // Pool memory as AllocatePool/FreePool serve the driver: accounted, filled
  // with a junk pattern (pool is not zeroed), subject to "AllocatePool"
  // faults. nullptr when a fault is injected.
  void* AllocatePool(size_t size, EFI_MEMORY_TYPE type = EfiBootServicesData);
  // Unknown pointers are recorded in Errors() and ignored.
  void FreePool(void* buffer);
  bool OwnsPool(const void* buffer) const;
  size_t OutstandingAllocations() const { return pool_.size(); }
  size_t OutstandingBytes() const;
  struct Allocation {
    void* address;
    size_t size;
    EFI_MEMORY_TYPE type;
    const void* callSite;  // return address of the caller of AllocatePool
    uint64_t sequence;     // allocation order
  };
  std::vector<Allocation> Outstanding() const;  // in allocation order
  // One line per outstanding buffer: size, type and call site (symbolised
  // when the loader can name it).
  std::string DescribeOutstanding() const;
  // Pattern freshly allocated pool is filled with.
  static constexpr uint8_t kPoolJunk = 0xAF;

  // ---- Protocol database --------------------------------------------------
  EFI_HANDLE NewHandle();
  bool IsHandle(EFI_HANDLE handle) const;
  // Platform-side install: no fault injection; a second instance of the same
  // protocol on a handle, or an unknown handle, throws std::logic_error.
  void InstallProtocol(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface);
  void UninstallProtocol(EFI_HANDLE handle, const EFI_GUID& protocol);
  bool HasProtocol(EFI_HANDLE handle, const EFI_GUID& protocol) const;
  void* GetProtocol(EFI_HANDLE handle, const EFI_GUID& protocol) const;
  // The handles carrying the protocol, in the order it was installed on
  // them (a reinstall counts as a new install), as EDK II's database keeps
  // them; LocateHandle, LocateHandleBuffer and LocateProtocol follow it.
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID& protocol) const;

  // ---- Variables ----------------------------------------------------------
  struct Variable {
    uint32_t attributes;
    std::vector<uint8_t> data;
  };
  // Platform-side store: any size, including an empty variable.
  void SetVariable(std::u16string name, const EFI_GUID& guid, uint32_t attributes,
                   std::vector<uint8_t> data);
  void DeleteVariable(std::u16string name, const EFI_GUID& guid);
  const Variable* FindVariable(std::u16string_view name, const EFI_GUID& guid) const;

  // ---- Fault injection and call counting ----------------------------------
  // After `skip` calls of `service` that pass, the next `count` calls fail
  // with `status` (count -1: every later call). Several injections on one
  // service each watch every call; the first that fires wins.
  void InjectFault(std::string service, EFI_STATUS status, int skip = 0, int count = 1);
  void ClearFaults();
  // Called by each service on entry: counts the call and says whether it
  // is to fail.
  std::optional<EFI_STATUS> Fault(std::string_view service);
  int CallCount(std::string_view service) const;

  // ---- Events -------------------------------------------------------------
  // Signals every event of the group (queued newest first, as EDK II
  // does), then runs the queued notifications.
  void SignalEventGroup(const EFI_GUID& group);
  size_t EventCount(const EFI_GUID* group = nullptr) const;  // live events
  EFI_TPL CurrentTpl() const { return currentTpl_; }

  // ---- Misuse -------------------------------------------------------------
  // Misuse of the services that a real firmware might not survive (freeing
  // an unknown pointer, closing a closed event, ...). A test expects none.
  const std::vector<std::string>& Errors() const { return errors_; }
  void RecordError(std::string message);

  Cmos& cmos() { return cmos_; }
  const Cmos& cmos() const { return cmos_; }

  // ---- Service implementations (behind the EFIAPI table entries) ----------
  struct Event;
  struct Handle;
  struct ProtocolNotify;
  EFI_STATUS DoAllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer,
                            const void* callSite);
  EFI_STATUS DoFreePool(void* buffer);
  // Accounted pool for the firmware's own hand-outs (no fault injection).
  void* AllocateAccounted(size_t size, EFI_MEMORY_TYPE type, const void* callSite);
  EFI_STATUS DoInstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                        EFI_INTERFACE_TYPE type, void* interface);
  EFI_STATUS DoReinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                          void* oldInterface, void* newInterface);
  EFI_STATUS DoUninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                          void* interface);
  EFI_STATUS DoHandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface);
  EFI_STATUS DoOpenProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface,
                            EFI_HANDLE agent, EFI_HANDLE controller, UINT32 attributes);
  EFI_STATUS DoCloseProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent,
                             EFI_HANDLE controller);
  EFI_STATUS DoRegisterProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event,
                                      void** registration);
  EFI_STATUS DoLocateHandle(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol,
                            void* searchKey, UINTN* bufferSize, EFI_HANDLE* buffer);
  EFI_STATUS DoLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol,
                                  void* searchKey, UINTN* count, EFI_HANDLE** buffer,
                                  const void* callSite);
  EFI_STATUS DoLocateProtocol(const EFI_GUID* protocol, void** interface);
  EFI_STATUS DoCreateEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify,
                           const void* context, const EFI_GUID* group, EFI_EVENT* event,
                           bool ex = true);
  EFI_STATUS DoSignalEvent(EFI_EVENT event);
  EFI_STATUS DoCloseEvent(EFI_EVENT event);
  EFI_STATUS DoCheckEvent(EFI_EVENT event);
  EFI_TPL DoRaiseTpl(EFI_TPL tpl);
  void DoRestoreTpl(EFI_TPL tpl);
  EFI_STATUS DoInstallConfigurationTable(const EFI_GUID* guid, void* table);
  EFI_STATUS DoGetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                           UINTN* dataSize, void* data);
  EFI_STATUS DoSetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                           UINTN dataSize, const void* data);

 private:
  struct FaultPlan {
    EFI_STATUS status;
    int skip;
    int count;
  };
  struct VariableKey {
    std::u16string name;
    EFI_GUID guid;
    bool operator<(const VariableKey& other) const;
  };

  Handle* FindHandle(EFI_HANDLE handle) const;
  // `advance`: a ByRegisterNotify search moves its registration on.
  EFI_STATUS SearchHandles(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol,
                           void* searchKey, bool advance, std::vector<EFI_HANDLE>& found);
  // Appends an interface at the end of the install order and signals the
  // protocol's registrations.
  void AddInterface(Handle& record, const EFI_GUID& protocol, void* interface);
  void NotifyInstalled(const EFI_GUID& protocol);
  ProtocolNotify* FindNotify(const void* registration) const;
  Event* FindEvent(EFI_EVENT event) const;
  void QueueNotify(Event* event);
  void SignalGroupMembers(const EFI_GUID& group);
  // SignalEvent without its call count and fault hook (the firmware's own).
  void Signal(Event& event);
  void DispatchNotifications();
  void RebuildConfigurationTable();
  void UpdateTableCrcs();

  EFI_SYSTEM_TABLE systemTable_{};
  EFI_BOOT_SERVICES bootServices_{};
  EFI_RUNTIME_SERVICES runtimeServices_{};

  std::optional<uint32_t> bootMode_;
  std::vector<uint8_t> hobList_;  // phase hand-off table + end block
  std::vector<EFI_CONFIGURATION_TABLE> configTable_;
  std::vector<std::pair<EFI_GUID, void*>> extraConfigTables_;  // InstallConfigurationTable

  std::unordered_map<const void*, Allocation> pool_;
  uint64_t poolSequence_ = 0;

  std::vector<std::unique_ptr<Handle>> handles_;  // creation order
  std::unordered_map<const void*, Handle*> handleIndex_;
  uint64_t installCount_ = 0;
  std::vector<std::unique_ptr<ProtocolNotify>> notifies_;  // registration order

  std::vector<std::unique_ptr<Event>> events_;  // live and closed, creation order
  std::unordered_map<const void*, Event*> eventIndex_;
  std::vector<Event*> pending_;  // signalled notifications, in queue order
  uint64_t queueSequence_ = 0;
  EFI_TPL currentTpl_ = TPL_APPLICATION;

  std::map<VariableKey, Variable> variables_;

  std::map<std::string, std::vector<FaultPlan>, std::less<>> faults_;
  std::map<std::string, int, std::less<>> calls_;

  std::vector<std::string> errors_;
  Cmos cmos_;
  Firmware* previousActive_ = nullptr;
};

// Formats a GUID the registry way, for messages.
std::string GuidToString(const EFI_GUID& guid);

}  // namespace splash::sim
