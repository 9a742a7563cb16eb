// Pictures as users bring them, taken from Debian's packages (desktop-base's
// wallpapers, photographs and logos, the Debian Astro blend's logo; all
// installed by scripts/deps.sh) and the variants phones, print shops and
// broken downloads make of them: EXIF-rotated, CMYK, oversized, cut off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/cli/FileIo.h"
#include "tools/splashlogo/Packer.h"
#include "tools/splashlogo/Picture.h"
#include "tools/splashlogo/Preview.h"

// Our UEFI types define INT32 already; libjpeg leaves it alone after X11's header.
#define XMD_H
#include "support/JpegWriter.h"

namespace {

using namespace splash::logo;
using Bytes = std::vector<uint8_t>;

// A progressive 900 x 506 JPEG, a 1920 x 1200 wallpaper, two logos.
constexpr const char *kPhoto = "/usr/share/desktop-base/lines-theme/login/sddm-preview.jpg";
constexpr const char *kWallpaper = "/usr/share/plymouth/themes/lines/background.png";
constexpr const char *kAstroLogo = "/usr/share/pixmaps/Debian-Astro-logo-250x387.png";
constexpr const char *kBlackWordmark = "/usr/share/desktop-base/debian-logos/logo-text-256.png";

Bytes Debian(const char *path) {
  // Not skipped when absent: CI installs them, and a missing one must show.
  return splash::cli::ReadWholeFile(path);
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

// The JPEG with an EXIF block saying `orientation` right after its start.
Bytes WithOrientation(const Bytes &jpeg, uint16_t orientation) {
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0,  // little-endian, IFD0 at 8
                1, 0,                          // one entry
                0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0,
                0, 0, 0, 0};                   // no next IFD
  Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  app1[2] = uint8_t((app1.size() - 2) >> 8), app1[3] = uint8_t(app1.size() - 2);
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), app1.begin(), app1.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST(SplashLogoPicture, ExifOrientationIsAppliedAndSaid) {
  const Bytes photo = Debian(kPhoto);
  const RgbaImage upright = DecodePicture(photo).image;
  const uint32_t w = upright.width, h = upright.height;
  auto at = [&](uint32_t x, uint32_t y) { return &upright.rgba[(size_t{y} * w + x) * 4]; };
  // Where each orientation's stored top-left, top-right and bottom-left pixels end up.
  struct Case {
    uint16_t orientation;
    const uint8_t *topLeft, *topRight, *bottomLeft;
  } cases[] = {
      {1, at(0, 0), at(w - 1, 0), at(0, h - 1)},
      {2, at(w - 1, 0), at(0, 0), at(w - 1, h - 1)},
      {3, at(w - 1, h - 1), at(0, h - 1), at(w - 1, 0)},
      {4, at(0, h - 1), at(w - 1, h - 1), at(0, 0)},
      {5, at(0, 0), at(0, h - 1), at(w - 1, 0)},
      {6, at(0, h - 1), at(0, 0), at(w - 1, h - 1)},
      {7, at(w - 1, h - 1), at(w - 1, 0), at(0, h - 1)},
      {8, at(w - 1, 0), at(w - 1, h - 1), at(0, 0)},
  };
  for (const Case &c : cases) {
    const LoadedPicture turned = DecodePicture(WithOrientation(photo, c.orientation));
    const bool swaps = c.orientation >= 5;
    ASSERT_EQ(turned.image.width, swaps ? h : w) << c.orientation;
    ASSERT_EQ(turned.image.height, swaps ? w : h) << c.orientation;
    const uint32_t W = turned.image.width, H = turned.image.height;
    EXPECT_EQ(std::memcmp(&turned.image.rgba[0], c.topLeft, 4), 0) << c.orientation;
    EXPECT_EQ(std::memcmp(&turned.image.rgba[size_t{W - 1} * 4], c.topRight, 4), 0) << c.orientation;
    EXPECT_EQ(std::memcmp(&turned.image.rgba[size_t{H - 1} * W * 4], c.bottomLeft, 4), 0) << c.orientation;
    const std::string notes = Joined(turned.notes);
    EXPECT_EQ(notes.find("EXIF orientation") != std::string::npos, c.orientation != 1) << notes;
  }
  // A phone photo held upright (6) comes out as the upright picture, whole.
  const RgbaImage six = DecodePicture(WithOrientation(photo, 6)).image;
  for (uint32_t y = 0; y < six.height; y += 37)
    for (uint32_t x = 0; x < six.width; x += 41)
      ASSERT_EQ(std::memcmp(&six.rgba[(size_t{y} * six.width + x) * 4], at(y, h - 1 - x), 4), 0);
}

TEST(SplashLogoPicture, CutOffOrDamagedJpegIsAnErrorSayingHowFarItGot) {
  const Bytes photo = Debian(kPhoto);
  Bytes cut(photo.begin(), photo.begin() + photo.size() / 2);  // as `head -c` leaves it
  Bytes marker = photo;
  marker[photo.size() / 2] = 0xFF, marker[photo.size() / 2 + 1] = 0xD4;  // a stray marker in the data
  for (const Bytes &broken : {cut, marker}) {
    try {
      DecodePicture(broken);
      ADD_FAILURE() << "a damaged JPEG decoded as a picture";
    } catch (const Error &e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("cut off or damaged"), std::string::npos) << what;
      EXPECT_NE(what.find(" of 506 rows ("), std::string::npos) << what;
    }
  }
}

