// The EDK II package's declarations against the driver's own: a platform
// built with SplashPkg must see the GUIDs the driver installs, consumes and
// reads, and the bench module must name SplashDxe's file to run before it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "include/ImageDisplay.h"
#include "include/SplashControl.h"
#include "include/SplashLaunch.h"
#include "include/SplashVariables.h"
#include "support/DriverGuids.h"

namespace {

// Compares the GUIDs written in the package's text files with the driver's C constants by bringing
// both to one uppercase registry-form string. The tests read files below SPLASH_SOURCE_DIR, turn
// declarations into a map from C name to that string, and look the expected names up in it. A file
// that cannot be opened reads as an empty string, so it shows up as a missing name or a missing
// FILE_GUID rather than as a read error.
std::string ReadFile(const std::string& relative) {
  std::ifstream file(std::string(SPLASH_SOURCE_DIR) + "/" + relative);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The text takes 36 characters and a terminator, which fit the 40-byte buffer. The hex digits are
// uppercase, so InfFileGuid has to raise its own result to the same case before the two can be
// compared.
std::string Format(const EFI_GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// C name -> GUID in registry form, from "gName = { 0x.., 0x.., 0x.., { 8 bytes }}".
std::map<std::string, std::string> DecGuids(const std::string& text) {
  // Groups 2 to 4 hold the three leading numbers without their 0x; group 5 takes the inner braces
  // whole, to be split at the commas below.
  static const std::regex declaration(
      R"((g\w+)\s*=\s*\{\s*0x([0-9A-Fa-f]+)\s*,\s*0x([0-9A-Fa-f]+)\s*,\s*0x([0-9A-Fa-f]+)\s*,)"
      R"(\s*\{([^}]*)\}\s*\})");
  std::map<std::string, std::string> guids;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration);
       it != std::sregex_iterator(); ++it) {
    EFI_GUID guid{};
    guid.Data1 = static_cast<UINT32>(std::stoul((*it)[2], nullptr, 16));
    guid.Data2 = static_cast<UINT16>(std::stoul((*it)[3], nullptr, 16));
    guid.Data3 = static_cast<UINT16>(std::stoul((*it)[4], nullptr, 16));
    std::string bytes = (*it)[5];
    std::istringstream list(bytes);
    std::string byte;
    int index = 0;
    while (std::getline(list, byte, ',') && index < 8) {
      // With base 16, stoul skips leading blanks and accepts the 0x prefix, so an item such as "
      // 0x4A" needs no trimming.
      guid.Data4[index++] = static_cast<UINT8>(std::stoul(byte, nullptr, 16));
    }
    // A declaration with fewer than eight bytes is dropped, so a test looking for its name finds
    // it undeclared.
    if (index == 8) {
      guids[(*it)[1]] = Format(guid);
    }
  }
  return guids;
}

std::optional<std::string> InfFileGuid(const std::string& text) {
  static const std::regex line(R"(FILE_GUID\s*=\s*([0-9A-Fa-f-]{36}))");
  std::smatch match;
  if (!std::regex_search(text, match, line)) {
    return std::nullopt;
  }
  std::string guid = match[1];
  for (char& c : guid) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return guid;
}

TEST(Edk2Package, DecDeclaresTheDriversGuids) {
  const auto guids = DecGuids(ReadFile("edk2/SplashPkg/SplashPkg.dec"));
  const std::map<std::string, EFI_GUID> expected = splash::test::DriverGuidsByName();
  // The token space of the package's PCDs is EDK II's alone.
  const size_t tokenSpaces = guids.count("gSplashPkgTokenSpaceGuid");
  EXPECT_EQ(tokenSpaces, 1u);
  for (const auto& [name, guid] : expected) {
    auto found = guids.find(name);
    ASSERT_NE(found, guids.end()) << name << " is not declared in SplashPkg.dec";
    EXPECT_EQ(found->second, Format(guid)) << name;
  }
  EXPECT_EQ(guids.size(), expected.size() + tokenSpaces)
      << "SplashPkg.dec declares GUIDs the driver lacks";
}

TEST(Edk2Package, BenchModuleRunsBeforeSplashDxesFile) {
  const auto bench = DecGuids(ReadFile("firmware-tests/edk2/SplashBenchPkg/SplashBenchPkg.dec"));
  const auto file = InfFileGuid(ReadFile("edk2/SplashPkg/SplashDxe/SplashDxe.inf"));
  // These two assertions end the test before the dereference of an empty optional or an at() that
  // would throw.
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(bench.count("gSplashDxeFileGuid"), 1u);
  EXPECT_EQ(bench.at("gSplashDxeFileGuid"), *file);
  EXPECT_NE(ReadFile("firmware-tests/edk2/SplashBenchPkg/SplashBenchDxe/SplashBenchDxe.dxs")
                .find("BEFORE gSplashDxeFileGuid"),
            std::string::npos);
}

}  // namespace
