// The custom-logo tool: packing pictures into the variable's content, the
// check that validates payloads, and the simulated machine showing them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <filesystem>

#include "core/LogoPackageCheck.h"
#include "sim/HiiImage.h"
#include "sim/ImageDisplay.h"
#include "sim/Machine.h"
#include "sim/OvmfSetup.h"
#include "tools/gif/HiiImagePackage.h"
#include "tools/splashlogo/Checker.h"
#include "tools/cli/FileIo.h"
#include "tools/splashlogo/Packer.h"
#include "tools/splashlogo/Payload.h"
#include "tools/splashlogo/Perceptual.h"
#include "tools/splashlogo/Picture.h"
#include "tools/splashlogo/Preview.h"

// Our UEFI types define INT32 already; libjpeg leaves it alone after X11's header.
#define XMD_H
#include "support/JpegWriter.h"

namespace {

using namespace splash::logo;
using splash::cli::ReadWholeFile;
using Bytes = std::vector<uint8_t>;
using splash::test::JpegLayout;
using splash::test::WriteJpeg;

std::string Sample(const std::string &name) {
  return std::string(SPLASH_SOURCE_DIR) + "/tools/splashlogo/samples/" + name;
}

LoadedPicture LoadSample(const std::string &name) { return DecodePicture(ReadWholeFile(Sample(name))); }

std::string Errors(const CheckReport &report) {
  std::string text;
  for (const Finding &f : report.findings)
    if (f.severity == Severity::Error) text += f.text + "\n";
  return text;
}

void PutU32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Deterministic noise: many colours, poor compression, so sizes are easy to force.
RgbaImage Noise(uint32_t width, uint32_t height) {
  RgbaImage image{width, height, Bytes(size_t{width} * height * 4)};
  uint32_t state = 12345;
  for (size_t i = 0; i < image.rgba.size(); ++i) {
    state = state * 1103515245 + 12345;
    image.rgba[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(state >> 16);
  }
  return image;
}

struct RoundTrip {
  const char *sample;
  bool efivarfs;
};

class PackCheckRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(PackCheckRoundTrip, PackedSampleChecksCleanInTheFormWritten) {
  const LoadedPicture picture = LoadSample(GetParam().sample);
  const PackResult packed = PackPicture(picture.image);
  EXPECT_LE(packed.content.size(), kDefaultMaxPayload);
  const Bytes file = GetParam().efivarfs ? ToEfivarfs(packed.content) : packed.content;

  const CheckReport report = CheckPayload(file);
  ASSERT_TRUE(report.Ok()) << FormatReport(report);
  EXPECT_EQ(report.efivarfs, GetParam().efivarfs);
  if (GetParam().efivarfs) EXPECT_EQ(report.attributes, 0x7u);
  EXPECT_EQ(report.markerOffset, -1);
  ASSERT_NE(report.Image(1), nullptr);
  EXPECT_EQ(report.Image(1)->width, picture.image.width);
  EXPECT_EQ(report.Image(1)->height, picture.image.height);

  // The built-in package's shape: header 12, one JPEG-type block, END last.
  const Bytes &c = packed.content;
  EXPECT_EQ(ReadU32(c, 0), c.size() | 0x06000000u);
  EXPECT_EQ(ReadU32(c, 4), 12u);
  EXPECT_EQ(ReadU32(c, 8), 0u);
  EXPECT_EQ(c[12], 0x18);
  EXPECT_EQ(ReadU32(c, 13) + 18, c.size());
  EXPECT_EQ(std::memcmp(&c[17], "GIF89a", 6), 0);
  EXPECT_EQ(c[c.size() - 2], 0x3B);
  EXPECT_EQ(c.back(), 0x00);
  // And the platform accepts the array the driver would build from it.
  EXPECT_EQ(splash::sim::ImageDisplay::ValidatePackageArray(splash::gif::BuildPackageArray(c)),
            EFI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Samples, PackCheckRoundTrip,
                         testing::Values(RoundTrip{"gradient-shapes.png", false},
                                         RoundTrip{"gradient-shapes.png", true},
                                         RoundTrip{"transparent-badge.png", false},
                                         RoundTrip{"transparent-badge.png", true},
                                         RoundTrip{"four-colours.gif", false},
                                         RoundTrip{"four-colours.gif", true}));

TEST(SplashLogoPack, TransparencyBecomesBlackAndFewColoursStayExact) {
  const PackResult badge = PackPicture(LoadSample("transparent-badge.png").image);
  splash::sim::DecodedImage decoded;
  ASSERT_EQ(splash::sim::DecodeGif(std::span(badge.content).subspan(17, badge.content.size() - 18),
                                   decoded),
            EFI_SUCCESS);
  const auto corner = decoded.pixels.front();
  EXPECT_EQ(corner.Red | corner.Green | corner.Blue, 0);
  const auto centre = decoded.pixels[80 * 160 + 80];
  EXPECT_GE(std::min({centre.Red, centre.Green, centre.Blue}), 240);

  const PackResult gif = PackPicture(LoadSample("four-colours.gif").image);
  EXPECT_EQ(gif.colours, 4u);
}

TEST(SplashLogoPack, TightBudgetTakesColoursFirstThenSize) {
  const RgbaImage noise = Noise(160, 80);
  const size_t full = PackPicture(noise).content.size();
  PackOptions twoColours;
  twoColours.colours = 2;
  const size_t floor = PackPicture(noise, twoColours).content.size();
  ASSERT_LT(floor, full);

  PackOptions tight;
  tight.maxSize = (floor + full) / 2;
  const PackResult fewer = PackPicture(noise, tight);
  EXPECT_LE(fewer.content.size(), tight.maxSize);
  EXPECT_LT(fewer.colours, 256u);
  EXPECT_EQ(fewer.width, 160u);
  EXPECT_EQ(fewer.height, 80u);

  tight.maxSize = floor / 2;
  const PackResult smaller = PackPicture(noise, tight);
  EXPECT_LE(smaller.content.size(), tight.maxSize);
  EXPECT_LT(smaller.width, 160u);
  EXPECT_NEAR(double(smaller.height), smaller.width / 2.0, 1.0);  // aspect kept
  EXPECT_TRUE(CheckPayload(smaller.content).Ok());

  // A colour floor makes the size give way sooner.
  PackOptions floored = tight;
  floored.minColours = 16;
  floored.maxSize = (floor + full) / 4;
  const PackResult keptColours = PackPicture(noise, floored);
  EXPECT_GE(keptColours.colours, 16u);
  EXPECT_LT(keptColours.width, 160u);
  EXPECT_LE(keptColours.content.size(), floored.maxSize);

  tight.maxSize = 40;
  try {
    PackPicture(noise, tight);
    ADD_FAILURE() << "an impossible budget was met";
  } catch (const Error &e) {
    EXPECT_NE(std::string(e.what()).find("cannot fit"), std::string::npos) << e.what();
  }
}

// A small valid payload to break in many ways: 4 x 3 pixels, 4 colours.
Bytes BasePayload() {
  RgbImage image{4, 3, Bytes(36)};
  for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<uint8_t>((i % 4) * 60);
  return BuildLogoPackage(image, 4, false);
}

struct Hostile {
  const char *name;
  std::function<void(Bytes &)> damage;
  const char *error;  // part of the expected error message
  FormChoice form = FormChoice::Detect;
};

class HostilePayload : public testing::TestWithParam<Hostile> {};

TEST_P(HostilePayload, IsRefusedWithAClearReason) {
  Bytes payload = BasePayload();
  ASSERT_TRUE(CheckPayload(payload).Ok());
  GetParam().damage(payload);
  const CheckReport report = CheckPayload(payload, GetParam().form);
  EXPECT_FALSE(report.Ok()) << FormatReport(report);
  EXPECT_NE(Errors(report).find(GetParam().error), std::string::npos) << FormatReport(report);
}

constexpr size_t kGif = 17;  // the GIF's offset in the base payload

INSTANTIATE_TEST_SUITE_P(
    Table, HostilePayload,
    testing::Values(
        Hostile{"Empty", [](Bytes &b) { b.clear(); }, "empty"},
        Hostile{"CutInHeader", [](Bytes &b) { b.resize(3); }, "truncated package header"},
        Hostile{"CutInGif", [](Bytes &b) { b.resize(40); }, "only 40 bytes follow"},
        Hostile{"LengthBelowHeader", [](Bytes &b) { PutU32(b, 0, 0x06000002); }, "less than its own header"},
        Hostile{"LengthPastEnd", [](Bytes &b) { PutU32(b, 0, 0x06000000 | uint32_t(b.size() + 1)); }, "bytes follow"},
        Hostile{"NotAnImagePackage", [](Bytes &b) { b[3] = 0x05; }, "no image package"},
        Hostile{"NoImages", [](Bytes &b) { PutU32(b, 4, 0); }, "holds no images"},
        Hostile{"ImageInfoOutside", [](Bytes &b) { PutU32(b, 4, 5000); }, "ImageInfoOffset 5000"},
        Hostile{"PaletteInfoOutside", [](Bytes &b) { PutU32(b, 8, 9999); }, "PaletteInfoOffset"},
        Hostile{"BlockSizeOverflows", [](Bytes &b) { PutU32(b, 13, 0xFFFFFFFF); }, "needs 4294967300 bytes"},
        Hostile{"MissingEnd", [](Bytes &b) { b.pop_back(); PutU32(b, 0, 0x06000000 | uint32_t(b.size())); }, "no END block"},
        Hostile{"UnknownBlock", [](Bytes &b) { b[12] = 0x7E; }, "unknown block type 0x7E"},
        Hostile{"PngBlock", [](Bytes &b) { b[12] = 0x19; }, "PNG-type block"},
        Hostile{"NotAGif", [](Bytes &b) { b[kGif] = 'X'; }, "not a GIF"},
        Hostile{"HugeDimensions", [](Bytes &b) { PutU32(b, kGif + 6, 0xEA60EA60); }, "GIF claims 60000 x 60000"},
        Hostile{"GifTallerThanItsData", [](Bytes &b) { b[kGif + 8] = 9; b[kGif + 40] = 9; }, "rows"},
        Hostile{"EfivarfsWithoutBootAccess", [](Bytes &b) { b.insert(b.begin(), {0x05, 0, 0, 0}); }, "BOOTSERVICE_ACCESS"},
        Hostile{"EfivarfsAttributesOnly", [](Bytes &b) { b = {7, 0, 0, 0}; }, "no variable content", FormChoice::Efivarfs}),
    [](const testing::TestParamInfo<Hostile> &info) { return std::string(info.param.name); });

// A frame at an offset inside a larger logical screen, with a transparent
// colour: the check accepts it, says how it is drawn and warns about the
// transparency; show draws what the platform composes (black around the
// frame and where it is transparent), centred as the driver places it.
TEST(SplashLogoShow, OffsetFrameWithTransparencyIsDrawnAsThePlatformComposesIt) {
  Bytes payload = BasePayload();
  ASSERT_EQ(payload[kGif + 25], 0x21);
  ASSERT_EQ(payload[kGif + 26], 0xF9);
  payload[kGif + 8] = 9;    // screen 4 x 9
  payload[kGif + 36] = 5;   // frame 4 x 3 at (0, 5)
  payload[kGif + 28] |= 1;  // colour 1 transparent
  payload[kGif + 31] = 1;
  ASSERT_EQ(CheckLogoPackage(payload.data(), payload.size(), nullptr), LogoCheckOk);
  const CheckReport report = CheckPayload(payload);
  const std::string text = FormatReport(report);
  EXPECT_TRUE(report.Ok()) << text;
  EXPECT_NE(text.find("ok       image 1 (block at package offset 12, "), std::string::npos) << text;
  EXPECT_NE(text.find("covers part of the 4 x 9 logical screen; the rest shows black"), std::string::npos)
      << text;
  EXPECT_NE(text.find("warning  image 1 (block at package offset 12, 52 bytes): a graphic control "
                      "extension makes colour 1 transparent; the firmware shows the black boot screen"),
            std::string::npos)
      << text;

  splash::sim::DecodedImage composed;
  ASSERT_EQ(splash::sim::DecodeGif(std::span(payload).subspan(kGif, payload.size() - kGif - 1), composed),
            EFI_SUCCESS);
  ASSERT_EQ(composed.width, 4u);
  ASSERT_EQ(composed.height, 9u);
  size_t black = 0;
  for (const auto &pixel : composed.pixels) black += pixel.Red == 0 && pixel.Green == 0 && pixel.Blue == 0;
  EXPECT_GE(black, 4u * 5 + 1) << "the rows above the frame and its transparent pixels";

  const std::string png = testing::TempDir() + "offset-transparent.png";
  const PreviewResult shown = RenderPreview(payload, {800, 600, {}, false}, png);
  EXPECT_TRUE(shown.customLogo && shown.packageRegistered) << shown.summary;
  const Placement place = PlaceLogo(4, 9, {800, 600});
  EXPECT_EQ(shown.logo.x, place.x);
  EXPECT_EQ(shown.logo.y, place.y);
  EXPECT_EQ(shown.logo.width, 4u);
  EXPECT_EQ(shown.logo.height, 9u);
  const RgbaImage screen = DecodePicture(ReadWholeFile(png)).image;
  for (uint32_t y = 0; y < 9; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      const uint8_t *at = &screen.rgba[((place.y + y) * 800 + place.x + x) * 4];
      const auto &want = composed.pixels[y * 4 + x];
      EXPECT_EQ((std::array<int, 3>{at[0], at[1], at[2]}),
                (std::array<int, 3>{want.Red, want.Green, want.Blue}))
          << x << "," << y;
    }
  std::filesystem::remove(png);
}

// Only a plain variable is used: the check refuses an efivarfs file with
// other attributes and says why, and show boots it as the firmware would.
struct LockedCase {
  const char *name;
  uint32_t attributes;
  const char *says;  // part of the error; nullptr: accepted
};

class EfivarfsAttributes : public testing::TestWithParam<LockedCase> {};

TEST_P(EfivarfsAttributes, OnlyAPlainVariableIsShown) {
  const LockedCase &c = GetParam();
  const Bytes file = ToEfivarfs(BasePayload(), c.attributes);
  const CheckReport report = CheckPayload(file);
  ASSERT_TRUE(report.efivarfs);
  EXPECT_EQ(report.attributes, c.attributes);
  EXPECT_EQ(report.Ok(), c.says == nullptr) << FormatReport(report);
  if (c.says) {
    EXPECT_NE(Errors(report).find(c.says), std::string::npos) << FormatReport(report);
    EXPECT_NE(Errors(report).find("the machine shows its built-in logo (CMOS 0x6A bit 0 set)"),
              std::string::npos)
        << FormatReport(report);
  }
  const PreviewResult shown =
      RenderPreview(report.content, {1920, 1080, {}, false, false, c.attributes}, "");
  EXPECT_TRUE(shown.customLogo);
  EXPECT_EQ(shown.logo.width, c.says ? 768u : 4u) << shown.summary;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EfivarfsAttributes,
    testing::Values(
        LockedCase{"Plain", 0x07, nullptr},
        LockedCase{"TimeBasedAuthenticated", 0x27, "until the holder of the key that signed it deletes it"},
        LockedCase{"Authenticated", 0x17, "make an authenticated variable"},
        LockedCase{"AppendWrite", 0x47, "APPEND_WRITE"},
        LockedCase{"Volatile", 0x06, "lack NON_VOLATILE"},
        LockedCase{"NoRuntimeAccess", 0x03, "are not NON_VOLATILE | BOOTSERVICE_ACCESS | RUNTIME_ACCESS"}),
    [](const testing::TestParamInfo<LockedCase> &info) { return std::string(info.param.name); });

// The tool's verdict is the driver's: over the hostile corpus and the check
// fuzzer's seeds, `check` passes a content exactly when the driver's own
// check accepts it (or the driver never looks, for the stock marker).
TEST(SplashLogoCheck, VerdictIsTheDriversOverTheCorpus) {
  size_t files = 0;
  for (const char *folder : {"tests/corpus/package", "fuzz/corpus/LogoPackageCheck"}) {
    for (const auto &entry :
         std::filesystem::directory_iterator(std::filesystem::path(SPLASH_SOURCE_DIR) / folder)) {
      const Bytes content = ReadWholeFile(entry.path().string());
      const CheckReport report = CheckPayload(content, FormChoice::Raw);
      if (report.markerOffset >= 0) continue;
      const bool driver = CheckLogoPackage(content.data(), content.size(), nullptr) == LogoCheckOk;
      EXPECT_EQ(report.Ok(), driver) << entry.path() << "\n" << FormatReport(report);
      ++files;
    }
  }
  EXPECT_GT(files, 50u);
}

TEST(SplashLogoCheck, BitmapAsImageOneIsRefused) {
  // Header, one 1 x 1 8-bit bitmap block (type, palette index, width, height, pixel), END.
  Bytes payload = {0, 0, 0, 0x06, 12, 0, 0, 0, 0, 0, 0, 0, 0x14, 1, 1, 0, 1, 0, 0, 0x00};
  PutU32(payload, 0, 0x06000000 | uint32_t(payload.size()));
  const CheckReport report = CheckPayload(payload);
  EXPECT_NE(Errors(report).find("bitmap block"), std::string::npos) << FormatReport(report);
}

struct MarkerCase {
  size_t size;
  long offset;       // where the marker is placed
  size_t length;     // how many of its bytes
  bool found;
};

class StockMarker : public testing::TestWithParam<MarkerCase> {};

// The tool's search and the driver's agree: the CMOS bit a simulated boot
// leaves says whether the driver found the marker.
TEST_P(StockMarker, FoundExactlyWhereTheDriverLooks) {
  const MarkerCase &c = GetParam();
  Bytes content(c.size, 0xA5);
  const auto marker = splash::logo::StockMarker();
  std::copy_n(marker.begin(), c.length, content.begin() + c.offset);
  EXPECT_EQ(FindStockMarker(content) >= 0, c.found);
  if (c.found) EXPECT_EQ(FindStockMarker(content), c.offset);

  splash::sim::Machine::Config config;
  config.logoPackage = content;
  splash::sim::Machine machine(config);
  machine.Assemble();
  machine.cmos().Write(0x6A, c.found ? 0xFF : 0xFE);
  ASSERT_FALSE(EFI_ERROR(machine.Start()));
  EXPECT_EQ(machine.cmos().Read(0x6A) & 1, c.found ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Bounds, StockMarker,
                         testing::Values(MarkerCase{28, 0, 23, true},    // smallest searched content
                                         MarkerCase{27, 0, 23, false},   // not searched at all
                                         MarkerCase{100, 72, 23, true},  // last start compared: size - 28
                                         MarkerCase{100, 73, 23, false},
                                         MarkerCase{100, 77, 23, false},  // as the last 23 bytes
                                         MarkerCase{100, 10, 22, false}));  // one byte short

TEST(SplashLogoCheck, ReportsTheMarkerWithoutRefusing) {
  Bytes payload = BasePayload();
  // Append a non-image package that carries the marker: still walkable.
  Bytes extra(4 + 23 + 8, 0);
  PutU32(extra, 0, 0xE0000000 | uint32_t(extra.size()));
  std::copy_n(splash::logo::StockMarker().begin(), 23, extra.begin() + 4);
  const size_t markerAt = payload.size() + 4;
  payload.insert(payload.end(), extra.begin(), extra.end());
  const CheckReport report = CheckPayload(payload);
  EXPECT_TRUE(report.Ok()) << FormatReport(report);
  EXPECT_EQ(report.markerOffset, static_cast<long>(markerAt));
}

TEST(SplashLogoShow, PackedLogoBootsAsImageOneCentred) {
  const LoadedPicture picture = LoadSample("four-colours.gif");
  const PackResult packed = PackPicture(picture.image);
  splash::sim::Machine::Config config;
  config.width = 1920;
  config.height = 1080;
  config.logoPackage = packed.content;
  splash::sim::Machine machine(config);
  machine.Assemble();
  machine.cmos().Write(0x6A, 0);
  ASSERT_FALSE(EFI_ERROR(machine.Start()));
  ASSERT_FALSE(EFI_ERROR(machine.ShowSplash()));
  EXPECT_EQ(machine.cmos().Read(0x6A) & 1, 1);

  const auto place = PlaceLogo(240, 80, {1920, 1080});
  ASSERT_EQ(place.x, 840u);
  ASSERT_EQ(place.y, 372u);
  size_t wrong = 0;
  for (uint32_t y = 0; y < 80; ++y)
    for (uint32_t x = 0; x < 240; ++x) {
      uint8_t r, g, b;
      machine.gop()->RgbAt(840 + x, 372 + y, r, g, b);
      const uint8_t *want = &picture.image.rgba[(size_t{y} * 240 + x) * 4];
      wrong += r != want[0] || g != want[1] || b != want[2];
    }
  EXPECT_EQ(wrong, 0u);
  EXPECT_TRUE(machine.GuardsIntact());
}

// A smooth picture of many colours, as wallpapers are: gradients and glows.
RgbaImage Glow(uint32_t width, uint32_t height) {
  RgbaImage image{width, height, Bytes(size_t{width} * height * 4)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t *p = &image.rgba[(size_t{y} * width + x) * 4];
      const double dx = (x - width * 0.3) / width, dy = (y - height * 0.5) / height;
      const double glow = std::exp(-(dx * dx + dy * dy) * 8);
      p[0] = static_cast<uint8_t>(20 + 200 * glow);
      p[1] = static_cast<uint8_t>(40 + 150 * glow * x / width);
      p[2] = static_cast<uint8_t>(90 + 120 * (1 - glow) * y / height);
      p[3] = 255;
    }
  return image;
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

struct FitCase {
  uint32_t width, height;
  Screen screen;
  uint32_t fitWidth, fitHeight;
};

class FitToScreenTable : public testing::TestWithParam<FitCase> {};

// As big as the aspect allows while the driver's placement (middle at 38.2%)
// shows it whole; pictures that already show whole keep their size.
TEST_P(FitToScreenTable, LargestThatShowsWhole) {
  const FitCase &c = GetParam();
  const Screen fit = FitToScreen(c.width, c.height, c.screen);
  EXPECT_EQ(fit.width, c.fitWidth);
  EXPECT_EQ(fit.height, c.fitHeight);
  EXPECT_TRUE(PlaceLogo(fit.width, fit.height, c.screen).whole);
}

INSTANTIATE_TEST_SUITE_P(Pictures, FitToScreenTable,
                         testing::Values(FitCase{4096, 4096, {1920, 1080}, 1080, 1080},
                                         FitCase{3840, 1080, {1920, 1080}, 1920, 540},
                                         FitCase{360, 120, {1920, 1080}, 360, 120},
                                         FitCase{354, 520, {800, 600}, 354, 520},
                                         FitCase{1000, 2000, {800, 600}, 300, 600}));

// The console modes OVMF has set when a boot option starts (seen on OVMF at
// the first three), which decide the prompt's row; the rule for the rest.
TEST(SplashLogoShow, DefaultTextModeIsOvmfs) {
  struct Case {
    uint32_t width, height, columns, rows;
  } cases[] = {{1024, 768, 100, 31}, {1920, 1080, 80, 50}, {2560, 1440, 80, 50},
               {800, 600, 100, 31}, {640, 480, 80, 25}, {1280, 800, 100, 31}};
  for (const Case &c : cases)
    EXPECT_EQ(splash::sim::OvmfTextMode(c.width, c.height), (std::pair{c.columns, c.rows}))
        << c.width << " x " << c.height;
}

// The wallpaper that used to come out as 8 colours without dithering, and the
// 4096 x 4096 one that came out too big for a 1080p screen.
TEST(SplashLogoPack, ManyColoursFitTheScreenAndKeepEnoughColours) {
  PackOptions options;
  options.screen = {800, 600};
  options.maxSize = 8092;
  const PackResult packed = PackPicture(Glow(1600, 1600), options);
  EXPECT_LE(packed.content.size(), 8092u);
  EXPECT_TRUE(PlaceLogo(packed.width, packed.height, options.screen).whole)
      << packed.width << " x " << packed.height;
  EXPECT_GE(packed.colours, kReadableColours);
  EXPECT_TRUE(CheckPayload(packed.content).Ok());
  EXPECT_NE(Joined(packed.notes).find("to show whole on a 800 x 600 screen"), std::string::npos)
      << Joined(packed.notes);
  // Every combination measured stayed within the budget; the one taken is
  // the largest of those that look as close as the closest.
  ASSERT_FALSE(packed.candidates.empty());
  double closest = packed.candidates.front().difference;
  for (const PackCandidate &c : packed.candidates) closest = std::min(closest, c.difference);
  EXPECT_LE(packed.difference, closest + kUnnoticedDifference);
  for (const PackCandidate &c : packed.candidates) {
    EXPECT_LE(c.bytes, 8092u);
    EXPECT_GE(c.colours, kReadableColours);
    if (c.difference <= closest + kUnnoticedDifference)
      EXPECT_LE(uint64_t{c.width} * c.height, uint64_t{packed.width} * packed.height);
  }
  // A smooth picture under a tight budget is better dithered somewhere in the search.
  bool triedDithered = false;
  for (const PackCandidate &c : packed.candidates) triedDithered |= c.dithered;
  EXPECT_TRUE(triedDithered);
}

struct Warned {
  const char *name;
  std::function<RgbaImage()> picture;
  size_t maxSize;
  const char *warning;  // part of a warning, or nullptr for none at all
  bool refused = false;  // nothing visible: an error unless forced
};

class PackWarnings : public testing::TestWithParam<Warned> {};

TEST_P(PackWarnings, SayWhatTheUserWillSee) {
  PackOptions options;
  options.maxSize = GetParam().maxSize;
  if (GetParam().refused) {
    try {
      PackPicture(GetParam().picture(), options);
      ADD_FAILURE() << "packed without --force";
    } catch (const Error &e) {
      EXPECT_NE(std::string(e.what()).find(GetParam().warning), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("--force"), std::string::npos) << e.what();
    }
    options.force = true;
  }
  const PackResult packed = PackPicture(GetParam().picture(), options);
  const std::string warnings = Joined(packed.warnings);
  if (GetParam().warning)
    EXPECT_NE(warnings.find(GetParam().warning), std::string::npos) << warnings;
  else
    EXPECT_EQ(warnings, "");
}

RgbaImage Wordmark(uint8_t grey, uint8_t alpha) {
  // Letters as bars on a transparent background.
  RgbaImage image{200, 60, Bytes(200 * 60 * 4, 0)};
  for (uint32_t y = 15; y < 45; ++y)
    for (uint32_t x = 10; x < 190; ++x)
      if ((x / 12) % 2 == 0) {
        uint8_t *p = &image.rgba[(size_t{y} * 200 + x) * 4];
        p[0] = p[1] = p[2] = grey;
        p[3] = alpha;
      }
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PackWarnings,
    testing::Values(
        Warned{"FullyTransparent", [] { return RgbaImage{64, 32, Bytes(64 * 32 * 4, 0)}; },
               kDefaultMaxPayload, "the logo is invisible", true},
        Warned{"BlackPicture", [] { return Wordmark(0, 255); }, kDefaultMaxPayload, "invisible", true},
        Warned{"DarkWordmarkWithABrightMark",
               [] {
                 RgbaImage image = Wordmark(0x18, 255);
                 for (uint32_t y = 0; y < 8; ++y)
                   for (uint32_t x = 0; x < 8; ++x)
                     std::memset(&image.rgba[(size_t{y} * 200 + x) * 4], 255, 4);
                 return image;
               },
               kDefaultMaxPayload, "too dark to see"},
        Warned{"DarkWordmarkOnTransparency", [] { return Wordmark(0x30, 255); }, kDefaultMaxPayload,
               "nearly invisible"},
        Warned{"FaintWordmark", [] { return Wordmark(255, 40); }, kDefaultMaxPayload, "nearly invisible"},
        Warned{"LightWordmark", [] { return Wordmark(0xD0, 255); }, kDefaultMaxPayload, nullptr},
        Warned{"NoiseInATinyBudget", [] { return Noise(300, 150); }, 2000, "posterised"},
        Warned{"GlowWithRoom", [] { return Glow(300, 150); }, kDefaultMaxPayload, nullptr}),
    [](const testing::TestParamInfo<Warned> &info) { return std::string(info.param.name); });

// The prompt over the logo: a 354 x 520 logo on 800 x 600, where the
// console's text mode puts the prompt across it; not on 1920 x 1080.
TEST(SplashLogoShow, PromptOverTheLogoIsSeenAndWarned) {
  RgbImage tall{354, 520, Bytes(354 * 520 * 3, 200)};
  const Bytes content = BuildLogoPackage(tall, 2, false);
  struct Case {
    uint32_t width, height;
    bool over;
  } cases[] = {{800, 600, true}, {1920, 1080, false}};
  for (const Case &c : cases) {
    const PreviewResult shown = RenderPreview(content, {c.width, c.height, {}, true}, "");
    EXPECT_EQ(shown.promptOverLogo, c.over) << c.width;
    EXPECT_FALSE(shown.prompt.Empty()) << c.width;
    EXPECT_EQ(shown.logo.width, 354u);
    const std::string warning = PromptOverlapWarning(shown, c.width, c.height);
    EXPECT_EQ(warning.empty(), !c.over) << warning;
    if (c.over) EXPECT_NE(warning.find("text mode 100 x 31"), std::string::npos) << warning;
  }
  // The text mode decides: at 1920 x 1080, 80 x 50 (OVMF's) puts the prompt
  // 250 pixels below where 80 x 25 would.
  const PreviewResult ovmf = RenderPreview(content, {1920, 1080, {}, true}, "");
  const PreviewResult old = RenderPreview(content, {1920, 1080, std::pair{80u, 25u}, true}, "");
  EXPECT_EQ(ovmf.columns, 80u);
  EXPECT_EQ(ovmf.rows, 50u);
  EXPECT_GT(ovmf.prompt.y, old.prompt.y + 200);

  // Packing for 800 x 600 keeps the logo clear of the prompt there.
  PackOptions options;
  options.screen = {800, 600};
  RgbaImage picture{354, 520, Bytes(354 * 520 * 4, 200)};
  const PackResult packed = PackForMachine(picture, options);
  EXPECT_LT(packed.height, 520u);
  EXPECT_FALSE(RenderPreview(packed.content, {800, 600, {}, true}, "").promptOverLogo);
  EXPECT_NE(Joined(packed.notes).find("clear of the prompt"), std::string::npos) << Joined(packed.notes);
}

Bytes Jpeg(uint32_t width, uint32_t height) {
  JpegLayout layout;
  layout.quality = 95;
  return WriteJpeg(width, height, layout, [&](uint32_t, uint8_t *row) {
    for (uint32_t x = 0; x < width; ++x) row[x * 3] = 200, row[x * 3 + 1] = 40, row[x * 3 + 2] = 40;
  });
}

Bytes Bmp24(uint32_t width, uint32_t height) {
  const uint32_t stride = (width * 3 + 3) & ~3u, size = 54 + stride * height;
  Bytes b(size, 0);
  b[0] = 'B', b[1] = 'M';
  PutU32(b, 2, size);
  PutU32(b, 10, 54);
  PutU32(b, 14, 40);
  PutU32(b, 18, width);
  PutU32(b, 22, height);  // bottom-up
  b[26] = 1, b[28] = 24;
  PutU32(b, 34, stride * height);
  for (uint32_t row = 0; row < height; ++row)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t *p = &b[54 + row * stride + x * 3];
      const bool top = row >= height / 2;  // the upper half, stored last
      p[0] = top ? 255 : 0, p[1] = 0, p[2] = top ? 0 : 255;  // blue over red
    }
  return b;
}

TEST(SplashLogoPicture, JpegAndBmpDecodeThroughTheSystemLibraries) {
  const LoadedPicture jpeg = DecodePicture(Jpeg(33, 17));
  EXPECT_EQ(jpeg.format, "JPEG");
  ASSERT_EQ(jpeg.image.width, 33u);
  ASSERT_EQ(jpeg.image.height, 17u);
  EXPECT_NEAR(jpeg.image.rgba[0], 200, 6);
  EXPECT_NEAR(jpeg.image.rgba[1], 40, 6);
  EXPECT_EQ(jpeg.image.rgba[3], 255);

  const LoadedPicture bmp = DecodePicture(Bmp24(5, 4));
  EXPECT_EQ(bmp.format, "BMP");
  ASSERT_EQ(bmp.image.width, 5u);
  ASSERT_EQ(bmp.image.height, 4u);
  const uint8_t *top = &bmp.image.rgba[0], *bottom = &bmp.image.rgba[3 * 5 * 4];
  EXPECT_EQ((std::vector<int>{top[0], top[1], top[2], top[3]}), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ((std::vector<int>{bottom[0], bottom[1], bottom[2]}), (std::vector<int>{255, 0, 0}));

  // Broken ones are refused with the format's own reason, never a crash.
  Bytes cut = Jpeg(64, 64);
  cut.resize(cut.size() / 3);
  Bytes huge = Bmp24(2, 2);
  PutU32(huge, 18, 100000);
  for (const Bytes &broken : {cut, huge, Bytes{'B', 'M', 0, 0}}) {
    try {
      const LoadedPicture picture = DecodePicture(broken);
      // libjpeg fills a cut-off picture with grey and warns; that is a picture.
      EXPECT_EQ(picture.format, "JPEG");
    } catch (const Error &e) {
      const std::string what = e.what();
      EXPECT_TRUE(what.starts_with("JPEG: ") || what.starts_with("BMP") || what.find("picture") != std::string::npos)
          << what;
    }
  }
}

}  // namespace