// The picture written as a print shop would: Adobe CMYK or YCCK (inks
// stored inverted, no black ink).
Bytes AsCmyk(const RgbaImage &image, J_COLOR_SPACE stored) {
  return splash::test::WriteJpeg(
      image.width, image.height, {4, JCS_CMYK, stored, 95}, [&](uint32_t y, uint8_t *row) {
        for (uint32_t x = 0; x < image.width; ++x) {
          const uint8_t *p = &image.rgba[(size_t{y} * image.width + x) * 4];
          row[x * 4] = p[0], row[x * 4 + 1] = p[1], row[x * 4 + 2] = p[2], row[x * 4 + 3] = 255;
        }
      });
}

TEST(SplashLogoPicture, CmykAndYcckBecomeRgb) {
  const RgbaImage rgb = DecodePicture(Debian(kPhoto)).image;
  for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    const LoadedPicture cmyk = DecodePicture(AsCmyk(rgb, stored));
    ASSERT_EQ(cmyk.image.width, rgb.width);
    ASSERT_EQ(cmyk.image.height, rgb.height);
    double difference = 0;
    for (size_t i = 0; i < rgb.rgba.size(); ++i) difference += std::abs(int(rgb.rgba[i]) - int(cmyk.image.rgba[i]));
    EXPECT_LT(difference / rgb.rgba.size(), 3.0) << stored;  // JPEG's own loss, no colour shift
    EXPECT_NE(Joined(cmyk.notes).find("CMYK"), std::string::npos);
  }
}

Bytes AsJpeg(const RgbaImage &image) {
  return splash::test::WriteJpeg(image.width, image.height, {}, [&](uint32_t y, uint8_t *row) {
    for (uint32_t x = 0; x < image.width; ++x)
      std::memcpy(&row[x * 3], &image.rgba[(size_t{y} * image.width + x) * 4], 3);
  });
}

TEST(SplashLogoPicture, TooLargeJpegIsReadAtAReducedScale) {
  // A panorama wider than a picture may be: the photo's top rows side by side.
  const RgbaImage photo = DecodePicture(Debian(kPhoto)).image;
  const uint32_t copies = kMaxPictureSide / photo.width + 1, rows = 64;
  RgbaImage wide{photo.width * copies, rows, {}};
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t c = 0; c < copies; ++c)
      wide.rgba.insert(wide.rgba.end(), photo.rgba.begin() + size_t{y} * photo.width * 4,
                       photo.rgba.begin() + size_t{y + 1} * photo.width * 4);
  const LoadedPicture read = DecodePicture(AsJpeg(wide));
  EXPECT_EQ(read.image.width, (wide.width + 1) / 2);
  EXPECT_EQ(read.image.height, rows / 2);
  EXPECT_NE(Joined(read.notes).find("read at 1/2 of its size"), std::string::npos) << Joined(read.notes);
}

