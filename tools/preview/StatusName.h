// Names of EFI_STATUS values, for the preview report.
#pragma once

#include <string>

#include "uefi/Uefi.h"

namespace splash::preview {

// "EFI_SUCCESS", "EFI_NOT_FOUND", ...; unknown values as "EFI_STATUS 0x...".
std::string StatusName(EFI_STATUS status);

}  // namespace splash::preview
