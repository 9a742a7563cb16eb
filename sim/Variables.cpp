// The variable store behind GetVariable and SetVariable.
#include <cstring>

#include "sim/Firmware.h"
#include "sim/FirmwareInternal.h"

namespace splash::sim {
namespace {

// Longest name the store accepts, in characters; a name without a NUL within
// it is treated as unterminated.
constexpr size_t kMaxNameLength = 1024;

// The NUL must sit at index 0 to 1023, so at most 1023 characters are copied. On false, out keeps
// its old content.
bool ReadName(const CHAR16* name, std::u16string& out) {
  for (size_t i = 0; i < kMaxNameLength; i++) {
    if (name[i] == 0) {
      out.assign(name, i);
      return true;
    }
  }
  return false;
}

}  // namespace

// Names decide first and the raw GUID bytes break ties. The byte order has no numeric meaning; the
// map needs just a consistent order in which equal keys compare equal.
bool Firmware::VariableKey::operator<(const VariableKey& other) const {
  if (name != other.name) return name < other.name;
  return std::memcmp(&guid, &other.guid, sizeof guid) < 0;
}

// Replaces attributes and data together and skips the fault and argument checks, which
// DoSetVariable makes before it ends here.
void Firmware::SetVariable(std::u16string name, const EFI_GUID& guid, uint32_t attributes,
                           std::vector<uint8_t> data) {
  variables_[VariableKey{std::move(name), guid}] = Variable{attributes, std::move(data)};
}

void Firmware::DeleteVariable(std::u16string name, const EFI_GUID& guid) {
  variables_.erase(VariableKey{std::move(name), guid});
}

// The pointer refers into the store, so it must not be used after that variable is deleted.
const Firmware::Variable* Firmware::FindVariable(std::u16string_view name,
                                                 const EFI_GUID& guid) const {
  auto found = variables_.find(VariableKey{std::u16string(name), guid});
  return found == variables_.end() ? nullptr : &found->second;
}

EFI_STATUS Firmware::DoGetVariable(const CHAR16* name, const EFI_GUID* guid,
                                   UINT32* attributes, UINTN* dataSize, void* data) {
  if (auto fault = Fault("GetVariable")) return *fault;
  if (name == nullptr || guid == nullptr || dataSize == nullptr) return EFI_INVALID_PARAMETER;
  std::u16string key;
  if (!ReadName(name, key)) return EFI_INVALID_PARAMETER;
  const Variable* variable = FindVariable(key, *guid);
  if (variable == nullptr) return EFI_NOT_FOUND;
  const UINTN size = variable->data.size();
  if (*dataSize < size) {
    // Nothing is copied; the caller learns the size it needs and, as UEFI
    // 2.7 and EDK II have it, the attributes.
    *dataSize = size;
    if (attributes != nullptr) *attributes = variable->attributes;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (data == nullptr && size != 0) return EFI_INVALID_PARAMETER;
  if (size != 0) std::memcpy(data, variable->data.data(), size);
  *dataSize = size;
  if (attributes != nullptr) *attributes = variable->attributes;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::DoSetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                                   UINTN dataSize, const void* data) {
  if (auto fault = Fault("SetVariable")) return *fault;
  if (name == nullptr || guid == nullptr) return EFI_INVALID_PARAMETER;
  std::u16string key;
  // An empty name is refused here, whereas DoGetVariable looks it up like any other.
  if (!ReadName(name, key) || key.empty()) return EFI_INVALID_PARAMETER;
  constexpr UINT32 kKnown = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                            EFI_VARIABLE_RUNTIME_ACCESS;
  // Comes before the delete case, so an unknown bit is refused even with a size of zero.
  if ((attributes & ~kKnown) != 0) return EFI_UNSUPPORTED;
  // Runtime access without boot-service access is not a valid combination.
  if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0 &&
      (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // A size of zero or no access attributes deletes the variable.
  if (dataSize == 0 || (attributes & (EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                      EFI_VARIABLE_RUNTIME_ACCESS)) == 0) {
    // EFI_VARIABLE_NON_VOLATILE alone also lands here, since it grants no access.
    return variables_.erase(VariableKey{key, *guid}) != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  if (data == nullptr) return EFI_INVALID_PARAMETER;
  const auto* bytes = static_cast<const uint8_t*>(data);
  SetVariable(std::move(key), *guid, attributes, std::vector<uint8_t>(bytes, bytes + dataSize));
  return EFI_SUCCESS;
}

}  // namespace splash::sim