TEST(SplashLogoPicture, DarkPartsAndInvisibleLogosAreCalledOut) {
  // Debian Astro's logo: a bright swirl over a dark grey "debian" that
  // vanishes on black.
  const PackResult astro = PackPicture(DecodePicture(Debian(kAstroLogo)).image);
  EXPECT_NE(Joined(astro.warnings).find("too dark to see on the black boot screen"), std::string::npos)
      << Joined(astro.warnings);
  // Debian's black wordmark: nothing shows, so nothing is packed unless forced.
  const RgbaImage black = DecodePicture(Debian(kBlackWordmark)).image;
  EXPECT_THROW(PackPicture(black), Error);
  PackOptions forced;
  forced.force = true;
  EXPECT_NE(Joined(PackPicture(black, forced).warnings).find("invisible"), std::string::npos);
}

TEST(SplashLogoPicture, DefaultPackStaysClearOfItsOwnPrompt) {
  // A 1920 x 1200 wallpaper fitted as tall as the prompt allows on the
  // default screen, with room enough to keep that size.
  PackOptions options;
  options.maxSize = 400000;
  const PackResult packed = PackForMachine(DecodePicture(Debian(kWallpaper)).image, options);
  const PromptBox box = FindPromptBox(kDefaultScreen);
  ASSERT_FALSE(box.area.Empty());
  EXPECT_EQ(packed.height, packed.fittedHeight);
  EXPECT_LE(PlaceLogo(packed.width, packed.height, kDefaultScreen).y + packed.height + 4, box.area.y);
  EXPECT_NE(Joined(packed.notes).find("from row " + std::to_string(box.area.y)), std::string::npos)
      << Joined(packed.notes);
  EXPECT_EQ(Joined(packed.warnings).find("1920 x 1080"), std::string::npos) << Joined(packed.warnings);
  EXPECT_EQ(Joined(packed.warnings).find("--screen 1920x1080"), std::string::npos);
  EXPECT_FALSE(RenderPreview(packed.content, {1920, 1080, {}, true}, "").promptOverLogo);
}

TEST(SplashLogoPicture, MinAndMaxWidthTradeColoursAgainstSize) {
  const RgbaImage photo = DecodePicture(Debian(kPhoto)).image;
  const PackResult chosen = PackPicture(photo);
  PackOptions larger;
  larger.minWidth = chosen.width + 100;
  const PackResult wide = PackPicture(photo, larger);
  EXPECT_GE(wide.width, larger.minWidth);
  EXPECT_LE(wide.content.size(), kDefaultMaxPayload);
  EXPECT_TRUE(wide.colours < chosen.colours || (chosen.dithered && !wide.dithered))
      << wide.colours << " against " << chosen.colours;
  PackOptions smaller;
  smaller.maxWidth = chosen.width / 2;
  const PackResult narrow = PackPicture(photo, smaller);
  EXPECT_LE(narrow.width, smaller.maxWidth);
  EXPECT_GE(narrow.colours, chosen.colours);
  // More than the budget can hold is refused with what to do.
  PackOptions impossible;
  impossible.minWidth = photo.width;
  impossible.maxSize = 8092;
  try {
    PackPicture(photo, impossible);
    ADD_FAILURE() << "packed a logo wider than the budget allows";
  } catch (const Error &e) {
    EXPECT_NE(std::string(e.what()).find("--min-colors"), std::string::npos) << e.what();
  }
}

}  // namespace
