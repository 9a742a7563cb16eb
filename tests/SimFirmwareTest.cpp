// The simulated firmware as the driver meets it: every service is called
// through the tables, with the firmware's calling convention.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/Cmos.h"
#include "sim/DriverImage.h"
#include "sim/Firmware.h"
#include "sim/Machine.h"

namespace splash::sim {
namespace {

constexpr EFI_GUID kVendor = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kVendor only in the last byte, 9 instead of 8, so a lookup that compared less than
// the whole GUID would find the wrong variable.
constexpr EFI_GUID kOtherVendor = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr EFI_GUID kProtocol = {0xAAAA0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_GUID kGroup = {0xBBBB0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
// Combines bits 1, 2 and 4 into 7, which cannot be mistaken for the 0xDEAD the tests preset.
constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// ---- Variables ---------------------------------------------------------------

struct GetVariableCase {
  // Doubles as the test's name once its spaces are replaced, so it has to be unique within the
  // suite.
  const char* what;
  bool nullName, nullGuid, nullSize, nullData, wrongGuid;
  UINTN dataSize;          // in
  EFI_STATUS status;
  // Not checked when nullSize is set, since the local size never reaches the firmware then.
  UINTN sizeAfter;         // out
  bool copied;
};

class GetVariableTest : public testing::TestWithParam<GetVariableCase> {};

TEST_P(GetVariableTest, FollowsUefiSemantics) {
  const GetVariableCase& c = GetParam();
  Firmware fw;
  fw.SetVariable(u"Five", kVendor, kNvBsRt, {1, 2, 3, 4, 5});
  std::vector<uint8_t> buffer(16, 0xEE);
  UINT32 attributes = 0xDEAD;
  UINTN size = c.dataSize;
  EFI_STATUS status = fw.RuntimeServices()->GetVariable(
      c.nullName ? nullptr : u"Five", c.nullGuid ? nullptr : (c.wrongGuid ? &kOtherVendor : &kVendor),
      &attributes, c.nullSize ? nullptr : &size, c.nullData ? nullptr : buffer.data());
  EXPECT_EQ(status, c.status);
  if (!c.nullSize) EXPECT_EQ(size, c.sizeAfter);
  const std::vector<uint8_t> expected = c.copied
      ? std::vector<uint8_t>{1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}
      : std::vector<uint8_t>(16, 0xEE);
  EXPECT_EQ(buffer, expected);
  // The size query learns the attributes too, as on EDK II.
  EXPECT_EQ(attributes, c.copied || c.status == EFI_BUFFER_TOO_SMALL ? kNvBsRt : 0xDEADu);
  EXPECT_EQ(fw.CallCount("GetVariable"), 1);
}

// The cases pin down which check wins. With a null buffer, size 0 is a size query and gives
// EFI_BUFFER_TOO_SMALL, while size 5 would be enough room and so gives EFI_INVALID_PARAMETER; both
// set the size to 5. An absent variable or a null name or GUID leaves the caller's 16 untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetVariableTest,
    testing::Values(
        GetVariableCase{"exact", false, false, false, false, false, 5, EFI_SUCCESS, 5, true},
        GetVariableCase{"larger", false, false, false, false, false, 16, EFI_SUCCESS, 5, true},
        GetVariableCase{"short", false, false, false, false, false, 4, EFI_BUFFER_TOO_SMALL, 5, false},
        GetVariableCase{"size query", false, false, false, true, false, 0, EFI_BUFFER_TOO_SMALL, 5, false},
        GetVariableCase{"no data", false, false, false, true, false, 5, EFI_INVALID_PARAMETER, 5, false},
        GetVariableCase{"absent", false, false, false, false, true, 16, EFI_NOT_FOUND, 16, false},
        GetVariableCase{"null name", true, false, false, false, false, 16, EFI_INVALID_PARAMETER, 16, false},
        GetVariableCase{"null guid", false, true, false, false, false, 16, EFI_INVALID_PARAMETER, 16, false},
        GetVariableCase{"null size", false, false, true, false, false, 0, EFI_INVALID_PARAMETER, 0, false}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in parameterized test names, so
      // "size query" becomes "size_query".
      std::string name = info.param.what;
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

// Zero bytes fit into a zero-sized buffer, so the usual EFI_BUFFER_TOO_SMALL answer never comes.
// Code that probes for a variable with size 0 has to treat EFI_SUCCESS as "present but empty".
TEST(SimVariables, AttributesAreOptionalAndEmptyVariablesExist) {
  Firmware fw;
  fw.SetVariable(u"Empty", kVendor, kNvBsRt, {});
  UINTN size = 0;
  // A variable without content answers the size query with success.
  EXPECT_EQ(fw.RuntimeServices()->GetVariable(u"Empty", &kVendor, nullptr, &size, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(size, 0u);
  // The same call must now fail, which shows that an empty variable and a deleted one are told
  // apart.
  fw.DeleteVariable(u"Empty", kVendor);
  EXPECT_EQ(fw.RuntimeServices()->GetVariable(u"Empty", &kVendor, nullptr, &size, nullptr),
            EFI_NOT_FOUND);
}

TEST(SimVariables, EachVariableKeepsItsOwnAttributes) {
  Firmware fw;
  const UINT32 locked = kNvBsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
  fw.SetVariable(u"Locked", kVendor, locked, {1, 2});
  fw.SetVariable(u"Plain", kVendor, kNvBsRt, {3});
  fw.SetVariable(u"Locked", kOtherVendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, {4});
  struct Read {
    const char16_t* name;
    const EFI_GUID* guid;
    UINT32 attributes;
  };
  for (const Read& read : {Read{u"Locked", &kVendor, locked}, Read{u"Plain", &kVendor, kNvBsRt},
                           Read{u"Locked", &kOtherVendor, EFI_VARIABLE_BOOTSERVICE_ACCESS}}) {
    uint8_t bytes[2] = {};
    UINTN size = sizeof bytes;
    UINT32 attributes = 0;
    EXPECT_EQ(fw.RuntimeServices()->GetVariable(read.name, read.guid, &attributes, &size, bytes),
              EFI_SUCCESS);
    EXPECT_EQ(attributes, read.attributes);
  }
}

TEST(SimVariables, InjectedFaultWinsAndIsCounted) {
  Firmware fw;
  fw.SetVariable(u"V", kVendor, kNvBsRt, {7});
  // The last two arguments are the number of calls let through and the number that then fail. With
  // 1 and 1, the first call succeeds, the second returns EFI_DEVICE_ERROR although the variable
  // exists, and the third succeeds again.
  fw.InjectFault("GetVariable", EFI_DEVICE_ERROR, 1, 1);
  uint8_t byte = 0;
  UINTN size = 1;
  EXPECT_EQ(fw.RuntimeServices()->GetVariable(u"V", &kVendor, nullptr, &size, &byte), EFI_SUCCESS);
  EXPECT_EQ(fw.RuntimeServices()->GetVariable(u"V", &kVendor, nullptr, &size, &byte), EFI_DEVICE_ERROR);
  EXPECT_EQ(fw.RuntimeServices()->GetVariable(u"V", &kVendor, nullptr, &size, &byte), EFI_SUCCESS);
  // The call that met the fault is counted along with the two that succeeded.
  EXPECT_EQ(fw.CallCount("GetVariable"), 3);
}

// ---- Protocol database ---------------------------------------------------------

TEST(SimProtocols, InstallRefusesASecondInstanceOnOneHandle) {
  Firmware fw;
  EFI_BOOT_SERVICES* bs = fw.BootServices();
  // The firmware hands interfaces back as plain pointers, so the address of any local serves as
  // one; the tests compare only identity.
  int first = 0, second = 0;
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(bs->InstallProtocolInterface(&handle, &kProtocol, EFI_NATIVE_INTERFACE, &first),
            EFI_SUCCESS);
  ASSERT_NE(handle, nullptr);  // a NULL handle asks for a new one
  EXPECT_EQ(bs->InstallProtocolInterface(&handle, &kProtocol, EFI_NATIVE_INTERFACE, &second),
            EFI_INVALID_PARAMETER);
  // The refused install must not have replaced the interface already there.
  EXPECT_EQ(fw.GetProtocol(handle, kProtocol), &first);

  EFI_HANDLE other = nullptr;
  ASSERT_EQ(bs->InstallProtocolInterface(&other, &kProtocol, EFI_NATIVE_INTERFACE, &second),
            EFI_SUCCESS);
  EXPECT_NE(other, handle);
  EXPECT_EQ(fw.HandlesWith(kProtocol), (std::vector<EFI_HANDLE>{handle, other}));

  // The address of a local is not a handle this firmware gave out, so the install is refused
  // instead of creating a handle for it.
  EFI_HANDLE bogus = &first;
  EXPECT_EQ(bs->InstallProtocolInterface(&bogus, &kProtocol, EFI_NATIVE_INTERFACE, &second),
            EFI_INVALID_PARAMETER);
}

TEST(SimProtocols, LocateProtocolReportsANullInterface) {
  Firmware fw;
  EFI_BOOT_SERVICES* bs = fw.BootServices();
  // Preset to a non-null address, so the null expected below can only come from LocateProtocol
  // writing it.
  void* interface = &fw;
  EXPECT_EQ(bs->LocateProtocol(&kProtocol, nullptr, &interface), EFI_NOT_FOUND);
  EXPECT_EQ(interface, nullptr);

  // A protocol may be installed with a null interface. LocateProtocol then reports EFI_SUCCESS and
  // hands out null, so a caller that checks only the status would go on to dereference null.
  fw.InstallProtocol(fw.NewHandle(), kProtocol, nullptr);
  interface = &fw;
  EXPECT_EQ(bs->LocateProtocol(&kProtocol, nullptr, &interface), EFI_SUCCESS);
  EXPECT_EQ(interface, nullptr);
}

// LocateProtocol takes the interface installed first, whatever the handles'
// creation order; a reinstall moves an interface to the end of that order.
TEST(SimProtocols, SearchesFollowTheProtocolsInstallOrder) {
  Firmware fw;
  EFI_BOOT_SERVICES* bs = fw.BootServices();
  int first = 1, second = 2, renewed = 3;
  // The handles are created in one order and get the protocol in the other, so the two orders
  // cannot be confused in the results.
  EFI_HANDLE older = fw.NewHandle();
  EFI_HANDLE newer = fw.NewHandle();
  fw.InstallProtocol(newer, kProtocol, &first);
  fw.InstallProtocol(older, kProtocol, &second);
  void* interface = nullptr;
  ASSERT_EQ(bs->LocateProtocol(&kProtocol, nullptr, &interface), EFI_SUCCESS);
  EXPECT_EQ(interface, &first);
  EFI_HANDLE handles[2] = {};
  // LocateHandle counts its buffer in bytes, not in handles.
  UINTN size = sizeof(handles);
  ASSERT_EQ(bs->LocateHandle(ByProtocol, &kProtocol, nullptr, &size, handles), EFI_SUCCESS);
  EXPECT_EQ(handles[0], newer);
  EXPECT_EQ(handles[1], older);

  // Replaces first by renewed on the handle that led the order. That handle moves behind older, so
  // the next LocateProtocol finds second, not renewed.
  ASSERT_EQ(bs->ReinstallProtocolInterface(newer, &kProtocol, &first, &renewed), EFI_SUCCESS);
  ASSERT_EQ(bs->LocateProtocol(&kProtocol, nullptr, &interface), EFI_SUCCESS);
  EXPECT_EQ(interface, &second);
  EXPECT_EQ(fw.HandlesWith(kProtocol), (std::vector<EFI_HANDLE>{older, newer}));
  UINTN allSize = sizeof(handles);
  ASSERT_EQ(bs->LocateHandle(AllHandles, nullptr, nullptr, &allSize, handles), EFI_SUCCESS);
  EXPECT_EQ(handles[0], older);  // every handle: creation order
}

// The context must point to an int that outlives the event; each run adds one to it.
VOID EFIAPI CountNotify(EFI_EVENT, VOID* context) { ++*static_cast<int*>(context); }

// Follows one registration from creation to the closing of its event. Two things are tracked
// separately: how often the event was signalled, in notified, and which handles the registration
// has yet to hand out, through next.
TEST(SimProtocols, RegisterProtocolNotifySignalsEachInstallAndHandsOutTheHandlesOnce) {
  Firmware fw;
  EFI_BOOT_SERVICES* bs = fw.BootServices();
  int a = 0, b = 0, c = 0;
  // Installed before the registration exists, so it raises no notification but is still handed out
  // by the first search.
  EFI_HANDLE before = fw.NewHandle();
  fw.InstallProtocol(before, kProtocol, &a);

  int notified = 0;
  EFI_EVENT event = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &notified, &event),
            EFI_SUCCESS);
  void* registration = nullptr;
  // Without an event there is nothing to signal, so the registration is refused.
  EXPECT_EQ(bs->RegisterProtocolNotify(&kProtocol, nullptr, &registration),
            EFI_INVALID_PARAMETER);
  ASSERT_EQ(bs->RegisterProtocolNotify(&kProtocol, event, &registration), EFI_SUCCESS);
  // Registering does not signal the event for instances that are already installed.
  EXPECT_EQ(notified, 0);

  // Asks the registration for one handle. A success uses that handle up, so calls have to be made
  // in the order of the installs; EFI_NOT_FOUND means that nothing new is left. The protocol
  // argument is null because the registration already stands for it.
  auto next = [&](EFI_HANDLE& handle) {
    UINTN size = sizeof(handle);
    return bs->LocateHandle(ByRegisterNotify, nullptr, registration, &size, &handle);
  };
  EFI_HANDLE found = nullptr;
  // EDK II starts a registration at the protocol's first install.
  ASSERT_EQ(next(found), EFI_SUCCESS);
  EXPECT_EQ(found, before);
  EXPECT_EQ(next(found), EFI_NOT_FOUND);

  EFI_HANDLE installed = nullptr;
  ASSERT_EQ(bs->InstallProtocolInterface(&installed, &kProtocol, EFI_NATIVE_INTERFACE, &b),
            EFI_SUCCESS);
  // The notify function has already run by the time the install returns, so no further step is
  // needed before checking the count.
  EXPECT_EQ(notified, 1);
  EFI_HANDLE other = nullptr;  // another protocol signals nothing
  ASSERT_EQ(bs->InstallProtocolInterface(&other, &gEfiDevicePathProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &c),
            EFI_SUCCESS);
  EXPECT_EQ(notified, 1);
  // Too small a buffer hands nothing out: the same handle comes next.
  UINTN size = 0;
  EXPECT_EQ(bs->LocateHandle(ByRegisterNotify, nullptr, registration, &size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  // The failed call reports the room for a single handle, the one that is next in line.
  EXPECT_EQ(size, sizeof(EFI_HANDLE));
  ASSERT_EQ(next(found), EFI_SUCCESS);
  EXPECT_EQ(found, installed);
  EXPECT_EQ(next(found), EFI_NOT_FOUND);

  // A reinstall counts as an install.
  ASSERT_EQ(bs->ReinstallProtocolInterface(before, &kProtocol, &a, &c), EFI_SUCCESS);
  // The handle was already handed out once, yet the reinstall both signals the event and queues
  // the handle again.
  EXPECT_EQ(notified, 2);
  UINTN count = 0;
  EFI_HANDLE* buffer = nullptr;
  // LocateHandleBuffer draws on the same registration as LocateHandle, so the handle it returns is
  // used up and next finds nothing afterwards.
  ASSERT_EQ(bs->LocateHandleBuffer(ByRegisterNotify, nullptr, registration, &count, &buffer),
            EFI_SUCCESS);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(buffer[0], before);
  // The buffer belongs to the caller; leaving it would break the check for zero outstanding
  // allocations at the end.
  bs->FreePool(buffer);
  EXPECT_EQ(next(found), EFI_NOT_FOUND);

  // Closing the event ends the registration.
  ASSERT_EQ(bs->CloseEvent(event), EFI_SUCCESS);
  EFI_HANDLE last = nullptr;
  ASSERT_EQ(bs->InstallProtocolInterface(&last, &kProtocol, EFI_NATIVE_INTERFACE, &c),
            EFI_SUCCESS);
  EXPECT_EQ(notified, 2);
  // The registration value itself is now refused. While it was alive, running out of handles gave
  // EFI_NOT_FOUND instead.
  EXPECT_EQ(next(found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(fw.OutstandingAllocations(), 0u);
  EXPECT_TRUE(fw.Errors().empty());
}

TEST(SimProtocols, HandleBufferComesFromThePoolAndTestOpensSeePresence) {
  Firmware fw;
  EFI_BOOT_SERVICES* bs = fw.BootServices();
  // Starts at a non-zero value so that the failing call can be seen to reset it to 0.
  UINTN count = 7;
  EFI_HANDLE* buffer = nullptr;
  EXPECT_EQ(bs->LocateHandleBuffer(ByProtocol, &kProtocol, nullptr, &count, &buffer),
            EFI_NOT_FOUND);
  EXPECT_EQ(count, 0u);
  // A search without a match must not leave a buffer behind, since the caller has nothing to free.
  EXPECT_EQ(fw.OutstandingAllocations(), 0u);

  int gop = 0;
  EFI_HANDLE a = fw.NewHandle();
  EFI_HANDLE b = fw.NewHandle();
  fw.InstallProtocol(b, kProtocol, &gop);
  fw.InstallProtocol(a, kProtocol, &gop);
  fw.InstallProtocol(b, gEfiDevicePathProtocolGuid, &gop);
  ASSERT_EQ(bs->LocateHandleBuffer(ByProtocol, &kProtocol, nullptr, &count, &buffer), EFI_SUCCESS);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(buffer[0], b);  // the protocol's install order, not handle creation order
  EXPECT_EQ(buffer[1], a);
  EXPECT_TRUE(fw.OwnsPool(buffer));

  // A test open only asks whether the protocol is present, so it needs no interface pointer.
  // Handle a lacks the device path and b has it, which gives the two answers.
  EXPECT_EQ(bs->OpenProtocol(a, &gEfiDevicePathProtocolGuid, nullptr, a, nullptr,
                             EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
            EFI_UNSUPPORTED);
  EXPECT_EQ(bs->OpenProtocol(b, &gEfiDevicePathProtocolGuid, nullptr, a, nullptr,
                             EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
            EFI_SUCCESS);
  void* interface = nullptr;
  EXPECT_EQ(bs->HandleProtocol(b, &kProtocol, &interface), EFI_SUCCESS);
  EXPECT_EQ(interface, &gop);
  EXPECT_EQ(bs->HandleProtocol(a, &gEfiDevicePathProtocolGuid, &interface), EFI_UNSUPPORTED);

  EXPECT_EQ(bs->FreePool(buffer), EFI_SUCCESS);
  EXPECT_EQ(fw.OutstandingAllocations(), 0u);
  EXPECT_TRUE(fw.Errors().empty());
}

// ---- Events ----------------------------------------------------------------------

struct Probe {
  // Points to the fixture's log, shared by its probes, so the entries show the order in which
  // different events ran.
  std::vector<std::string>* log;
  std::string name;
  EFI_BOOT_SERVICES* bs;
  EFI_EVENT closeOnRun = nullptr;   // closed by the notify function
  EFI_EVENT signalOnRun = nullptr;  // signalled by the notify function
};

// Logs the probe's name first, then signals, then closes. The second entry, "returns", is written
// only by a probe that signals: whatever the signal set off stands before it if it ran nested, and
// after it if it was merely queued.
VOID EFIAPI RecordNotify(EFI_EVENT event, VOID* context) {
  auto* probe = static_cast<Probe*>(context);
  probe->log->push_back(probe->name);
  if (probe->signalOnRun != nullptr) probe->bs->SignalEvent(probe->signalOnRun);
  if (probe->closeOnRun != nullptr) probe->bs->CloseEvent(probe->closeOnRun);
  if (probe->signalOnRun != nullptr) probe->log->push_back(probe->name + " returns");
}

class SimEventsTest : public testing::Test {
 protected:
  // Creates an event whose context is a new probe and returns it, or null if creation failed.
  // Passing a null group makes an event that belongs to no group.
  EFI_EVENT Create(EFI_TPL tpl, const std::string& name, const EFI_GUID* group = &kGroup) {
    // Each probe has its own heap allocation because the firmware keeps its address as the
    // context; probes stored directly in the vector would move when it grows.
    probes_.push_back(std::make_unique<Probe>(Probe{&log_, name, fw_.BootServices()}));
    EFI_EVENT event = nullptr;
    // EXPECT_EQ rather than ASSERT_EQ, which cannot be used in a function that returns a value.
    EXPECT_EQ(fw_.BootServices()->CreateEventEx(EVT_NOTIFY_SIGNAL, tpl, RecordNotify,
                                                probes_.back().get(), group, &event),
              EFI_SUCCESS);
    return event;
  }
  // The reference stays valid after further calls to Create, since the vector moves only the
  // owning pointers. The probe can therefore be changed after its event exists.
  Probe& LastProbe() { return *probes_.back(); }

  Firmware fw_;
  std::vector<std::string> log_;
  std::vector<std::unique_ptr<Probe>> probes_;
};

// EDK II queues a group's members newest first: within a TPL the event
// created last runs first.
TEST_F(SimEventsTest, GroupRunsHigherTplFirstThenNewestFirst) {
  EFI_EVENT c1 = Create(TPL_CALLBACK, "c1");
  Create(TPL_NOTIFY, "n1");
  Create(TPL_CALLBACK, "c2");
  Create(TPL_NOTIFY, "n2");
  // Belongs to a different group, so it counts towards the total of 5 but must not show up in the
  // log.
  Create(TPL_NOTIFY, "elsewhere", &kProtocol);
  EXPECT_EQ(fw_.EventCount(&kGroup), 4u);
  EXPECT_EQ(fw_.EventCount(), 5u);

  // Signalling a single member signals its whole group, so this gives the same order as
  // SignalEventGroup does below.
  ASSERT_EQ(fw_.BootServices()->SignalEvent(c1), EFI_SUCCESS);
  EXPECT_EQ(log_, (std::vector<std::string>{"n2", "n1", "c2", "c1"}));
  log_.clear();
  fw_.SignalEventGroup(kGroup);
  EXPECT_EQ(log_, (std::vector<std::string>{"n2", "n1", "c2", "c1"}));
}

TEST_F(SimEventsTest, LowerTplSignalledFromANotifyRunsAfterItReturns) {
  EFI_EVENT callback = Create(TPL_CALLBACK, "callback", nullptr);
  Create(TPL_NOTIFY, "notify");
  // The notify function runs at TPL_NOTIFY, above the callback's level, so the signal can only
  // queue the callback. A nested run would log "callback" before "notify returns".
  LastProbe().signalOnRun = callback;
  fw_.SignalEventGroup(kGroup);
  EXPECT_EQ(log_, (std::vector<std::string>{"notify", "notify returns", "callback"}));
}

TEST_F(SimEventsTest, CloseEventInsideANotify) {
  // Newest first: created in reverse of the order they are queued in.
  EFI_EVENT victim = Create(TPL_CALLBACK, "victim");  // queued behind its closer
  Create(TPL_CALLBACK, "closer");
  Probe& closer = LastProbe();
  closer.closeOnRun = victim;
  // Created last, so it runs first. The queue is self, closer, victim: self closes itself while
  // running, then closer closes victim, which is still waiting and must be dropped from the queue.
  EFI_EVENT self = Create(TPL_CALLBACK, "self");
  LastProbe().closeOnRun = self;

  fw_.SignalEventGroup(kGroup);
  EXPECT_EQ(log_, (std::vector<std::string>{"self", "closer"}));
  // Only closer is left of the three members.
  EXPECT_EQ(fw_.EventCount(&kGroup), 1u);
  log_.clear();
  // The victim is already closed. Closing it a second time would be recorded as an error and spoil
  // the check below.
  closer.closeOnRun = nullptr;
  fw_.SignalEventGroup(kGroup);
  EXPECT_EQ(log_, (std::vector<std::string>{"closer"}));
  EXPECT_TRUE(fw_.Errors().empty());
  // A closed event is gone for good: closing it again is misuse.
  EXPECT_EQ(fw_.BootServices()->CloseEvent(self), EFI_INVALID_PARAMETER);
  EXPECT_EQ(fw_.Errors().size(), 1u);
}

TEST_F(SimEventsTest, CreateRefusesBadArguments) {
  EFI_BOOT_SERVICES* bs = fw_.BootServices();
  EFI_EVENT event = nullptr;
  // A stack probe is enough here, because no event that could keep its address is ever created.
  Probe probe{&log_, "x", bs};
  struct Case { UINT32 type; EFI_TPL tpl; EFI_EVENT_NOTIFY notify; EFI_EVENT* out; };
  // Each case has one defect: no notify function, a TPL too low for a notification, a TPL too high
  // for one, two notify types at once, and no place for the resulting event.
  for (const Case& c : {Case{EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, &event},
                        Case{EVT_NOTIFY_SIGNAL, TPL_APPLICATION, RecordNotify, &event},
                        Case{EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, RecordNotify, &event},
                        Case{EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, RecordNotify, &event},
                        Case{EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, nullptr}}) {
    EXPECT_EQ(bs->CreateEventEx(c.type, c.tpl, c.notify, &probe, &kGroup, c.out),
              EFI_INVALID_PARAMETER);
  }
  // A refused call leaves no half-made event registered.
  EXPECT_EQ(fw_.EventCount(), 0u);
}

// ---- Pool -----------------------------------------------------------------------

TEST(SimPool, AccountsEveryBufferAndFailsTheNthAllocation) {
  Firmware fw;
  EFI_BOOT_SERVICES* bs = fw.BootServices();
  // Lets two allocations through and fails the third, the one for 30 bytes; the fourth works
  // again.
  fw.InjectFault("AllocatePool", EFI_OUT_OF_RESOURCES, 2, 1);
  std::vector<void*> buffers;
  std::vector<EFI_STATUS> statuses;
  for (UINTN size : {10u, 20u, 30u, 40u}) {
    // Non-null on purpose: a failed allocation has to overwrite it with null.
    void* buffer = &fw;
    statuses.push_back(bs->AllocatePool(EfiBootServicesData, size, &buffer));
    if (!EFI_ERROR(statuses.back())) buffers.push_back(buffer);
    else EXPECT_EQ(buffer, nullptr);
  }
  EXPECT_EQ(statuses, (std::vector<EFI_STATUS>{EFI_SUCCESS, EFI_SUCCESS, EFI_OUT_OF_RESOURCES,
                                               EFI_SUCCESS}));
  EXPECT_EQ(fw.OutstandingAllocations(), 3u);
  // 10 + 20 + 40 = 70; the failed request for 30 bytes is not counted.
  EXPECT_EQ(fw.OutstandingBytes(), 70u);
  // Pool is not zeroed.
  EXPECT_EQ(static_cast<uint8_t*>(buffers[0])[9], Firmware::kPoolJunk);
  std::vector<Firmware::Allocation> outstanding = fw.Outstanding();
  ASSERT_EQ(outstanding.size(), 3u);
  // The list is in allocation order, so the third entry is the 40-byte buffer.
  EXPECT_EQ(outstanding[2].size, 40u);
  EXPECT_NE(outstanding[0].callSite, nullptr);
  EXPECT_NE(fw.DescribeOutstanding().find("40 bytes"), std::string::npos);

  // Frees the 20-byte buffer, which leaves 70 - 20 = 50 bytes.
  EXPECT_EQ(bs->FreePool(buffers[1]), EFI_SUCCESS);
  EXPECT_EQ(fw.OutstandingBytes(), 50u);
  EXPECT_TRUE(fw.Errors().empty());
  // Freeing twice, or something never allocated, is recorded and refused.
  EXPECT_EQ(bs->FreePool(buffers[1]), EFI_INVALID_PARAMETER);
  int local = 0;
  EXPECT_EQ(bs->FreePool(&local), EFI_INVALID_PARAMETER);
  EXPECT_EQ(fw.Errors().size(), 2u);
  // Neither refused call changed the accounting: the 10-byte and 40-byte buffers remain.
  EXPECT_EQ(fw.OutstandingAllocations(), 2u);
}

TEST(SimPool, PersistentFaultAndWrongType) {
  Firmware fw;
  // A count of -1 never runs out: after one success each allocation fails until ClearFaults is
  // called.
  fw.InjectFault("AllocatePool", EFI_OUT_OF_RESOURCES, 1, -1);
  void* first = fw.AllocatePool(8);
  EXPECT_NE(first, nullptr);
  for (int i = 0; i < 3; i++) EXPECT_EQ(fw.AllocatePool(8), nullptr);
  // Has to come before the next call; otherwise the fault, not the memory type, could be what
  // makes it fail.
  fw.ClearFaults();
  void* buffer = nullptr;
  EXPECT_EQ(fw.BootServices()->AllocatePool(EfiConventionalMemory, 8, &buffer),
            EFI_INVALID_PARAMETER);
  fw.FreePool(first);
  EXPECT_EQ(fw.OutstandingAllocations(), 0u);
}

// ---- Tables ---------------------------------------------------------------------

const EFI_HOB_HANDOFF_INFO_TABLE* FindHandoff(EFI_SYSTEM_TABLE* st) {
  for (UINTN i = 0; i < st->NumberOfTableEntries; i++) {
    if (EfiGuidEqual(&st->ConfigurationTable[i].VendorGuid, &gEfiHobListGuid)) {
      // The cast relies on the list beginning with the hand-off block; callers check HobType
      // before they trust the other fields.
      return static_cast<const EFI_HOB_HANDOFF_INFO_TABLE*>(st->ConfigurationTable[i].VendorTable);
    }
  }
  return nullptr;
}

TEST(SimTables, RevisionAndHandOffBlockList) {
  Firmware fw;
  EFI_SYSTEM_TABLE* st = fw.SystemTable();
  EXPECT_EQ(st->BootServices, fw.BootServices());
  EXPECT_EQ(st->RuntimeServices, fw.RuntimeServices());
  fw.SetRevision(EFI_1_10_SYSTEM_TABLE_REVISION);
  EXPECT_EQ(st->Hdr.Revision, EFI_1_10_SYSTEM_TABLE_REVISION);

  fw.SetBootMode(BOOT_ON_S4_RESUME);
  const EFI_HOB_HANDOFF_INFO_TABLE* handoff = FindHandoff(st);
  ASSERT_NE(handoff, nullptr);
  EXPECT_EQ(handoff->Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(handoff->BootMode, static_cast<EFI_BOOT_MODE>(BOOT_ON_S4_RESUME));
  // The list is deliberately not the first entry, so code that looks only at entry 0 instead of
  // searching by GUID would miss it.
  EXPECT_FALSE(EfiGuidEqual(&st->ConfigurationTable[0].VendorGuid, &gEfiHobListGuid));

  // Without a boot mode the entry disappears from the table altogether. The earlier handoff
  // pointer is not used after this point.
  fw.SetBootMode(std::nullopt);
  EXPECT_EQ(FindHandoff(st), nullptr);
}

// ---- CMOS ---------------------------------------------------------------------

TEST(SimCmos, IndexAndDataPorts) {
  Cmos cmos;
  cmos.Write(0x6A, 0xF0);
  // Port 0x70 selects the byte and port 0x71 reads or writes it. The selection stays in force, so
  // the write below needs no second select.
  cmos.OutPort(0x70, 0x6A);
  EXPECT_EQ(cmos.InPort(0x71), 0xF0);
  cmos.OutPort(0x71, 0xF1);
  EXPECT_EQ(cmos.Read(0x6A), 0xF1);
  EXPECT_FALSE(cmos.NmiMasked());

  // Bit 7 of the index is the NMI mask, not part of the index.
  cmos.OutPort(0x70, 0x80 | 0x10);
  EXPECT_TRUE(cmos.NmiMasked());
  EXPECT_EQ(cmos.SelectedIndex(), 0x10);
  cmos.OutPort(0x71, 0x55);
  EXPECT_EQ(cmos.Read(0x10), 0x55);

  EXPECT_EQ(cmos.InPort(0x70), 0xFF);  // write-only
  // A port the chip does not serve reads as 0xFF, and a write to it changes nothing.
  EXPECT_EQ(cmos.InPort(0x72), 0xFF);
  cmos.OutPort(0x72, 0x00);
  EXPECT_EQ(cmos.Read(0x10), 0x55);

  // Five OutPort and three InPort calls make eight entries. Read and Write reach the storage
  // directly and are not logged.
  ASSERT_EQ(cmos.Log().size(), 8u);
  EXPECT_EQ(cmos.Log()[0], (Cmos::Access{0x70, true, 0x6A}));
  // The middle field is true for a write and false for a read; the last is the value transferred.
  EXPECT_EQ(cmos.Log()[1], (Cmos::Access{0x71, false, 0xF0}));
}

// ---- Loader and machine ------------------------------------------------------------

TEST(SimLoader, EveryImageIsAPrivateFreshCopy) {
  Cmos cmos;
  // Held by pointer so that it can be unloaded before the third image is loaded.
  auto first = std::make_unique<DriverImage>();
  auto* firstHook = static_cast<SPLASH_HOST_PORT_IO*>(first->Symbol("gSplashHostPortIo"));
  ASSERT_NE(firstHook, nullptr);
  // Only the first image is connected. If the images shared their globals, the second one's Read8
  // would no longer be null.
  first->ConnectPorts(&cmos);
  DriverImage second;
  auto* secondHook = static_cast<SPLASH_HOST_PORT_IO*>(second.Symbol("gSplashHostPortIo"));
  EXPECT_NE(firstHook, secondHook);
  EXPECT_EQ(secondHook->Read8, nullptr);
  EXPECT_TRUE(first->Contains(firstHook));
  EXPECT_FALSE(second.Contains(firstHook));
  first.reset();
  DriverImage third;  // may reuse the first one's descriptor number
  auto* thirdHook = static_cast<SPLASH_HOST_PORT_IO*>(third.Symbol("gSplashHostPortIo"));
  // Would be non-null if loading had reused the state of the connected image that was just
  // destroyed.
  EXPECT_EQ(thirdHook->Read8, nullptr);
}

TEST(SimLoader, MissingFileIsAClearError) {
  EXPECT_THROW(DriverImage("/nonexistent/SplashDxe.so"), std::runtime_error);
}

Machine::Config PromptFallbackConfig() {
  Machine::Config config;
  // Leaves every byte zero except the two set below, so the prompt position is (0, 0), which
  // counts as not fixed.
  std::vector<uint8_t> morvex(242, 0);
  morvex[39] = 1;  // prompt on
  morvex[41] = 1;  // text fallback when no position is fixed
  config.config = morvex;
  return config;
}

TEST(SimMachine, EachBootStartsFromTheDriversInitialState) {
  // The fallback moves the prompt position off (0, 0), which keeps a second
  // fallback from happening within one boot; a fresh boot falls back again.
  for (int boot = 0; boot < 3; boot++) {
    Machine machine(PromptFallbackConfig());
    ASSERT_EQ(machine.Start(), EFI_SUCCESS) << "boot " << boot;
    // Signalled twice within one boot: the first signal triggers the fallback and its SetMode
    // call, the second must not add another.
    machine.SignalPromptGroup();
    machine.SignalPromptGroup();
    EXPECT_EQ(machine.console().CallsTo("SetMode").size(), 1u) << "boot " << boot;
    EXPECT_TRUE(machine.firmware().Errors().empty());
    EXPECT_TRUE(machine.GuardsIntact());
  }
}

TEST(SimMachine, BootsAndServesItsOwnDriver) {
  // Both machines are alive at the same time, so anything their drivers shared would show up as
  // one machine's action visible in the other.
  Machine a;
  Machine b;
  ASSERT_EQ(a.Start(), EFI_SUCCESS);
  ASSERT_EQ(b.Start(), EFI_SUCCESS);
  ASSERT_NE(a.Launch(), nullptr);
  ASSERT_NE(b.Launch(), nullptr);
  EXPECT_EQ(a.Launch()->Value, 16u);
  EXPECT_TRUE(a.driver()->Contains(reinterpret_cast<void*>(a.Launch()->ShowSplash)));
  EXPECT_FALSE(b.driver()->Contains(reinterpret_cast<void*>(a.Launch()->ShowSplash)));
  EXPECT_EQ(a.ShowSplash(), EFI_SUCCESS);
  EXPECT_NE(a.Control(), nullptr);
  // Only a showed its splash; b has been started but must not see the control that appeared in a.
  EXPECT_EQ(b.Control(), nullptr);
  EXPECT_EQ(a.Start(), EFI_ALREADY_STARTED);
  EXPECT_TRUE(a.firmware().Errors().empty());
  EXPECT_TRUE(a.GuardsIntact());
}

TEST(SimMachine, FaultsAndConfigMayChangeBeforeStart) {
  Machine machine;
  machine.Assemble();  // the platform side stays open until Start()
  // Takes effect although the machine is already assembled, because Start() still reads this
  // setting. The driver then publishes no launch interface, and ShowSplash() reports the same
  // EFI_NOT_FOUND.
  machine.config().imageDisplay = false;
  EXPECT_EQ(machine.Start(), EFI_NOT_FOUND);
  EXPECT_EQ(machine.Launch(), nullptr);
  EXPECT_EQ(machine.ShowSplash(), EFI_NOT_FOUND);

  Machine faulty;
  // Without counts, the fault hits the very first call.
  faulty.firmware().InjectFault("CreateEventEx", EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(faulty.Start(), EFI_OUT_OF_RESOURCES);
  // The launch interface exists even though Start() failed, so its presence alone does not prove a
  // successful start.
  EXPECT_NE(faulty.Launch(), nullptr);
  EXPECT_EQ(faulty.firmware().EventCount(&gPromptEventGroupGuid), 0u);

  Machine resized;
  resized.Assemble();
  // Unlike imageDisplay, the width is settled by Assemble(). Start() throws on a late change
  // rather than running with a configuration that no longer matches the assembled machine.
  resized.config().width = 800;
  EXPECT_THROW(resized.Start(), std::logic_error);
}

TEST(SimMachine, ConsoleHandleCarriesWhatConfigSays) {
  Machine graphics;
  EFI_HANDLE console = graphics.ConsoleHandle();
  EXPECT_TRUE(graphics.firmware().HasProtocol(console, gEfiGraphicsOutputProtocolGuid));
  EXPECT_TRUE(graphics.firmware().HasProtocol(console, gEfiDevicePathProtocolGuid));
  EXPECT_EQ(graphics.firmware().SystemTable()->ConOut, graphics.console().Protocol());

  Machine::Config config;
  // Removes graphics output from the whole machine, not just from the console handle, which still
  // carries text output.
  config.gop = false;
  config.hiiImageNull = true;
  Machine text(config);
  EXPECT_EQ(text.gop(), nullptr);
  EXPECT_TRUE(text.firmware().HandlesWith(gEfiGraphicsOutputProtocolGuid).empty());
  EXPECT_TRUE(text.firmware().HasProtocol(text.ConsoleHandle(), gEfiSimpleTextOutProtocolGuid));
  // The locate succeeds but yields null, so the driver has to check the pointer as well as the
  // status to give up with EFI_NOT_READY.
  EXPECT_EQ(text.Start(), EFI_NOT_READY);  // HII image located with a NULL interface
}

}  // namespace
}  // namespace splash::sim
