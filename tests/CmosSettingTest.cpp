// The custom-logo flag's CMOS location as a platform sets it: the two bytes
// after the signature in the image, patched in a copy of the very image the
// simulator boots (no relink), as EDK II's build patches a binary module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "support/TestSupport.h"

namespace splash::test {
namespace {

constexpr std::string_view kSignature = "SplashCmosFlag";
constexpr uint8_t kBitsBefore = 0xA4;

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Offset of the register byte in the image; fails the test unless the
// signature occurs exactly once.
size_t RegisterOffset(const std::vector<uint8_t>& image) {
  auto first = std::search(image.begin(), image.end(), kSignature.begin(), kSignature.end());
  if (first == image.end()) {
    ADD_FAILURE() << "no CMOS flag signature in the driver image";
    return 0;
  }
  auto second = std::search(first + 1, image.end(), kSignature.begin(), kSignature.end());
  EXPECT_EQ(second, image.end()) << "the signature occurs twice";
  return static_cast<size_t>(first - image.begin()) + kSignature.size();
}

// A copy of the driver with the register and bit bytes replaced.
std::filesystem::path PatchedDriver(uint8_t reg, uint8_t bit) {
  std::vector<uint8_t> image = ReadBytes(sim::DriverImage::DefaultPath());
  size_t offset = RegisterOffset(image);
  EXPECT_EQ(image[offset], 0x6A) << "default register";
  EXPECT_EQ(image[offset + 1], 0x00) << "default bit";
  image[offset] = reg;
  image[offset + 1] = bit;
  auto path = std::filesystem::temp_directory_path() /
              ("splashdxe-cmos-" + std::to_string(getpid()) + "-" + std::to_string(reg) + "-" +
               std::to_string(bit) + ".so");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return path;
}

struct Setting {
  const char* name;
  uint8_t reg, bit;
  bool writes;  // whether the flag is written at all
};

class CmosSetting : public ::testing::TestWithParam<Setting> {};

TEST_P(CmosSetting, MovesOrTurnsOffTheFlag) {
  const Setting& setting = GetParam();
  const auto driver = PatchedDriver(setting.reg, setting.bit);
  for (bool custom : {true, false}) {
    SCOPED_TRACE(custom ? "custom logo" : "stock marker");
    Machine::Config config;
    config.driverPath = driver.string();
    config.logoPackage = custom ? CustomPackageOfSize(100)
                                : [] {
                                    std::vector<uint8_t> content(64, 0x5A);
                                    std::memcpy(content.data(), kStockMarker, 23);
                                    return content;
                                  }();
    Machine machine(config);
    machine.Assemble();
    machine.cmos().Bytes().fill(kBitsBefore);
    ASSERT_STATUS(EFI_SUCCESS, machine.Start());
    EXPECT_EQ(RegisteredLength(machine), custom ? 104u : kBuiltInArrayLength);
    for (unsigned index = 0; index < 128; index++) {
      uint8_t expected = kBitsBefore;
      if (setting.writes && index == setting.reg) {
        uint8_t mask = static_cast<uint8_t>(1u << setting.bit);
        expected = custom ? (kBitsBefore | mask) : (kBitsBefore & ~mask);
      }
      EXPECT_EQ(machine.cmos().Read(static_cast<uint8_t>(index)), expected) << "register " << index;
    }
    EXPECT_EQ(machine.cmos().Log().empty(), !setting.writes);
    EXPECT_FALSE(machine.cmos().NmiMasked());
  }
  std::filesystem::remove(driver);
}

INSTANTIATE_TEST_SUITE_P(
    PatchedImage, CmosSetting,
    ::testing::Values(Setting{"Default", 0x6A, 0, true}, Setting{"Moved", 0x50, 3, true},
                      Setting{"LastRegisterTopBit", 0x7F, 7, true},
                      Setting{"RegisterFFIsOff", 0xFF, 0, false},
                      Setting{"RegisterWithNmiBitIsOff", 0x80, 0, false},
                      Setting{"BitBeyondSevenIsOff", 0x6A, 8, false}),
    [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace splash::test
