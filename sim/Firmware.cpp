// System table, configuration table, the EFIAPI entries of the service
// tables, fault injection and the active-firmware pointer.
#include "sim/Firmware.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "sim/FirmwareInternal.h"

namespace splash::sim {
namespace {

// Presents one simulated machine to the driver as a set of UEFI tables. The services in those
// tables are plain function pointers with no object argument, so each entry finds its machine
// through this per-thread pointer and forwards to a Do... method or answers by itself.
// Constructing a Firmware fills the tables and makes it active; its destructor and Scope put the
// previous one back. Service calls are counted by name in Fault, which may also return an injected
// status in place of the real work. Changes to the table fields end in UpdateTableCrcs, because
// the header checksums cover them.
thread_local Firmware* tActive = nullptr;

// Static storage keeps the string valid for as long as a system table points at it, and it is not
// const because the table field receives it as a plain CHAR16 pointer.
CHAR16 kFirmwareVendor[] = u"SplashDxe simulated firmware";

// An unrelated entry ahead of the hand-off block list, so that the driver has
// to walk the table rather than take its first entry.
constexpr EFI_GUID kAcpi20TableGuid = {
    0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
// The signature is followed by zero bytes only. The configuration table publishes this address
// with const cast away, so whoever finds the entry may read it but must not write through it.
const uint8_t kFakeAcpiTable[36] = {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '};

// Computes the reflected CRC-32 that UEFI uses for table headers, one byte at a time. The ASCII
// text "123456789" gives 0xCBF43926, and a size of 0 gives 0 because the initial and final
// inversions cancel.
uint32_t Crc32(const void* data, size_t size) {
  // Built on the first call and shared by later ones; initialization of a function-local static is
  // thread-safe.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      // Each round shifts out one bit and folds in the polynomial if that bit was 1. For i = 0x80,
      // seven plain shifts leave 1 and the eighth yields 0xEDB88320.
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; i++) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// ---- Boot services ---------------------------------------------------------
// Each entry hands over to the active firmware, passing the driver's return
// address where the service accounts call sites.

EFI_TPL EFIAPI BsRaiseTpl(EFI_TPL tpl) { return ActiveFirmware("RaiseTPL").DoRaiseTpl(tpl); }
VOID EFIAPI BsRestoreTpl(EFI_TPL tpl) { ActiveFirmware("RestoreTPL").DoRestoreTpl(tpl); }

// Common body of the services that the simulator does not implement. The call is still counted,
// and an injected status wins over EFI_UNSUPPORTED. Output parameters stay unwritten either way,
// even if the injected status is EFI_SUCCESS.
EFI_STATUS Unsupported(const char* service) {
  Firmware& firmware = ActiveFirmware(service);
  if (auto fault = firmware.Fault(service)) return *fault;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BsAllocatePages(EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN,
                                  EFI_PHYSICAL_ADDRESS*) {
  return Unsupported("AllocatePages");
}
EFI_STATUS EFIAPI BsFreePages(EFI_PHYSICAL_ADDRESS, UINTN) { return Unsupported("FreePages"); }
EFI_STATUS EFIAPI BsGetMemoryMap(UINTN*, EFI_MEMORY_DESCRIPTOR*, UINTN*, UINTN*, UINT32*) {
  return Unsupported("GetMemoryMap");
}
EFI_STATUS EFIAPI BsAllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  // The return address has to be taken in this entry, whose caller is the driver; taken inside
  // DoAllocatePool it would point back into the simulator.
  return ActiveFirmware("AllocatePool")
      .DoAllocatePool(type, size, buffer, __builtin_return_address(0));
}
EFI_STATUS EFIAPI BsFreePool(VOID* buffer) {
  return ActiveFirmware("FreePool").DoFreePool(buffer);
}
EFI_STATUS EFIAPI BsCreateEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify,
                                VOID* context, EFI_EVENT* event) {
  // The null group makes this an ordinary event, and the final false has DoCreateEvent count the
  // call and look for faults under "CreateEvent" instead of "CreateEventEx".
  return ActiveFirmware("CreateEvent").DoCreateEvent(type, tpl, notify, context, nullptr, event,
                                                      false);
}
EFI_STATUS EFIAPI BsSetTimer(EFI_EVENT, EFI_TIMER_DELAY, UINT64) {
  return Unsupported("SetTimer");
}
EFI_STATUS EFIAPI BsWaitForEvent(UINTN, EFI_EVENT*, UINTN*) {
  return Unsupported("WaitForEvent");
}
EFI_STATUS EFIAPI BsSignalEvent(EFI_EVENT event) {
  return ActiveFirmware("SignalEvent").DoSignalEvent(event);
}
EFI_STATUS EFIAPI BsCloseEvent(EFI_EVENT event) {
  return ActiveFirmware("CloseEvent").DoCloseEvent(event);
}
EFI_STATUS EFIAPI BsCheckEvent(EFI_EVENT event) {
  return ActiveFirmware("CheckEvent").DoCheckEvent(event);
}
EFI_STATUS EFIAPI BsInstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                             EFI_INTERFACE_TYPE type, VOID* interface) {
  return ActiveFirmware("InstallProtocolInterface")
      .DoInstallProtocolInterface(handle, protocol, type, interface);
}
EFI_STATUS EFIAPI BsReinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                               VOID* oldInterface, VOID* newInterface) {
  return ActiveFirmware("ReinstallProtocolInterface")
      .DoReinstallProtocolInterface(handle, protocol, oldInterface, newInterface);
}
EFI_STATUS EFIAPI BsUninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                               VOID* interface) {
  return ActiveFirmware("UninstallProtocolInterface")
      .DoUninstallProtocolInterface(handle, protocol, interface);
}
EFI_STATUS EFIAPI BsHandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                   VOID** interface) {
  return ActiveFirmware("HandleProtocol").DoHandleProtocol(handle, protocol, interface);
}
EFI_STATUS EFIAPI BsRegisterProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event,
                                           VOID** registration) {
  return ActiveFirmware("RegisterProtocolNotify")
      .DoRegisterProtocolNotify(protocol, event, registration);
}
EFI_STATUS EFIAPI BsLocateHandle(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol,
                                 VOID* searchKey, UINTN* bufferSize, EFI_HANDLE* buffer) {
  Firmware& firmware = ActiveFirmware("LocateHandle");
  // The call is counted and checked for a fault here in the entry, before DoLocateHandle runs,
  // unlike the entries that hand over directly.
  if (auto fault = firmware.Fault("LocateHandle")) return *fault;
  return firmware.DoLocateHandle(searchType, protocol, searchKey, bufferSize, buffer);
}
EFI_STATUS EFIAPI BsLocateDevicePath(const EFI_GUID*, EFI_DEVICE_PATH_PROTOCOL**, EFI_HANDLE*) {
  return Unsupported("LocateDevicePath");
}
EFI_STATUS EFIAPI BsInstallConfigurationTable(const EFI_GUID* guid, VOID* table) {
  return ActiveFirmware("InstallConfigurationTable").DoInstallConfigurationTable(guid, table);
}
EFI_STATUS EFIAPI BsLoadImage(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*, VOID*, UINTN,
                              EFI_HANDLE*) {
  return Unsupported("LoadImage");
}
EFI_STATUS EFIAPI BsStartImage(EFI_HANDLE, UINTN*, CHAR16**) { return Unsupported("StartImage"); }
EFI_STATUS EFIAPI BsExit(EFI_HANDLE, EFI_STATUS, UINTN, CHAR16*) { return Unsupported("Exit"); }
EFI_STATUS EFIAPI BsUnloadImage(EFI_HANDLE) { return Unsupported("UnloadImage"); }
EFI_STATUS EFIAPI BsExitBootServices(EFI_HANDLE, UINTN) {
  return Unsupported("ExitBootServices");
}
// Uses the service's own call count as the counter. Fault has already added the current call, so
// the first call yields 1 and later ones yield larger values. Calls that fail through a fault or a
// null pointer also use up a number: after one failed call, the next success returns 2.
EFI_STATUS EFIAPI BsGetNextMonotonicCount(UINT64* count) {
  Firmware& firmware = ActiveFirmware("GetNextMonotonicCount");
  if (auto fault = firmware.Fault("GetNextMonotonicCount")) return *fault;
  if (count == nullptr) return EFI_INVALID_PARAMETER;
  *count = static_cast<UINT64>(firmware.CallCount("GetNextMonotonicCount"));
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI BsStall(UINTN) {
  Firmware& firmware = ActiveFirmware("Stall");
  if (auto fault = firmware.Fault("Stall")) return *fault;
  return EFI_SUCCESS;  // simulated time does not pass
}
// Accepts every request without arming anything, so no watchdog ever fires; only the call count
// and injected faults are visible.
EFI_STATUS EFIAPI BsSetWatchdogTimer(UINTN, UINT64, UINTN, CHAR16*) {
  Firmware& firmware = ActiveFirmware("SetWatchdogTimer");
  if (auto fault = firmware.Fault("SetWatchdogTimer")) return *fault;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI BsConnectController(EFI_HANDLE, EFI_HANDLE*, EFI_DEVICE_PATH_PROTOCOL*,
                                      BOOLEAN) {
  return Unsupported("ConnectController");
}
EFI_STATUS EFIAPI BsDisconnectController(EFI_HANDLE, EFI_HANDLE, EFI_HANDLE) {
  return Unsupported("DisconnectController");
}
EFI_STATUS EFIAPI BsOpenProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, VOID** interface,
                                 EFI_HANDLE agent, EFI_HANDLE controller, UINT32 attributes) {
  return ActiveFirmware("OpenProtocol")
      .DoOpenProtocol(handle, protocol, interface, agent, controller, attributes);
}
EFI_STATUS EFIAPI BsCloseProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent,
                                  EFI_HANDLE controller) {
  return ActiveFirmware("CloseProtocol").DoCloseProtocol(handle, protocol, agent, controller);
}
EFI_STATUS EFIAPI BsOpenProtocolInformation(EFI_HANDLE, const EFI_GUID*,
                                            EFI_OPEN_PROTOCOL_INFORMATION_ENTRY**, UINTN*) {
  return Unsupported("OpenProtocolInformation");
}
EFI_STATUS EFIAPI BsProtocolsPerHandle(EFI_HANDLE, EFI_GUID***, UINTN*) {
  return Unsupported("ProtocolsPerHandle");
}
EFI_STATUS EFIAPI BsLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE searchType,
                                       const EFI_GUID* protocol, VOID* searchKey,
                                       UINTN* count, EFI_HANDLE** buffer) {
  return ActiveFirmware("LocateHandleBuffer")
      .DoLocateHandleBuffer(searchType, protocol, searchKey, count, buffer,
                            __builtin_return_address(0));
}
EFI_STATUS EFIAPI BsLocateProtocol(const EFI_GUID* protocol, VOID*,
                                   VOID** interface) {
  return ActiveFirmware("LocateProtocol").DoLocateProtocol(protocol, interface);
}
// The variadic pair is not offered: the driver does not use it.
EFI_STATUS EFIAPI BsInstallMultipleProtocolInterfaces(EFI_HANDLE*, ...) {
  return Unsupported("InstallMultipleProtocolInterfaces");
}
EFI_STATUS EFIAPI BsUninstallMultipleProtocolInterfaces(EFI_HANDLE, ...) {
  return Unsupported("UninstallMultipleProtocolInterfaces");
}
// Shares Crc32 with the table headers. To reproduce a header's checksum, the caller must pass the
// table with its CRC32 field set to 0, as UpdateTableCrcs does.
EFI_STATUS EFIAPI BsCalculateCrc32(VOID* data, UINTN size, UINT32* crc) {
  Firmware& firmware = ActiveFirmware("CalculateCrc32");
  if (auto fault = firmware.Fault("CalculateCrc32")) return *fault;
  if (data == nullptr || size == 0 || crc == nullptr) return EFI_INVALID_PARAMETER;
  *crc = Crc32(data, size);
  return EFI_SUCCESS;
}
VOID EFIAPI BsCopyMem(VOID* destination, VOID* source, UINTN length) {
  // The service returns nothing, so the result of Fault is dropped: the call is counted and a
  // matching fault plan is used up, but the copy still happens.
  ActiveFirmware("CopyMem").Fault("CopyMem");
  // memmove is needed because UEFI allows the two buffers to overlap. The length test keeps null
  // pointers with a zero length away from the C library, where they would be undefined.
  if (length != 0) std::memmove(destination, source, length);
}
VOID EFIAPI BsSetMem(VOID* buffer, UINTN size, UINT8 value) {
  ActiveFirmware("SetMem").Fault("SetMem");
  // The UEFI order is size and then value, the reverse of memset, so the last two arguments swap
  // places here.
  if (size != 0) std::memset(buffer, value, size);
}
EFI_STATUS EFIAPI BsCreateEventEx(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify,
                                  const VOID* context, const EFI_GUID* group,
                                  EFI_EVENT* event) {
  // A non-null group is copied into the event record, and signalling any one event of the group
  // then queues all its open members through SignalGroupMembers.
  return ActiveFirmware("CreateEventEx").DoCreateEvent(type, tpl, notify, context, group, event);
}

