// The hostile corpus (tests/corpus/, written by tests/corpus/make.py) through
// every path that meets it: the driver's LZW decoder, the driver's package
// check, the platform's package validation, AddPackages and GetImage, a whole
// boot with the bytes as the custom logo, and `splashlogo check`. Each file has one expected outcome per
// path, and no path leaves anything allocated or writes outside its buffers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/LogoPackageCheck.h"
#include "codec/LzwDecoder.h"
#include "resources/Resources.h"
#include "sim/Firmware.h"
#include "tools/gif/GifWriter.h"
#include "sim/HiiImage.h"
#include "sim/ImageDisplay.h"
#include "support/PackageCheck.h"
#include "support/TestSupport.h"

namespace {

using splash::sim::Firmware;
using splash::sim::HiiDatabase;
using splash::sim::ImageDisplay;
using splash::test::ExpectCleanFirmware;
using splash::test::kBuiltInArrayLength;
using splash::test::Machine;
using splash::test::MorvexConfig;
using splash::test::RegisteredLength;
using Bytes = std::vector<uint8_t>;

const std::filesystem::path kCorpus = std::filesystem::path(SPLASH_SOURCE_DIR) / "tests/corpus";

Bytes ReadCorpus(const std::string &name) {
  std::ifstream in(kCorpus / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing corpus file " << name << " (run tests/corpus/make.py)";
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutU32(Bytes &out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// One image package holding `payload` as its JPEG-type image 1, whatever the
// payload is (the shared builder accepts only well-formed GIF89a files).
Bytes PackageAround(const Bytes &payload) {
  Bytes package;
  PutU32(package, static_cast<uint32_t>(12 + 5 + payload.size() + 1) | (0x06u << 24));
  PutU32(package, 12);
  PutU32(package, 0);
  package.push_back(0x18);
  PutU32(package, static_cast<uint32_t>(payload.size()));
  package.insert(package.end(), payload.begin(), payload.end());
  package.push_back(0x00);
  return package;
}

// The package array the driver builds from a variable's content.
Bytes ArrayAround(const Bytes &content) {
  Bytes array;
  PutU32(array, static_cast<uint32_t>(content.size() + 4));
  array.insert(array.end(), content.begin(), content.end());
  return array;
}

// The driver's verdict on a variable's content.
LOGO_CHECK_FAULT DriverCheck(const Bytes &content) {
  return splash::test::CheckExactCopy(content).fault;
}

// A GIF89a file around table-based image data, screen and frame w x h.
Bytes GifAround(const Bytes &stream, int width, int height) {
  return splash::gif::WrapCodeStream(stream, static_cast<uint16_t>(width),
                                     static_cast<uint16_t>(height), 2);
}


// ---- one checking helper per path ------------------------------------------

// The decoder's contract: the sub-block chain ends in a zero length byte
// inside the buffer. The stream is copied into an exactly sized buffer with a
// zero byte after it, and a sub-block running past the data is cut short to
// meet that zero; the pixel buffer is exactly Width x Height, so ASan flags
// any access beyond either.
EFI_STATUS DecodeWithDriver(const Bytes &file, int width, int height) {
  auto stream = std::make_unique<UINT8[]>(file.size() + 1);
  std::copy(file.begin(), file.end(), stream.get());
  stream[file.size()] = 0;
  for (size_t pos = 1; pos < file.size() && stream[pos] != 0;) {
    const size_t room = file.size() - pos - 1;
    if (stream[pos] > room) stream[pos] = static_cast<UINT8>(room);
    pos += 1 + stream[pos];
  }
  const size_t count = static_cast<size_t>(width) * height;
  auto pixels = std::make_unique<UINT8[]>(count);
  return DecodeLzwRaster(stream.get(), width, height, pixels.get());
}

// The platform side on its own: validation, AddPackages of an array that is
// exactly as long as it says (skipped when it says more than it has: the
// member cannot be told the buffer's size), GetImage of image 1. Returns the
// GetImage status, or nullopt when nothing was registered.
struct PlatformOutcome {
  EFI_STATUS validate;
  EFI_STATUS add;
  std::optional<EFI_STATUS> image;
};

PlatformOutcome ThroughPlatform(const Bytes &array) {
  Firmware firmware;
  HiiDatabase database(firmware);
  ImageDisplay display(firmware, database, nullptr);
  PlatformOutcome outcome{ImageDisplay::ValidatePackageArray(array), EFI_NOT_STARTED, {}};
  const bool honest = array.size() >= 4 && (array[0] | array[1] << 8 | array[2] << 16 |
                                            uint32_t{array[3]} << 24) <= array.size();
  if (honest) {
    auto buffer = std::make_unique<uint8_t[]>(array.size());
    std::copy(array.begin(), array.end(), buffer.get());
    EFI_HII_HANDLE handle = nullptr;
    const EFI_GUID guid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    outcome.add = display.Protocol()->AddPackages(display.Protocol(), &guid, buffer.get(), &handle);
    EXPECT_EQ(database.PackageListCount(), EFI_ERROR(outcome.add) ? 0u : 1u);
    if (!EFI_ERROR(outcome.add)) {
      EFI_IMAGE_INPUT image{};
      outcome.image = database.GetImage(handle, 1, &image);
      if (!EFI_ERROR(*outcome.image)) firmware.FreePool(image.Bitmap);
    }
  }
  EXPECT_EQ(firmware.OutstandingAllocations(), 0u) << firmware.DescribeOutstanding();
  EXPECT_TRUE(firmware.Errors().empty());
  return outcome;
}

// What a thin platform alone (no check in the driver) suffers from an array:
// AddPackages forwards it to NewPackageList, then GetImage of image 1.
enum class Thin { Safe, Hang, OutOfBounds, HalfRegistered, Smuggled };

std::ostream &operator<<(std::ostream &os, Thin thin) {
  static const char *const kNames[] = {"Safe", "Hang", "OutOfBounds", "HalfRegistered", "Smuggled"};
  return os << kNames[static_cast<int>(thin)];
}

Thin ThroughThinPlatform(const Bytes &array) {
  Firmware firmware;
  HiiDatabase database(firmware);
  database.SetFaultAction(splash::sim::PlatformFaultAction::Record);
  ImageDisplay display(firmware, database, nullptr);
  display.SetRegistration(ImageDisplay::Registration::Thin);
  auto buffer = std::make_unique<uint8_t[]>(array.size());
  std::copy(array.begin(), array.end(), buffer.get());
  EFI_HII_HANDLE handle = nullptr;
  const EFI_GUID guid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const EFI_STATUS added =
      display.Protocol()->AddPackages(display.Protocol(), &guid, buffer.get(), &handle);
  if (!EFI_ERROR(added) && database.Faults().empty()) {
    EFI_IMAGE_INPUT image{};
    if (!EFI_ERROR(database.GetImage(handle, 1, &image))) firmware.FreePool(image.Bitmap);
  }
  for (const auto &fault : database.Faults())
    if (fault.kind == splash::sim::PlatformFault::Kind::Hang) return Thin::Hang;
  if (!database.Faults().empty()) return Thin::OutOfBounds;
  bool other = database.FontCount() != 0 || !database.FrontPageEntries().empty();
  for (const auto &list : database.Lists()) {
    if (!list.complete) return Thin::HalfRegistered;
    for (uint8_t type : list.packageTypes) other |= type != 0x06;
  }
  return other ? Thin::Smuggled : Thin::Safe;
}

// None: an empty variable registers nothing (and no logo is shown).
enum class Logo { None, BuiltIn, Custom };

// A whole boot with the bytes as "SplashLogoPackage": start-up succeeds with
// the built-in package or the custom one registered, ShowSplash and the
// events run clean, and only the driver's permanent buffers stay allocated.
struct BootOutcome {
  Logo logo;
  EFI_STATUS shown;
};

BootOutcome ThroughBoot(const Bytes &content) {
  Machine::Config config;
  config.width = 1920;
  config.height = 1080;
  config.logoPackage = content;
  config.config = MorvexConfig(1, 0);
  // A thin platform forwards whatever the driver hands it: only the
  // driver's own check stands between the content and EDK II's walks.
  config.registration = ImageDisplay::Registration::Thin;
  Machine machine(config);
  EXPECT_STATUS(EFI_SUCCESS, machine.Start());
  const uint32_t registered = RegisteredLength(machine);
  EXPECT_TRUE(registered == 0 || registered == kBuiltInArrayLength ||
              registered == content.size() + 4)
      << registered;
  const BootOutcome outcome{registered == 0                     ? Logo::None
                            : registered == kBuiltInArrayLength ? Logo::BuiltIn
                                                                : Logo::Custom,
                            machine.ShowSplash()};
  // The database holds the one package list registered, byte for byte: the
  // content itself or the built-in package, nothing smuggled beside it, no
  // font, no front-page entry, and no walk the firmware would not survive.
  EXPECT_EQ(machine.hii().PackageListCount(), registered == 0 ? 0u : 1u);
  for (const auto &list : machine.hii().Lists()) {
    EXPECT_TRUE(list.complete);
    EXPECT_EQ(list.packageTypes, std::vector<uint8_t>{0x06});
  }
  EXPECT_EQ(machine.hii().FontCount(), 0u);
  EXPECT_TRUE(machine.hii().FrontPageEntries().empty());
  EXPECT_TRUE(machine.hii().Faults().empty())
      << (machine.hii().Faults().empty() ? "" : machine.hii().Faults().front().message);
  for (const auto &call : machine.display().AddLog()) {
    if (EFI_ERROR(call.status)) continue;
    const Bytes *held = machine.hii().Packages(call.handle);
    if (held == nullptr) {
      ADD_FAILURE() << "registered handle unknown to the database";
      continue;
    }
    const Bytes expected = outcome.logo == Logo::Custom
                               ? content
                               : Bytes(mBuiltInLogoPackage + 4, mBuiltInLogoPackage + kBuiltInArrayLength);
    EXPECT_TRUE(*held == expected) << "the database holds " << held->size() << " other bytes";
  }
  // mCustomLogo as the display shows it: image 1 of a custom package on any
  // screen, else the built-in image for 1920 pixels.
  if (outcome.logo != Logo::None) {
    EXPECT_FALSE(machine.display().DrawLog().empty());
    if (!machine.display().DrawLog().empty())
      EXPECT_EQ(machine.display().DrawLog().front().id, outcome.logo == Logo::Custom ? 1 : 3);
  }
  machine.SignalPromptGroup();
  machine.SignalReadyToBoot();
  ExpectCleanFirmware(machine);
  // At most the font raster and the logo image record with its bitmap.
  EXPECT_LE(machine.firmware().OutstandingAllocations(), 3u)
      << machine.firmware().DescribeOutstanding();
  // Set whenever the content could be read (none here carries the marker
  // where the driver looks), even when the platform refuses it.
  EXPECT_EQ(machine.cmos().Read(0x6A) & 1, content.empty() ? 0 : 1);
  return outcome;
}

// `splashlogo check --raw` as a user runs it: its exit status and report.
struct CheckOutcome {
  int exit;
  std::string output;
};

std::optional<CheckOutcome> ThroughCheck(const Bytes &content, const std::string &name) {
  const auto tool = std::filesystem::path(SPLASH_SOURCE_DIR) / "build/bin/splashlogo";
  if (!std::filesystem::exists(tool)) return std::nullopt;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("hostile-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto input = dir / name;
  const auto output = dir / (name + ".out");
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
  // Sanitizer reports get exit codes of their own, apart from the tool's 1.
  const std::string command = "ASAN_OPTIONS=exitcode=86:detect_leaks=1 UBSAN_OPTIONS=exitcode=87 '" +
                              tool.string() + "' check --raw '" + input.string() + "' >'" +
                              output.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(output);
  CheckOutcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                       std::string(std::istreambuf_iterator<char>(in), {})};
  std::filesystem::remove_all(dir);
  return outcome;
}

// ---- LZW streams --------------------------------------------------------------

struct LzwCase {
  const char *file;
  int width, height;
  EFI_STATUS decoder;
  EFI_STATUS image;       // GetImage of the stream in a GIF of that size
  LOGO_CHECK_FAULT check;  // the driver's check of that GIF as a custom logo
};

// The GIF wrapper has four colours: streams that decode to other values are
// refused by the platform even where the driver's decoder takes them.
const LzwCase kLzwCases[] = {
    {"min-code-size-0.bin", 2, 1, EFI_ABORTED, EFI_VOLUME_CORRUPTED, LogoCheckGifCodeSize},
    {"min-code-size-1.bin", 2, 1, EFI_ABORTED, EFI_VOLUME_CORRUPTED, LogoCheckGifCodeSize},
    {"min-code-size-12.bin", 2, 1, EFI_ABORTED, EFI_VOLUME_CORRUPTED, LogoCheckGifCodeSize},
    {"min-code-size-255.bin", 2, 1, EFI_ABORTED, EFI_VOLUME_CORRUPTED, LogoCheckGifCodeSize},
    {"codes-beyond-next-free.bin", 4, 1, EFI_ABORTED, EFI_VOLUME_CORRUPTED, LogoCheckGifRaster},
    // 4200 pixels wide: more than the platform composes.
    {"table-full-no-clear.bin", 4200, 1, EFI_SUCCESS, EFI_BAD_BUFFER_SIZE, LogoCheckGifScreen},
    {"prefix-loop.bin", 4, 1, EFI_ABORTED, EFI_VOLUME_CORRUPTED, LogoCheckGifRaster},
    // giflib drops what runs past the raster.
    {"string-longer-than-pixels-left.bin", 2, 1, EFI_ABORTED, EFI_SUCCESS, LogoCheckGifRaster},
    {"truncated-data.bin", 3, 2, EFI_SUCCESS, EFI_VOLUME_CORRUPTED, LogoCheckGifRaster},
    {"missing-terminator.bin", 3, 2, EFI_SUCCESS, EFI_VOLUME_CORRUPTED, LogoCheckGifStructure},
    {"data-after-end-code.bin", 1, 1, EFI_SUCCESS, EFI_SUCCESS, LogoCheckOk},
    {"empty-sub-block-chain.bin", 1, 1, EFI_SUCCESS, EFI_VOLUME_CORRUPTED, LogoCheckGifRaster},
    {"end-code-only.bin", 1, 1, EFI_SUCCESS, EFI_VOLUME_CORRUPTED, LogoCheckGifRaster},
    {"one-byte-sub-blocks.bin", 3, 2, EFI_SUCCESS, EFI_SUCCESS, LogoCheckOk},
    {"sub-block-length-past-data.bin", 2, 1, EFI_ABORTED, EFI_VOLUME_CORRUPTED, LogoCheckGifStructure},
    {"clear-codes-only.bin", 1, 1, EFI_SUCCESS, EFI_VOLUME_CORRUPTED, LogoCheckGifRaster},
    {"valid-2x3.bin", 3, 2, EFI_SUCCESS, EFI_SUCCESS, LogoCheckOk},
};

class HostileLzwTest : public testing::TestWithParam<LzwCase> {};

TEST_P(HostileLzwTest, DecoderAndPlatformGiveTheirStatus) {
  const LzwCase &c = GetParam();
  const Bytes file = ReadCorpus(std::string("lzw/") + c.file);
  ASSERT_FALSE(file.empty());
  EXPECT_STATUS(c.decoder, DecodeWithDriver(file, c.width, c.height));

  const Bytes package = PackageAround(GifAround(file, c.width, c.height));
  const PlatformOutcome platform = ThroughPlatform(ArrayAround(package));
  EXPECT_STATUS(EFI_SUCCESS, platform.add);
  ASSERT_TRUE(platform.image.has_value());
  EXPECT_STATUS(c.image, *platform.image);
  // Only what the driver's check accepts reaches the platform at boot.
  EXPECT_EQ(DriverCheck(package), c.check);
  if (c.check == LogoCheckOk) EXPECT_STATUS(EFI_SUCCESS, c.image);
  const BootOutcome boot = ThroughBoot(package);
  EXPECT_EQ(boot.logo, c.check == LogoCheckOk ? Logo::Custom : Logo::BuiltIn);
  EXPECT_STATUS(EFI_SUCCESS, boot.shown);
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileLzwTest, testing::ValuesIn(kLzwCases),
                         [](const auto &info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char &ch : name) if (ch == '-') ch = '_';
                           return name;
                         });

// ---- GIF payloads ---------------------------------------------------------------

struct GifCase {
  const char *file;
  EFI_STATUS image;        // GetImage with the GIF as image 1
  LOGO_CHECK_FAULT check;  // the driver's check of that package
};

const GifCase kGifCases[] = {
    {"zero-width.gif", EFI_BAD_BUFFER_SIZE, LogoCheckGifScreen},
    {"zero-height.gif", EFI_BAD_BUFFER_SIZE, LogoCheckGifScreen},
    {"huge-width-height.gif", EFI_BAD_BUFFER_SIZE, LogoCheckGifScreen},
    {"wh4-overflows-32-bits.gif", EFI_BAD_BUFFER_SIZE, LogoCheckGifScreen},
    {"frame-larger-than-screen.gif", EFI_VOLUME_CORRUPTED, LogoCheckGifFrame},
    {"frame-off-screen.gif", EFI_VOLUME_CORRUPTED, LogoCheckGifFrame},
    {"index-beyond-palette.gif", EFI_VOLUME_CORRUPTED, LogoCheckGifColourIndex},
    {"no-colour-table.gif", EFI_VOLUME_CORRUPTED, LogoCheckGifColourTable},
    {"truncated-sub-blocks.gif", EFI_VOLUME_CORRUPTED, LogoCheckGifStructure},
    {"truncated-header.gif", EFI_VOLUME_CORRUPTED, LogoCheckGifSignature},
    {"not-a-gif.gif", EFI_UNSUPPORTED, LogoCheckGifSignature},
    {"gif87a.gif", EFI_SUCCESS, LogoCheckOk},
    {"no-image-descriptor.gif", EFI_VOLUME_CORRUPTED, LogoCheckGifFrame},
    {"lzw-min-code-size-12.gif", EFI_VOLUME_CORRUPTED, LogoCheckGifCodeSize},
    {"empty-extension.gif", EFI_SUCCESS, LogoCheckGifStructure},
    {"valid-4x2.gif", EFI_SUCCESS, LogoCheckOk},
};

class HostileGifTest : public testing::TestWithParam<GifCase> {};

TEST_P(HostileGifTest, PlatformBootAndCheckGiveTheirStatus) {
  const GifCase &c = GetParam();
  const Bytes gif = ReadCorpus(std::string("gif/") + c.file);
  ASSERT_FALSE(gif.empty());
  const Bytes package = PackageAround(gif);
  const PlatformOutcome platform = ThroughPlatform(ArrayAround(package));
  EXPECT_STATUS(EFI_SUCCESS, platform.validate);
  ASSERT_TRUE(platform.image.has_value());
  EXPECT_STATUS(c.image, *platform.image);

  EXPECT_EQ(DriverCheck(package), c.check);
  if (c.check == LogoCheckOk) EXPECT_STATUS(EFI_SUCCESS, c.image);
  const BootOutcome boot = ThroughBoot(package);
  EXPECT_EQ(boot.logo, c.check == LogoCheckOk ? Logo::Custom : Logo::BuiltIn);
  EXPECT_STATUS(EFI_SUCCESS, boot.shown);

  const auto check = ThroughCheck(package, c.file);
  if (!check) GTEST_SKIP() << "build/bin/splashlogo not built";
  EXPECT_EQ(check->exit, c.check == LogoCheckOk ? 0 : 1) << check->output;
  if (c.check != LogoCheckOk) EXPECT_NE(check->output.find("ERROR"), std::string::npos) << check->output;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileGifTest, testing::ValuesIn(kGifCases),
                         [](const auto &info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char &ch : name) if (ch == '-') ch = '_';
                           return name;
                         });

// ---- packages -------------------------------------------------------------------

struct PackageCase {
  const char *file;
  LOGO_CHECK_FAULT check;  // the driver's verdict on the file as the variable's content
  EFI_STATUS validate;     // a careful platform's own validation of the array
                           // (array-*.bin as it is, else built as the driver would)
  Thin thin;               // the array handed unchecked to a thin platform
  const char *checkSays = nullptr;  // what `splashlogo check` must also report
};

// The classes that hung, spoofed or overran a thin platform on EDK II come
// after the first block; every one of them is refused by the driver.
const PackageCase kPackageCases[] = {
    {"array-total-length-beyond-buffer.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"array-total-length-below-4.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"array-package-length-disagrees.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::Smuggled},
    {"package-length-beyond-content.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"package-length-below-4.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::HalfRegistered},
    {"block-size-past-end.bin", LogoCheckBlockSize, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"overlapping-blocks.bin", LogoCheckGifSignature, EFI_SUCCESS, Thin::Safe},
    {"nested-packages.bin", LogoCheckBlockType, EFI_INVALID_PARAMETER, Thin::Safe},
    {"no-end-block.bin", LogoCheckBlockSize, EFI_INVALID_PARAMETER, Thin::Safe},
    {"no-end-package-after-end.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::Safe},
    {"empty-variable.bin", LogoCheckPackageHeader, EFI_SUCCESS, Thin::Safe},
    {"three-bytes.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"image-info-offset-past-end.bin", LogoCheckInfoOffsets, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"palette-info-offset-past-end.bin", LogoCheckInfoOffsets, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"image-info-offset-zero.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"duplicate-loop.bin", LogoCheckBlockType, EFI_INVALID_PARAMETER, Thin::Hang},
    {"duplicate-of-itself.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::Hang},
    {"skip-flood.bin", LogoCheckBlockType, EFI_INVALID_PARAMETER, Thin::Safe},
    {"unknown-block-type.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::Safe},
    {"ext-block-length-zero.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::Safe},
    {"png-block.bin", LogoCheckBlockType, EFI_SUCCESS, Thin::Safe},
    {"bitmap-block-huge.bin", LogoCheckBlockType, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"not-an-image-package.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::HalfRegistered},
    {"hostile-gif-inside.bin", LogoCheckGifScreen, EFI_SUCCESS, Thin::Safe},
    {"corrupt-lzw-inside.bin", LogoCheckGifRaster, EFI_SUCCESS, Thin::Safe},
    // The simulator stores any size; the check only warns.
    {"one-byte-past-platform-limit.bin", LogoCheckOk, EFI_SUCCESS, Thin::Safe, "holds at most 33696 bytes of content in one variable; this payload is 33697 bytes"},
    {"at-platform-limit.bin", LogoCheckOk, EFI_SUCCESS, Thin::Safe},
    // A second package after the image package: not a custom logo's form.
    {"stock-marker-in-last-five-bytes.bin", LogoCheckPackageHeader, EFI_SUCCESS, Thin::Smuggled},
    {"valid-4x2.bin", LogoCheckOk, EFI_SUCCESS, Thin::Safe},

    {"string-package-unknown-first-block.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::Hang},
    {"string-package-ext-block-length-zero.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::Hang},
    {"font-package-unknown-glyph-block.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::Hang},
    {"duplicate-then-unknown-block.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::Hang},
    {"forms-and-strings.bin", LogoCheckPackageHeader, EFI_SUCCESS, Thin::Smuggled},
    {"forms-zero-length-opcode.bin", LogoCheckPackageHeader, EFI_SUCCESS, Thin::Smuggled},
    {"font-package.bin", LogoCheckPackageHeader, EFI_SUCCESS, Thin::Smuggled},
    {"forms-strings-two-image-packages.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::HalfRegistered},
    {"palette-sizes-disagree.bin", LogoCheckInfoOffsets, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"bitmap-8bit-no-palette.bin", LogoCheckBlockType, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"bitmap-index-past-palette.bin", LogoCheckInfoOffsets, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"bitmap-24bit-1024x768-in-1k.bin", LogoCheckBlockType, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"image-info-at-package-end.bin", LogoCheckInfoOffsets, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
    {"package-length-zero.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::HalfRegistered},
    {"package-length-far-beyond.bin", LogoCheckPackageHeader, EFI_INVALID_PARAMETER, Thin::OutOfBounds},
};

class HostilePackageTest : public testing::TestWithParam<PackageCase> {};

TEST_P(HostilePackageTest, DriverCheckPlatformBootAndToolGiveTheirVerdict) {
  const PackageCase &c = GetParam();
  const std::string name = c.file;
  const Bytes file = ReadCorpus("package/" + name);
  // As a variable's content, an array file's length prefix reads as a
  // package header.
  const Bytes &content = file;
  EXPECT_EQ(DriverCheck(content), c.check);

  const bool isArray = name.starts_with("array-");
  const PlatformOutcome platform = ThroughPlatform(isArray ? file : ArrayAround(file));
  EXPECT_STATUS(c.validate, platform.validate);
  if (platform.add != EFI_NOT_STARTED) EXPECT_STATUS(c.validate, platform.add);
  // As the driver would have handed it over before it checked anything.
  if (!content.empty()) EXPECT_EQ(ThroughThinPlatform(ArrayAround(content)), c.thin);

  // The boot: built-in logo (chosen by the screen width) unless the check
  // accepted the content; the database then holds that one package list.
  const BootOutcome boot = ThroughBoot(content);
  EXPECT_EQ(boot.logo, content.empty()             ? Logo::None
                       : c.check == LogoCheckOk ? Logo::Custom
                                                : Logo::BuiltIn);
  EXPECT_STATUS(EFI_SUCCESS, boot.shown);

  const auto check = ThroughCheck(content, c.file);
  if (!check) GTEST_SKIP() << "build/bin/splashlogo not built";
  EXPECT_EQ(check->exit, c.check == LogoCheckOk ? 0 : 1) << check->output;
  // An empty variable never reaches the check: the driver shows no logo.
  if (c.check != LogoCheckOk && !content.empty()) {
    EXPECT_NE(check->output.find("ERROR    the driver refuses this package"), std::string::npos)
        << check->output;
  }
  if (c.checkSays) EXPECT_NE(check->output.find(c.checkSays), std::string::npos) << check->output;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostilePackageTest, testing::ValuesIn(kPackageCases),
                         [](const auto &info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char &ch : name) if (ch == '-') ch = '_';
                           return name;
                         });

// Every committed corpus file has a row above.
TEST(HostileCorpus, EveryFileHasACase) {
  std::vector<std::string> known;
  for (const auto &c : kLzwCases) known.push_back(std::string("lzw/") + c.file);
  for (const auto &c : kGifCases) known.push_back(std::string("gif/") + c.file);
  for (const auto &c : kPackageCases) known.push_back(std::string("package/") + c.file);
  size_t files = 0;
  for (const char *folder : {"lzw", "gif", "package"}) {
    for (const auto &entry : std::filesystem::directory_iterator(kCorpus / folder)) {
      ++files;
      const std::string name = std::string(folder) + "/" + entry.path().filename().string();
      EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << name;
    }
  }
  EXPECT_EQ(files, known.size());
  EXPECT_GE(files, 30u);
}

}  // namespace
