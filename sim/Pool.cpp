// Pool memory: every buffer accounted with its size, type and call site, so a
// test can tell what the driver still holds and who allocated it.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/Firmware.h"
#include "sim/FirmwareInternal.h"

namespace splash::sim {
namespace {

bool ValidPoolType(EFI_MEMORY_TYPE type) {
  // OEM and OS ranges (0x70000000 and up) are valid pool types as well.
  return (type > EfiReservedMemoryType && type < EfiConventionalMemory) ||
         type == EfiPersistentMemory || static_cast<uint32_t>(type) >= 0x70000000u;
}

}  // namespace

void* Firmware::AllocateAccounted(size_t size, EFI_MEMORY_TYPE type, const void* callSite) {
  // malloc keeps ASan's redzones around every buffer, so an overrun is caught
  // at the offending write.
  void* buffer = std::malloc(size == 0 ? 1 : size);
  if (buffer == nullptr) return nullptr;
  std::memset(buffer, kPoolJunk, size);
  pool_.emplace(buffer, Allocation{buffer, size, type, callSite, poolSequence_++});
  return buffer;
}

EFI_STATUS Firmware::DoAllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer,
                                    const void* callSite) {
  if (auto fault = Fault("AllocatePool")) {
    if (buffer != nullptr) *buffer = nullptr;
    return *fault;
  }
  if (buffer == nullptr || !ValidPoolType(type)) return EFI_INVALID_PARAMETER;
  // Refuse sizes no machine has, rather than let malloc try.
  if (size > (UINTN{1} << 36)) {
    *buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  *buffer = AllocateAccounted(size, type, callSite);
  return *buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS Firmware::DoFreePool(void* buffer) {
  if (auto fault = Fault("FreePool")) return *fault;
  if (buffer == nullptr) {
    RecordError("FreePool(NULL)");
    return EFI_INVALID_PARAMETER;
  }
  auto found = pool_.find(buffer);
  if (found == pool_.end()) {
    char text[64];
    std::snprintf(text, sizeof text, "FreePool of unknown pointer %p", buffer);
    RecordError(text);
    return EFI_INVALID_PARAMETER;
  }
  std::free(found->second.address);
  pool_.erase(found);
  return EFI_SUCCESS;
}

void* Firmware::AllocatePool(size_t size, EFI_MEMORY_TYPE type) {
  void* buffer = nullptr;
  if (EFI_ERROR(DoAllocatePool(type, size, &buffer, __builtin_return_address(0)))) {
    return nullptr;
  }
  return buffer;
}

void Firmware::FreePool(void* buffer) { DoFreePool(buffer); }

bool Firmware::OwnsPool(const void* buffer) const { return pool_.count(buffer) != 0; }

size_t Firmware::OutstandingBytes() const {
  size_t total = 0;
  for (const auto& [address, allocation] : pool_) total += allocation.size;
  return total;
}

std::vector<Firmware::Allocation> Firmware::Outstanding() const {
  std::vector<Allocation> list;
  list.reserve(pool_.size());
  for (const auto& [address, allocation] : pool_) list.push_back(allocation);
  std::sort(list.begin(), list.end(),
            [](const Allocation& a, const Allocation& b) { return a.sequence < b.sequence; });
  return list;
}

std::string Firmware::DescribeOutstanding() const {
  std::string text;
  for (const Allocation& allocation : Outstanding()) {
    char line[256];
    Dl_info info{};
    if (dladdr(allocation.callSite, &info) != 0 && info.dli_fbase != nullptr) {
      // Module-relative, so addr2line on the module names the line.
      std::snprintf(line, sizeof line, "%zu bytes (type %u) from %s+0x%zx\n", allocation.size,
                    static_cast<unsigned>(allocation.type),
                    info.dli_fname ? info.dli_fname : "?",
                    static_cast<size_t>(static_cast<const char*>(allocation.callSite) -
                                        static_cast<const char*>(info.dli_fbase)));
    } else {
      std::snprintf(line, sizeof line, "%zu bytes (type %u) from %p\n", allocation.size,
                    static_cast<unsigned>(allocation.type), allocation.callSite);
    }
    text += line;
  }
  return text;
}

}  // namespace splash::sim