// ---- Runtime services ------------------------------------------------------

EFI_STATUS EFIAPI RtGetTime(EFI_TIME*, VOID*) { return Unsupported("GetTime"); }
EFI_STATUS EFIAPI RtSetTime(EFI_TIME*) { return Unsupported("SetTime"); }
EFI_STATUS EFIAPI RtGetWakeupTime(BOOLEAN*, BOOLEAN*, EFI_TIME*) {
  return Unsupported("GetWakeupTime");
}
EFI_STATUS EFIAPI RtSetWakeupTime(BOOLEAN, EFI_TIME*) { return Unsupported("SetWakeupTime"); }
EFI_STATUS EFIAPI RtSetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR*) {
  return Unsupported("SetVirtualAddressMap");
}
EFI_STATUS EFIAPI RtConvertPointer(UINTN, VOID**) { return Unsupported("ConvertPointer"); }
EFI_STATUS EFIAPI RtGetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                                UINTN* dataSize, VOID* data) {
  return ActiveFirmware("GetVariable").DoGetVariable(name, guid, attributes, dataSize, data);
}
EFI_STATUS EFIAPI RtGetNextVariableName(UINTN*, CHAR16*, EFI_GUID*) {
  return Unsupported("GetNextVariableName");
}
EFI_STATUS EFIAPI RtSetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                                UINTN dataSize, const VOID* data) {
  return ActiveFirmware("SetVariable").DoSetVariable(name, guid, attributes, dataSize, data);
}
EFI_STATUS EFIAPI RtGetNextHighMonotonicCount(UINT32*) {
  return Unsupported("GetNextHighMonotonicCount");
}
// Returns to the caller, so driver code after a reset request does run here. The type appears as
// its number: a cold reset is recorded as "ResetSystem(0) called".
VOID EFIAPI RtResetSystem(EFI_RESET_TYPE type, EFI_STATUS, UINTN, VOID*) {
  Firmware& firmware = ActiveFirmware("ResetSystem");
  firmware.Fault("ResetSystem");
  // A real reset never returns; the simulator records it and carries on.
  firmware.RecordError("ResetSystem(" + std::to_string(type) + ") called");
}
EFI_STATUS EFIAPI RtUpdateCapsule(VOID**, UINTN, EFI_PHYSICAL_ADDRESS) {
  return Unsupported("UpdateCapsule");
}
EFI_STATUS EFIAPI RtQueryCapsuleCapabilities(VOID**, UINTN, UINT64*, EFI_RESET_TYPE*) {
  return Unsupported("QueryCapsuleCapabilities");
}
EFI_STATUS EFIAPI RtQueryVariableInfo(UINT32, UINT64*, UINT64*, UINT64*) {
  return Unsupported("QueryVariableInfo");
}

}  // namespace

