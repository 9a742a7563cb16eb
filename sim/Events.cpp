// Events and event groups. Signalled notify-signal events are queued and run
// highest TPL first, in queue order within a TPL (a group's members are
// queued newest first, as EDK II does); a notification only runs
// while the current TPL is below its own, so a notify function that signals
// an event of its own or a lower TPL sees it run after it returns.
#include <algorithm>

#include "sim/Firmware.h"
#include "sim/FirmwareInternal.h"

namespace splash::sim {
namespace {

constexpr UINT32 kKnownEventTypes = EVT_TIMER | EVT_RUNTIME | 0x20000000U | EVT_NOTIFY_WAIT |
                                    EVT_NOTIFY_SIGNAL | 0x00000003U;

}  // namespace

Firmware::Event* Firmware::FindEvent(EFI_EVENT event) const {
  auto found = eventIndex_.find(event);
  return found == eventIndex_.end() ? nullptr : found->second;
}

EFI_STATUS Firmware::DoCreateEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify,
                                   const void* context, const EFI_GUID* group,
                                   EFI_EVENT* event, bool ex) {
  if (auto fault = Fault(ex ? "CreateEventEx" : "CreateEvent")) return *fault;
  if (event == nullptr || (type & ~kKnownEventTypes) != 0) return EFI_INVALID_PARAMETER;
  const bool wait = (type & EVT_NOTIFY_WAIT) != 0;
  const bool signal = (type & EVT_NOTIFY_SIGNAL) != 0;
  if (wait && signal) return EFI_INVALID_PARAMETER;
  if (wait || signal) {
    if (notify == nullptr || tpl <= TPL_APPLICATION || tpl >= TPL_HIGH_LEVEL) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // These two types name their own groups and take no other.
  if (group != nullptr &&
      (type == EVT_SIGNAL_EXIT_BOOT_SERVICES || type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE)) {
    return EFI_INVALID_PARAMETER;
  }
  auto record = std::make_unique<Event>();
  record->type = type;
  record->tpl = tpl;
  record->notify = notify;
  record->context = const_cast<void*>(context);
  if (group != nullptr) {
    record->hasGroup = true;
    record->group = *group;
  }
  Event* raw = record.get();
  events_.push_back(std::move(record));
  eventIndex_.emplace(raw, raw);
  *event = raw;
  return EFI_SUCCESS;
}

void Firmware::QueueNotify(Event* event) {
  if (event->signalled) return;
  event->signalled = true;
  if ((event->type & EVT_NOTIFY_SIGNAL) != 0 && !event->queued) {
    event->queued = true;
    event->queueSequence = queueSequence_++;
    pending_.push_back(event);
  }
}

void Firmware::DispatchNotifications() {
  for (;;) {
    auto next = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if ((*it)->tpl <= currentTpl_) continue;
      if (next == pending_.end() || (*it)->tpl > (*next)->tpl ||
          ((*it)->tpl == (*next)->tpl && (*it)->queueSequence < (*next)->queueSequence)) {
        next = it;
      }
    }
    if (next == pending_.end()) return;
    Event* event = *next;
    pending_.erase(next);
    event->queued = false;
    event->signalled = false;
    EFI_TPL saved = currentTpl_;
    currentTpl_ = event->tpl;
    // The record outlives CloseEvent (closed records are kept), so a notify
    // function may close its own event.
    event->notify(event, event->context);
    currentTpl_ = saved;
  }
}

EFI_STATUS Firmware::DoSignalEvent(EFI_EVENT handle) {
  if (auto fault = Fault("SignalEvent")) return *fault;
  Event* event = FindEvent(handle);
  if (event == nullptr) return EFI_INVALID_PARAMETER;
  Signal(*event);
  return EFI_SUCCESS;
}

void Firmware::Signal(Event& event) {
  if (event.hasGroup) {
    SignalGroupMembers(event.group);
  } else {
    QueueNotify(&event);
  }
  DispatchNotifications();
}

void Firmware::SignalGroupMembers(const EFI_GUID& group) {
  // Newest first: EDK II keeps signal events newest at the head and queues a
  // group's members in that order, so members of one TPL run newest first.
  for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
    Event* member = it->get();
    if (!member->closed && member->hasGroup && EfiGuidEqual(&member->group, &group)) {
      QueueNotify(member);
    }
  }
}

void Firmware::SignalEventGroup(const EFI_GUID& group) {
  SignalGroupMembers(group);
  DispatchNotifications();
}

EFI_STATUS Firmware::DoCloseEvent(EFI_EVENT handle) {
  if (auto fault = Fault("CloseEvent")) return *fault;
  Event* event = FindEvent(handle);
  if (event == nullptr) {
    RecordError("CloseEvent of an unknown or closed event");
    return EFI_INVALID_PARAMETER;
  }
  event->closed = true;
  // Closing an event ends its protocol registrations.
  std::erase_if(notifies_, [handle](const auto& notify) { return notify->event == handle; });
  if (event->queued) {
    pending_.erase(std::find(pending_.begin(), pending_.end(), event));
    event->queued = false;
  }
  eventIndex_.erase(handle);
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::DoCheckEvent(EFI_EVENT handle) {
  if (auto fault = Fault("CheckEvent")) return *fault;
  Event* event = FindEvent(handle);
  if (event == nullptr || (event->type & EVT_NOTIFY_SIGNAL) != 0) return EFI_INVALID_PARAMETER;
  if (event->signalled) {
    event->signalled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

size_t Firmware::EventCount(const EFI_GUID* group) const {
  size_t count = 0;
  for (const auto& event : events_) {
    if (event->closed) continue;
    if (group == nullptr || (event->hasGroup && EfiGuidEqual(&event->group, group))) count++;
  }
  return count;
}

}  // namespace splash::sim
