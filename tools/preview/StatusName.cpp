/*
 * Returns the name EfiStatusName knows for a status or, when that is null, its value in 16 hex
 * digits.
 */
#include "tools/preview/StatusName.h"

#include <cstdio>

#include "uefi/StatusNames.h"

namespace splash::preview {

std::string StatusName(EFI_STATUS status) {
  if (const char* name = EfiStatusName(status); name != nullptr) return name;
  char text[40];
  std::snprintf(text, sizeof text, "EFI_STATUS 0x%016llX", static_cast<unsigned long long>(status));
  return text;
}

}  // namespace splash::preview
