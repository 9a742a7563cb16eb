// The custom package check with each raster read value by value: the
// reference for the driver's code-by-code walk. Same contract as
// CheckLogoPackage; shares the driver's LZW decoder state.
#pragma once

#include "core/LogoPackageCheck.h"

namespace check_oracle {

LOGO_CHECK_FAULT CheckLogoPackageByValues(const UINT8 *Content, UINTN Size, UINTN *FaultOffset);

}  // namespace check_oracle
