// SplashPkg's C headers against the driver's own C++ type layer: the same
// record sizes and member offsets, GUID values, variable names and sizes, so
// that a C module built with the package talks to the driver the driver
// expects. The C side is compiled against a small shim of MdePkg's base types
// (tests/edk2-shim); the bench's C module checks the same records against
// MdePkg itself inside the EDK II build.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "cheaders/SplashPkgHeaders.h"
#include "include/ImageDisplay.h"
#include "include/SplashControl.h"
#include "include/SplashLaunch.h"
#include "include/SplashVariables.h"
#include "support/DriverGuids.h"

namespace {

TEST(CHeaderLayout, RecordsAndSizesAgree) {
#define LAYOUT_FACT(expression) {#expression, static_cast<unsigned long long>(expression)},
  const std::map<std::string, unsigned long long> expected = {
#include "cheaders/LayoutFacts.def"
  };
#undef LAYOUT_FACT
  const SPLASH_C_FACT* facts = nullptr;
  size_t count = SplashCLayoutFacts(&facts);
  ASSERT_EQ(count, expected.size());
  for (size_t index = 0; index < count; index++) {
    auto found = expected.find(facts[index].Expression);
    ASSERT_NE(found, expected.end()) << facts[index].Expression;
    EXPECT_EQ(facts[index].Value, found->second) << facts[index].Expression;
  }
}

TEST(CHeaderLayout, GuidsAgree) {
  const std::map<std::string, EFI_GUID> expected = splash::test::DriverGuidsByName();
  ASSERT_EQ(SplashCGuidCount(), expected.size());
  for (size_t index = 0; index < SplashCGuidCount(); index++) {
    unsigned char bytes[16];
    std::string name = SplashCGuid(index, bytes);
    auto found = expected.find(name);
    ASSERT_NE(found, expected.end()) << name;
    EXPECT_EQ(std::memcmp(bytes, &found->second, sizeof(bytes)), 0) << name;
  }
}

TEST(CHeaderLayout, VariableNamesAgree) {
  const std::map<std::string, std::u16string_view> expected = {
      {"SPLASH_LOGO_POLICY_VARIABLE_NAME", SPLASH_LOGO_POLICY_VARIABLE},
      {"SPLASH_LOGO_PACKAGE_VARIABLE_NAME", SPLASH_LOGO_PACKAGE_VARIABLE},
      {"SPLASH_PLATFORM_CONFIG_VARIABLE_NAME", SPLASH_PLATFORM_CONFIG_VARIABLE},
  };
  ASSERT_EQ(SplashCNameCount(), expected.size());
  for (size_t index = 0; index < SplashCNameCount(); index++) {
    const unsigned short* text = nullptr;
    std::string name = SplashCName(index, &text);
    auto found = expected.find(name);
    ASSERT_NE(found, expected.end()) << name;
    std::u16string value;
    for (; *text != 0; text++) value.push_back(static_cast<char16_t>(*text));
    EXPECT_TRUE(value == found->second) << name;
  }
}

}  // namespace