// With no machine there is no error list to record into, so the message goes to stderr and the
// process ends instead of returning to the caller.
[[noreturn]] void NoActiveFirmware(const char* service) {
  std::fprintf(stderr, "simulated firmware: %s called with no active firmware\n", service);
  std::abort();
}

std::string GuidToString(const EFI_GUID& g) {
  // The text takes 32 hex digits and 4 hyphens, 36 characters plus the terminator, so 40 bytes
  // hold it without truncation. The ACPI entry above would print as
  // 8868E871-E4F1-11D3-BC22-0080C73C8881.
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Returns the calling thread's machine, or null if none is active there; a machine activated on
// one thread is not seen by another.
Firmware* Firmware::Active() { return tActive; }

// Makes another machine active for the lifetime of the Scope. Scopes nest, each restoring what it
// found, so they must end in reverse order, on the thread that created them, and before the
// machine they name is destroyed.
Firmware::Scope::Scope(Firmware& firmware) : previous_(tActive) { tActive = &firmware; }
Firmware::Scope::~Scope() { tActive = previous_; }

// Every service pointer is set, including those that only report EFI_UNSUPPORTED, so the driver
// can call any of them without meeting a null pointer. A service added to the tables needs its
// line here.
Firmware::Firmware() {
  EFI_BOOT_SERVICES& bs = bootServices_;
  bs.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  bs.Hdr.HeaderSize = sizeof(EFI_BOOT_SERVICES);
  bs.RaiseTPL = BsRaiseTpl;
  bs.RestoreTPL = BsRestoreTpl;
  bs.AllocatePages = BsAllocatePages;
  bs.FreePages = BsFreePages;
  bs.GetMemoryMap = BsGetMemoryMap;
  bs.AllocatePool = BsAllocatePool;
  bs.FreePool = BsFreePool;
  bs.CreateEvent = BsCreateEvent;
  bs.SetTimer = BsSetTimer;
  bs.WaitForEvent = BsWaitForEvent;
  bs.SignalEvent = BsSignalEvent;
  bs.CloseEvent = BsCloseEvent;
  bs.CheckEvent = BsCheckEvent;
  bs.InstallProtocolInterface = BsInstallProtocolInterface;
  bs.ReinstallProtocolInterface = BsReinstallProtocolInterface;
  bs.UninstallProtocolInterface = BsUninstallProtocolInterface;
  bs.HandleProtocol = BsHandleProtocol;
  bs.Reserved = nullptr;
  bs.RegisterProtocolNotify = BsRegisterProtocolNotify;
  bs.LocateHandle = BsLocateHandle;
  bs.LocateDevicePath = BsLocateDevicePath;
  bs.InstallConfigurationTable = BsInstallConfigurationTable;
  bs.LoadImage = BsLoadImage;
  bs.StartImage = BsStartImage;
  bs.Exit = BsExit;
  bs.UnloadImage = BsUnloadImage;
  bs.ExitBootServices = BsExitBootServices;
  bs.GetNextMonotonicCount = BsGetNextMonotonicCount;
  bs.Stall = BsStall;
  bs.SetWatchdogTimer = BsSetWatchdogTimer;
  bs.ConnectController = BsConnectController;
  bs.DisconnectController = BsDisconnectController;
  bs.OpenProtocol = BsOpenProtocol;
  bs.CloseProtocol = BsCloseProtocol;
  bs.OpenProtocolInformation = BsOpenProtocolInformation;
  bs.ProtocolsPerHandle = BsProtocolsPerHandle;
  bs.LocateHandleBuffer = BsLocateHandleBuffer;
  bs.LocateProtocol = BsLocateProtocol;
  bs.InstallMultipleProtocolInterfaces = BsInstallMultipleProtocolInterfaces;
  bs.UninstallMultipleProtocolInterfaces = BsUninstallMultipleProtocolInterfaces;
  bs.CalculateCrc32 = BsCalculateCrc32;
  bs.CopyMem = BsCopyMem;
  bs.SetMem = BsSetMem;
  bs.CreateEventEx = BsCreateEventEx;

  EFI_RUNTIME_SERVICES& rt = runtimeServices_;
  rt.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  rt.Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
  rt.GetTime = RtGetTime;
  rt.SetTime = RtSetTime;
  rt.GetWakeupTime = RtGetWakeupTime;
  rt.SetWakeupTime = RtSetWakeupTime;
  rt.SetVirtualAddressMap = RtSetVirtualAddressMap;
  rt.ConvertPointer = RtConvertPointer;
  rt.GetVariable = RtGetVariable;
  rt.GetNextVariableName = RtGetNextVariableName;
  rt.SetVariable = RtSetVariable;
  rt.GetNextHighMonotonicCount = RtGetNextHighMonotonicCount;
  rt.ResetSystem = RtResetSystem;
  rt.UpdateCapsule = RtUpdateCapsule;
  rt.QueryCapsuleCapabilities = RtQueryCapsuleCapabilities;
  rt.QueryVariableInfo = RtQueryVariableInfo;

  EFI_SYSTEM_TABLE& st = systemTable_;
  st.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  st.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
  st.FirmwareVendor = kFirmwareVendor;
  st.FirmwareRevision = 0x00010000;
  st.BootServices = &bootServices_;
  st.RuntimeServices = &runtimeServices_;

  // These two calls come after the fields are filled because they compute the header checksums; a
  // field assigned below them would leave a stale CRC. SetBootMode also publishes the first
  // configuration table.
  SetRevision(EFI_2_70_SYSTEM_TABLE_REVISION);
  SetBootMode(BOOT_WITH_FULL_CONFIGURATION);

  // A new machine takes over the thread at once, without a Scope. It remembers the one before it
  // by pointer, so machines on a thread should be destroyed newest first.
  previousActive_ = tActive;
  tActive = this;
}

Firmware::~Firmware() {
  // If another machine has become active in the meantime, that one stays active.
  if (tActive == this) tActive = previousActive_;
  // What the driver keeps until ExitBootServices goes back with the machine.
  for (auto& [address, allocation] : pool_) std::free(allocation.address);
  // Blocks are released with std::free, so whatever fills pool_ has to obtain allocation.address
  // from the malloc family. Driver pointers into the pool are dead from here on.
  pool_.clear();
}

// Gives all three tables the same revision. The revision lies in the checksummed header, hence the
// new CRCs.
void Firmware::SetRevision(uint32_t revision) {
  systemTable_.Hdr.Revision = revision;
  bootServices_.Hdr.Revision = revision;
  runtimeServices_.Hdr.Revision = revision;
  UpdateTableCrcs();
}

// Rebuilds the hand-off block list as a hand-off block followed directly by an end marker. Without
// a value the list is empty and the configuration table has no entry for it, which lets the driver
// be run on a machine that offers no boot mode.
void Firmware::SetBootMode(std::optional<uint32_t> bootMode) {
  bootMode_ = bootMode;
  hobList_.clear();
  if (bootMode) {
    EFI_HOB_HANDOFF_INFO_TABLE handoff{};
    handoff.Header.HobType = EFI_HOB_TYPE_HANDOFF;
    handoff.Header.HobLength = sizeof handoff;
    handoff.Version = 9;
    handoff.BootMode = *bootMode;
    EFI_HOB_GENERIC_HEADER end{};
    end.HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
    end.HobLength = sizeof end;
    hobList_.resize(sizeof handoff + sizeof end);
    std::memcpy(hobList_.data(), &handoff, sizeof handoff);
    std::memcpy(hobList_.data() + sizeof handoff, &end, sizeof end);
    auto* stored = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(hobList_.data());
    // The end address can only be filled in after the resize, when the buffer has its final place;
    // it points at the end marker just behind the hand-off block.
    stored->EfiEndOfHobList = reinterpret_cast<uintptr_t>(hobList_.data() + sizeof handoff);
  }
  // Needed even if only the mode changed, since the resize may have moved the list that the table
  // entry points to.
  RebuildConfigurationTable();
}

// Rebuilds the whole array in a fixed order: the ACPI entry, the block list if there is a boot
// mode, then the installed tables in order of installation. With a boot mode and two installed
// tables, NumberOfTableEntries is 4.
void Firmware::RebuildConfigurationTable() {
  configTable_.clear();
  configTable_.push_back({kAcpi20TableGuid, const_cast<uint8_t*>(kFakeAcpiTable)});
  if (bootMode_) configTable_.push_back({gEfiHobListGuid, hobList_.data()});
  for (auto& [guid, table] : extraConfigTables_) configTable_.push_back({guid, table});
  systemTable_.NumberOfTableEntries = configTable_.size();
  // Growing the vector can move its storage, so the pointer is published again after the last
  // push_back. An array pointer read before a rebuild must not be kept.
  systemTable_.ConfigurationTable = configTable_.data();
  UpdateTableCrcs();
}

void Firmware::UpdateTableCrcs() {
  for (EFI_TABLE_HEADER* header :
       {&systemTable_.Hdr, &bootServices_.Hdr, &runtimeServices_.Hdr}) {
    // UEFI defines the checksum over the table with its own CRC32 field as 0, so the old values
    // are cleared before any sum is taken. The system table holds only pointers to the other two,
    // so the order of the three sums does not matter.
    header->CRC32 = 0;
  }
  systemTable_.Hdr.CRC32 = Crc32(&systemTable_, sizeof systemTable_);
  bootServices_.Hdr.CRC32 = Crc32(&bootServices_, sizeof bootServices_);
  runtimeServices_.Hdr.CRC32 = Crc32(&runtimeServices_, sizeof runtimeServices_);
}

// Standard error shares the console's handle and protocol, so text sent to either arrives at the
// same place.
void Firmware::SetConOut(EFI_HANDLE handle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut) {
  systemTable_.ConsoleOutHandle = handle;
  systemTable_.ConOut = conOut;
  systemTable_.StandardErrorHandle = handle;
  systemTable_.StdErr = conOut;
  UpdateTableCrcs();
}

// Adds, replaces or, with a null table, removes an entry by GUID. Only the installed entries are
// searched, so the built-in ones cannot be replaced or removed here. Removing an unknown GUID
// gives EFI_NOT_FOUND.
EFI_STATUS Firmware::DoInstallConfigurationTable(const EFI_GUID* guid, void* table) {
  if (auto fault = Fault("InstallConfigurationTable")) return *fault;
  if (guid == nullptr) return EFI_INVALID_PARAMETER;
  for (auto it = extraConfigTables_.begin(); it != extraConfigTables_.end(); ++it) {
    if (EfiGuidEqual(&it->first, guid)) {
      if (table == nullptr) {
        // Erasing invalidates the iterator, which is harmless only because the loop is left right
        // after the rebuild.
        extraConfigTables_.erase(it);
      } else {
        it->second = table;
      }
      RebuildConfigurationTable();
      return EFI_SUCCESS;
    }
  }
  if (table == nullptr) return EFI_NOT_FOUND;
  extraConfigTables_.emplace_back(*guid, table);
  RebuildConfigurationTable();
  return EFI_SUCCESS;
}

// ---- Faults ----------------------------------------------------------------

void Firmware::InjectFault(std::string service, EFI_STATUS status, int skip, int count) {
  faults_[std::move(service)].push_back({status, skip, count});
}

// Drops the plans only; the call counts continue.
void Firmware::ClearFaults() { faults_.clear(); }

// Counts the call first, so faulted calls are included in CallCount. With skip 1 and count 2, call
// 1 passes, calls 2 and 3 return the status, and call 4 passes again. Every call changes state, so
// a service must come through here exactly once per call.
std::optional<EFI_STATUS> Firmware::Fault(std::string_view service) {
  auto counter = calls_.find(service);
  if (counter == calls_.end()) counter = calls_.emplace(std::string(service), 0).first;
  counter->second++;
  auto found = faults_.find(service);
  if (found == faults_.end()) return std::nullopt;
  std::optional<EFI_STATUS> result;
  for (FaultPlan& plan : found->second) {
    if (plan.skip > 0) {
      plan.skip--;
      continue;
    }
    if (plan.count == 0) continue;
    if (plan.count > 0) plan.count--;
    // The earliest injected plan that is due supplies the status, but the loop goes on so that the
    // others advance too. Two plans with skip 0 and count 1 are both used up by the same call.
    if (!result) result = plan.status;
  }
  return result;
}

// Gives 0 for a service that was never called, without creating an entry for it.
int Firmware::CallCount(std::string_view service) const {
  auto found = calls_.find(service);
  return found == calls_.end() ? 0 : found->second;
}

// Misuse is collected here and does not interrupt the driver, which carries on with whatever the
// service returns.
void Firmware::RecordError(std::string message) { errors_.push_back(std::move(message)); }

// ---- TPL -------------------------------------------------------------------

EFI_TPL Firmware::DoRaiseTpl(EFI_TPL tpl) {
  Fault("RaiseTPL");
  EFI_TPL old = currentTpl_;
  if (tpl < old) RecordError("RaiseTPL to a lower level");
  currentTpl_ = tpl;
  return old;
}

void Firmware::DoRestoreTpl(EFI_TPL tpl) {
  Fault("RestoreTPL");
  if (tpl > currentTpl_) RecordError("RestoreTPL to a higher level");
  currentTpl_ = tpl;
  // Must follow the assignment, because dispatching compares each event with currentTpl_. An event
  // of TPL_CALLBACK signalled at TPL_NOTIFY stays queued, and its function runs here, before
  // RestoreTPL returns, once the level drops to TPL_APPLICATION.
  DispatchNotifications();
}

}  // namespace splash::sim
