// The driver's check of a custom package, run on a heap copy of exactly the
// content's bytes, so that AddressSanitizer reports any read past them.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "core/LogoPackageCheck.h"

namespace splash::test {

struct PackageVerdict {
  LOGO_CHECK_FAULT fault;
  UINTN offset;
};

inline PackageVerdict CheckExactCopy(const std::vector<uint8_t>& content) {
  auto copy = std::make_unique<UINT8[]>(content.size() + (content.empty() ? 1 : 0));
  std::copy(content.begin(), content.end(), copy.get());
  UINTN offset = 12345;
  const LOGO_CHECK_FAULT fault = CheckLogoPackage(copy.get(), content.size(), &offset);
  return {fault, offset};
}

}  // namespace splash::test
