// The simulator's HII database against what EDK II 2022.11's database does
// with the same bytes: contents that hang or read out of bounds on real
// firmware are reported as faults, failing lists stay half-registered,
// forms, strings and fonts land where EDK II puts them, and the normal
// packages are taken and decoded. Each content goes through a thin platform
// (the array forwarded as it is) and a careful one (which refuses what the
// thin one would suffer from).
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sim/Firmware.h"
#include "sim/HiiImage.h"
#include "sim/ImageDisplay.h"
#include "sim/Machine.h"
#include "support/TestSupport.h"
#include "tools/gif/GifWriter.h"
#include "support/ByteBuilder.h"

namespace {

using splash::sim::DecodedImage;
using splash::sim::Firmware;
using splash::sim::HiiDatabase;
using splash::sim::ImageDisplay;
using splash::sim::PlatformFault;
using splash::sim::PlatformFaultAction;
using Bytes = std::vector<uint8_t>;

using splash::test::Put16;
using splash::test::Put32;
// Joins the parts in order. Nothing is inserted between them, so terminators and END blocks have
// to be passed as parts, as in Cat({Ucs2(u"Logo"), {0x00}}).
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// ---- package builders -------------------------------------------------------------

Bytes Package(uint8_t type, const Bytes& body) {
  // A package starts with one 32-bit word: the length, counting these 4 bytes, in the low 24 bits
  // and the type in the top 8. Package(0x01, Bytes(64, 0)) therefore opens with 0x01000044, as 4 +
  // 64 = 68 = 0x44. A body that pushes the length past 24 bits would spill into the type.
  Bytes package;
  Put32(package, static_cast<uint32_t>(4 + body.size()) | (uint32_t{type} << 24));
  return Cat({package, body});
}

// Strings: the header up to Language, "en-US" or `language`, then the blocks.
Bytes Strings(const Bytes& blocks, const std::string& language = "en-US") {
  // 46 is what precedes the language: package header 4, two 32-bit offsets 8, window 32, language
  // name 2. With "en-US" and its NUL the header is 46 + 5 + 1 = 52 bytes, which is also where the
  // blocks begin.
  const uint32_t headerSize = 46 + static_cast<uint32_t>(language.size()) + 1;
  Bytes body;
  Put32(body, headerSize);
  Put32(body, headerSize);        // StringInfoOffset
  body.resize(body.size() + 32);  // LanguageWindow
  Put16(body, 1);                 // LanguageName: string 1
  body.insert(body.end(), language.begin(), language.end());
  body.push_back(0);
  return Package(0x04, Cat({body, blocks}));
}
// Yields one string block with its 16-bit terminator but no END block. In a package the first such
// block is string 1 and the next string 2, which is how the form set titles refer to them.
Bytes Ucs2(const std::u16string& text) {
  Bytes block{0x14};
  for (char16_t unit : text) Put16(block, unit);
  Put16(block, 0);
  return block;
}

// A font of family `name` with 8 x 19 cells, then the glyph blocks.
Bytes Font(const Bytes& glyphs, const std::u16string& name = u"Hostile") {
  // 26 covers the package header (4), two offsets (8), five 16-bit cell values (10) and the style
  // (4). The default name has 7 letters, so the header is 26 + 2 * 8 = 42 bytes. Name length and
  // offset have to move together, or the glyph walk starts in the wrong place.
  const uint32_t headerSize = 26 + 2 * static_cast<uint32_t>(name.size() + 1);
  Bytes body;
  Put32(body, headerSize);
  Put32(body, headerSize);                                  // GlyphBlockOffset
  for (uint32_t v : {8u, 19u, 0u, 0u, 8u}) Put16(body, v);  // cell
  Put32(body, 0);                                           // FontStyle
  for (char16_t unit : name) Put16(body, unit);
  Put16(body, 0);
  return Package(0x05, Cat({body, glyphs}));
}
// One 8 x 19 glyph block.
Bytes Glyph() {
  Bytes block{0x10};
  for (uint32_t v : {8u, 19u, 0u, 0u, 8u}) Put16(block, v);
  // A row 8 pixels wide takes one byte, so 19 rows need 19 bytes. The block is 1 + 10 + 19 = 30
  // bytes long.
  block.resize(block.size() + 19, 0x18);
  return block;
}

// Forms: a form set whose title is string `title`, then `more` opcodes.
Bytes FormSet(uint16_t title) {
  // The second byte holds the opcode's length in its low 7 bits and the scope flag in bit 7. The
  // length has to match what follows: 2 + 16 + 2 + 2 + 1 + 16 = 39.
  Bytes op{0x0E, 39 | 0x80};
  op.resize(op.size() + 16, 0x5A);  // form set GUID
  Put16(op, title);
  Put16(op, title);  // help
  op.push_back(1);   // one class GUID
  op.resize(op.size() + 16, 0xA5);
  return op;
}
// Takes raw opcodes as they are, so a test can also pass a broken one, such as an opcode whose
// length is 0.
Bytes Forms(const Bytes& ifr) { return Package(0x02, ifr); }

// An image package: header, blocks, END block; with a palette block put
// right after the header when given.
Bytes Images(const Bytes& blocks, std::optional<Bytes> palette = std::nullopt) {
  // An absent palette and an empty one differ: only the absent one writes a palette offset of 0.
  // The blocks start after 12 header bytes plus the palette block, so a palette of 7 bytes moves
  // the image info offset from 12 to 19.
  const Bytes paletteBytes = palette.value_or(Bytes{});
  Bytes body;
  Put32(body, static_cast<uint32_t>(12 + paletteBytes.size()));
  Put32(body, palette ? 12 : 0);
  return Package(0x06, Cat({body, paletteBytes, blocks, {0x00}}));
}
// A palette block of palettes, each a list of (r, g, b) colours.
Bytes Palettes(const std::vector<std::vector<std::array<uint8_t, 3>>>& palettes) {
  // The layout is a 16-bit count of palettes, then for each its size in bytes, not colours, and
  // its colours stored blue first. The two colours red and blue become 01 00, 06 00, 00 00 FF, FF
  // 00 00.
  Bytes block;
  Put16(block, static_cast<uint32_t>(palettes.size()));
  for (const auto& palette : palettes) {
    Put16(block, static_cast<uint32_t>(palette.size() * 3));
    for (const auto& [r, g, b] : palette) block.insert(block.end(), {b, g, r});
  }
  return block;
}

// Every pixel has index 1, so the picture is one solid colour; the tests that use it look at
// status codes and faults, not at its pixels.
Bytes Gif(uint16_t width, uint16_t height) {
  const std::vector<uint8_t> pixels(size_t{width} * height, 1);
  const std::array<splash::gif::Rgb, 2> colours{{{0, 0, 0}, {0x20, 0x80, 0xF0}}};
  return splash::gif::WriteGif89a({width, height, pixels, colours});
}
// The payload is not checked to be a JPEG. The tests put GIF bytes in this block, and the model is
// expected to decode them.
Bytes Jpeg(const Bytes& payload) {
  Bytes block{0x18};
  Put32(block, static_cast<uint32_t>(payload.size()));
  return Cat({block, payload});
}
// The palette number counts from 1. The pixels are not checked against width x height, so the
// caller supplies one byte for each pixel unless a short image is what it wants.
Bytes Bitmap8(uint8_t palette, uint16_t width, uint16_t height, const Bytes& pixels) {
  Bytes block{0x14, palette};
  Put16(block, width);
  Put16(block, height);
  return Cat({block, pixels});
}
// This block takes an image number of its own. In Duplicate(3), a skip of one, then Jpeg(gif), the
// duplicate is image 1, the skip uses up 2 and the GIF is image 3, so the reference resolves.
Bytes Duplicate(uint16_t of) {
  Bytes block{0x20};
  Put16(block, of);
  return block;
}

// AddPackages gets no separate size, so this leading length, which counts its own 4 bytes, is all
// that tells a platform where the array ends.
Bytes ArrayOf(const Bytes& packages) {
  Bytes array;
  Put32(array, static_cast<uint32_t>(4 + packages.size()));
  return Cat({array, packages});
}

// ---- the table --------------------------------------------------------------------

enum class Fault { None, Hang, OutOfBounds };

// One row drives both platforms. `image` is compared only where registration succeeded, and
// `imageFault` only on the thin platform, since the careful one must end without faults in every
// row. A row with `carefulTakes` set also needs a `thinAdd` of EFI_SUCCESS, because both platforms
// then have to return the same `image` status.
struct Case {
  const char* name;
  Bytes packages;      // the array's packages
  EFI_STATUS thinAdd;  // AddPackages on a thin platform
  Fault addFault;      // what the registration walk found
  EFI_STATUS image;    // GetImage of image 1 when registered
  Fault imageFault;
  bool carefulTakes;  // a careful platform registers it
};

// The GUID is that of the splash logo's own list, so a list left behind under it blocks a later
// registration of the logo.
const EFI_GUID kGuid = gSplashLogoPackageListGuid;

std::vector<Case> Cases() {
  const Bytes gif = Gif(4, 2);
  const Bytes image = Images(Jpeg(gif));
  const Bytes twoColours = Palettes({{{255, 0, 0}, {0, 0, 255}}});
  // The size fields promise 1024 * 768 * 3 = 2359296 bytes, while 1024 - 5 = 1019 bytes follow
  // them.
  Bytes bigDeclared{0x16};  // 1024 x 768 24-bit pixels, carried in 1 KB
  Put16(bigDeclared, 1024);
  Put16(bigDeclared, 768);
  bigDeclared.resize(1024, 0x77);
  Bytes infoAtEnd = image;  // ImageInfoOffset at the package's last byte
  // Only the low byte of the offset is replaced and the other three stay 0, so the package may be
  // at most 256 bytes long for the value to name its last byte. That byte is the END block added
  // by Images.
  infoAtEnd[4] = static_cast<uint8_t>(image.size() - 1);
  Bytes jpegTooLong{0x18};  // Size beyond the blocks, with no block after it
  // Only the END block follows the GIF, so a reader that trusts Size goes 199 bytes past the
  // package.
  Put32(jpegTooLong, static_cast<uint32_t>(gif.size() + 200));
  jpegTooLong.insert(jpegTooLong.end(), gif.begin(), gif.end());
  Bytes wrongPaletteSizes = Images(Bitmap8(1, 1, 1, {0}), Palettes({{{1, 2, 3}}}));
  // Byte 14 is the low byte of the first palette's size: 12 header bytes, then the 2-byte palette
  // count. The true value is 3, for one colour, and the whole package is only 27 bytes long.
  wrongPaletteSizes[14] = 60;  // the palette claims 60 bytes: more than the package
  Bytes oneColour1Bit{0x10, 1};
  Put16(oneColour1Bit, 8);
  Put16(oneColour1Bit, 1);
  // 0xF0 sets the first four of the eight pixels to index 1, but a palette of one colour has only
  // index 0.
  oneColour1Bit.push_back(0xF0);
  // A block's length tells the walk how far to step. With a length of 0 the walk stays on the same
  // block, which is the hang these rows expect.
  Bytes ext2Zero{0x31, 0x00, 0x00, 0x00};
  Bytes glyphVariability{0x14, 0, 0, 0};
  Bytes zeroLengthGuid{0, 0, 0, 0x01};
  // Apart from the length of 0xFFFFFF the package is well formed: info offset 12, no palette, and
  // an END block at byte 12. The expected fault can therefore come only from stepping over it to
  // the next package.
  Bytes hugeLength{0xFF, 0xFF, 0xFF, 0x06, 12, 0, 0, 0, 0, 0, 0, 0};
  // Rows that fault during registration expect EFI_ABORTED from AddPackages; rows that fault later
  // register normally and expect it from GetImage. The image faults all concern image 1. In "two
  // images duplicating each other", for example, 1 leads to 2 and 2 back to 1. Where a duplicate
  // names image 3, the search for it has to pass the block in between, and an unknown or
  // zero-length block cannot be stepped over.
  return {
      // Registration hangs (thin platform).
      {"string package whose first block is unknown", Strings({0x7E, 0x00}), EFI_ABORTED,
       Fault::Hang, 0, Fault::None, false},
      {"string EXT2 block of length 0", Strings(Cat({ext2Zero, {0x00}})), EFI_ABORTED, Fault::Hang,
       0, Fault::None, false},
      {"string EXT1 block of length 0", Strings({0x30, 0x00, 0x00, 0x00}), EFI_ABORTED, Fault::Hang,
       0, Fault::None, false},
      {"string text without its terminator", Strings({0x10, 'a', 'b'}), EFI_ABORTED,
       Fault::OutOfBounds, 0, Fault::None, false},
      {"font whose glyph block is unknown", Font(Cat({glyphVariability, {0x00}})), EFI_ABORTED,
       Fault::Hang, 0, Fault::None, false},
      {"font glyph EXT1 block of length 0", Font({0x30, 0x00, 0x00, 0x00}), EFI_ABORTED,
       Fault::Hang, 0, Fault::None, false},
      {"package of Length 0", Cat({zeroLengthGuid, image}), EFI_ABORTED, Fault::Hang, 0,
       Fault::None, false},
      {"package Length far beyond the buffer", Cat({hugeLength, image}), EFI_ABORTED,
       Fault::OutOfBounds, 0, Fault::None, false},
      {"image info at the package's end", infoAtEnd, EFI_ABORTED, Fault::OutOfBounds, 0,
       Fault::None, false},
      // Half-registration: the list fails after taking some packages.
      {"forms and strings then two image packages",
       Cat({Forms(FormSet(1)), Strings(Cat({Ucs2(u"Attacker"), {0x00}})), image, image}),
       EFI_INVALID_PARAMETER, Fault::None, EFI_NOT_FOUND, Fault::None, false},
      {"two string packages of one language (case-blind)",
       Cat({Strings({0x00}, "en-US"), Strings({0x00}, "EN-us"), image}), EFI_UNSUPPORTED,
       Fault::None, EFI_NOT_FOUND, Fault::None, false},
      {"palette whose sizes disagree",
       Cat({Forms(FormSet(1)), wrongPaletteSizes, Package(0x01, Bytes(64, 0))}),
       EFI_OUT_OF_RESOURCES, Fault::None, EFI_NOT_FOUND, Fault::None, false},
      // GetImage hangs and out-of-bounds reads.
      {"image that duplicates itself", Images(Duplicate(1)), EFI_SUCCESS, Fault::None, EFI_ABORTED,
       Fault::Hang, false},
      {"two images duplicating each other", Images(Cat({Duplicate(2), Duplicate(1)})), EFI_SUCCESS,
       Fault::None, EFI_ABORTED, Fault::Hang, false},
      {"duplicate followed by an unknown block", Images(Cat({Duplicate(3), {0x7E}})), EFI_SUCCESS,
       Fault::None, EFI_ABORTED, Fault::Hang, false},
      {"duplicate followed by an EXT4 block of length 0",
       Images(Cat({Duplicate(3), {0x32, 0, 0, 0, 0, 0}, Jpeg(gif)})), EFI_SUCCESS, Fault::None,
       EFI_ABORTED, Fault::Hang, false},
      {"8-bit image without a palette", Images(Bitmap8(1, 2, 1, {0, 1})), EFI_SUCCESS, Fault::None,
       EFI_ABORTED, Fault::OutOfBounds, false},
      {"palette index past the palettes", Images(Bitmap8(3, 2, 1, {0, 1}), twoColours), EFI_SUCCESS,
       Fault::None, EFI_ABORTED, Fault::OutOfBounds, false},
      {"1-bit image with a one-colour palette", Images(oneColour1Bit, Palettes({{{9, 9, 9}}})),
       EFI_SUCCESS, Fault::None, EFI_ABORTED, Fault::OutOfBounds, false},
      {"1024 x 768 24-bit image carried in 1 KB", Images(bigDeclared), EFI_SUCCESS, Fault::None,
       EFI_ABORTED, Fault::OutOfBounds, false},
      {"JPEG block whose Size runs past the blocks", Images(jpegTooLong), EFI_SUCCESS, Fault::None,
       EFI_ABORTED, Fault::OutOfBounds, false},
      {"image info offset 0", Package(0x06, Bytes(8, 0)), EFI_SUCCESS, Fault::None, EFI_ABORTED,
       Fault::OutOfBounds, false},
      // Normal packages.
      {"GIF image", image, EFI_SUCCESS, Fault::None, EFI_SUCCESS, Fault::None, true},
      {"GIF image behind skips and a duplicate",
       Images(Cat({Duplicate(3), {0x22, 0x01}, Jpeg(gif)})), EFI_SUCCESS, Fault::None, EFI_SUCCESS,
       Fault::None, true},
      {"8-bit image with its palette", Images(Bitmap8(1, 2, 1, {0, 1}), twoColours), EFI_SUCCESS,
       Fault::None, EFI_SUCCESS, Fault::None, true},
      {"24-bit image", Images({0x16, 1, 0, 1, 0, 0x10, 0x20, 0x30}), EFI_SUCCESS, Fault::None,
       EFI_SUCCESS, Fault::None, true},
      {"PNG block (no decoder)", Images({0x19, 4, 0, 0, 0, 0x89, 'P', 'N', 'G'}), EFI_SUCCESS,
       Fault::None, EFI_UNSUPPORTED, Fault::None, true},
      {"image with strings in two languages",
       Cat({Strings(Cat({Ucs2(u"Logo"), {0x22, 0x03}, {0x00}})),
            Strings(Cat({Ucs2(u"Logo"), {0x00}}), "fr-FR"), image}),
       EFI_SUCCESS, Fault::None, EFI_SUCCESS, Fault::None, true},
      {"image with well-formed strings and a font",
       Cat({Strings(Cat({Ucs2(u"Logo"), {0x22, 0x03}, {0x30, 0x40, 3}, {0x00}})),
            Font(Cat({Glyph(), {0x00}})), image}),
       EFI_SUCCESS, Fault::None, EFI_SUCCESS, Fault::None, true},
  };
}

class HiiModelTable : public testing::TestWithParam<Case> {};

// Looks at all faults the database has recorded so far, not just those of the last call. Calling
// it twice on one database works because GetImage is reached only in rows whose registration was
// free of faults.
void ExpectFault(const HiiDatabase& database, Fault fault, const char* when) {
  SCOPED_TRACE(when);
  if (fault == Fault::None) {
    EXPECT_TRUE(database.Faults().empty())
        << (database.Faults().empty() ? "" : database.Faults().front().message);
    return;
  }
  // The assertion leaves only this helper, not the calling test, and keeps front() from being
  // called on an empty list.
  ASSERT_EQ(database.Faults().size(), 1u);
  const PlatformFault& seen = database.Faults().front();
  const char* says = fault == Fault::Hang ? "the platform would hang here"
                                          : "the platform would read out of bounds here";
  EXPECT_EQ(seen.kind,
            fault == Fault::Hang ? PlatformFault::Kind::Hang : PlatformFault::Kind::OutOfBounds);
  EXPECT_NE(seen.message.find(says), std::string::npos) << seen.message;
}

EFI_STATUS Add(ImageDisplay& display, const Bytes& array, EFI_HII_HANDLE& handle) {
  // The platform gets a writable buffer that ends where the array ends, and it is gone when this
  // function returns. Lists that are read afterwards must therefore live in the database's own
  // storage. Clearing the handle first lets a caller see whether a failed call set it.
  Bytes copy = array;  // exactly as long as it says
  handle = nullptr;
  return display.Protocol()->AddPackages(display.Protocol(), &kGuid, copy.data(), &handle);
}

// The same bytes go to two separate simulators, so nothing registered on the thin platform can
// influence the careful one.
TEST_P(HiiModelTable, ThinPlatformMeetsEdk2sWalksAndCarefulOneRefusesWhatWouldHurt) {
  const Case& c = GetParam();
  const Bytes array = ArrayOf(c.packages);
  {
    SCOPED_TRACE("thin platform");
    Firmware firmware;
    HiiDatabase database(firmware);
    // Without this a fault would also become a firmware error, and the check below that Errors()
    // is empty would fail in every faulting row.
    database.SetFaultAction(PlatformFaultAction::Record);
    ImageDisplay display(firmware, database, nullptr);
    display.SetRegistration(ImageDisplay::Registration::Thin);
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(Add(display, array, handle), c.thinAdd);
    ExpectFault(database, c.addFault, "AddPackages");
    // The list is in the database from its first package on, whatever followed.
    EXPECT_EQ(database.PackageListCount(), 1u);
    // A list that failed stays in the database but is marked incomplete, and its image is not
    // asked for because there is no handle to ask with.
    EXPECT_EQ(database.Lists().at(0).complete, c.thinAdd == EFI_SUCCESS);
    if (c.thinAdd == EFI_SUCCESS) {
      ASSERT_NE(handle, nullptr);
      EFI_IMAGE_INPUT image{};
      EXPECT_EQ(database.GetImage(handle, 1, &image), c.image);
      ExpectFault(database, c.imageFault, "GetImage");
      // GetImage hands the bitmap over as pool memory owned by the caller. If it were not freed
      // here, the allocation count below would not return to 0.
      if (c.image == EFI_SUCCESS) firmware.FreePool(image.Bitmap);
    }
    EXPECT_TRUE(firmware.Errors().empty());  // recorded, not reported
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
  }
  {
    SCOPED_TRACE("careful platform");
    Firmware firmware;
    HiiDatabase database(firmware);
    // The registration mode and the fault action keep their defaults here, so a fault would show
    // up both in Faults() and in Errors().
    ImageDisplay display(firmware, database, nullptr);
    EFI_HII_HANDLE handle = nullptr;
    // The careful platform answers every refusal with EFI_INVALID_PARAMETER, even where the thin
    // one ends with EFI_UNSUPPORTED or EFI_OUT_OF_RESOURCES, and it leaves no half-registered list
    // behind.
    EXPECT_EQ(Add(display, array, handle), c.carefulTakes ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
    EXPECT_EQ(database.PackageListCount(), c.carefulTakes ? 1u : 0u);
    // The validator needs no database and has to reach the same verdict as AddPackages.
    EXPECT_EQ(ImageDisplay::ValidatePackageArray(array),
              c.carefulTakes ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
    if (c.carefulTakes) {
      EFI_IMAGE_INPUT image{};
      EXPECT_EQ(database.GetImage(handle, 1, &image), c.image);
      if (c.image == EFI_SUCCESS) firmware.FreePool(image.Bitmap);
    }
    EXPECT_TRUE(database.Faults().empty());
    EXPECT_TRUE(firmware.Errors().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Contents, HiiModelTable, testing::ValuesIn(Cases()), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) {
    // GoogleTest does not accept spaces or punctuation in parameter names, so "PNG block (no
    // decoder)" becomes "PNG_block__no_decoder_". Row names must still differ after this
    // replacement, as duplicates are rejected. The cast matters because isalnum is undefined for
    // negative char values.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
});

// ---- what the database holds afterwards --------------------------------------------

class HiiModel : public testing::Test {
 protected:
  HiiModel() {
    database.SetFaultAction(PlatformFaultAction::Record);
    display.SetRegistration(ImageDisplay::Registration::Thin);
  }
  // Members are built in this order and destroyed in reverse. The database refers to the firmware
  // and the display to both, so the order must stay.
  Firmware firmware;
  HiiDatabase database{firmware};
  ImageDisplay display{firmware, database, nullptr};
};

TEST_F(HiiModel, AListThatFailsHalfWayKeepsItsPackagesAndItsGuid) {
  const Bytes image = Images(Jpeg(Gif(4, 2)));
  EFI_HII_HANDLE handle = nullptr;
  // The second image package is what makes the list fail. Everything before it, including the
  // first image, is already registered by then, which gives the types 2, 4 and 6 below.
  const Bytes hostile =
      Cat({Forms(FormSet(1)), Strings(Cat({Ucs2(u"Attacker"), {0x00}})), image, image});
  EXPECT_EQ(Add(display, ArrayOf(hostile), handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(handle, nullptr);
  ASSERT_EQ(database.Lists().size(), 1u);
  EXPECT_FALSE(database.Lists()[0].complete);
  EXPECT_EQ(database.Lists()[0].packageTypes, (std::vector<uint8_t>{0x02, 0x04, 0x06}));
  // The fallback under the same GUID is refused: the leftovers stay.
  EXPECT_EQ(Add(display, ArrayOf(image), handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(database.PackageListCount(), 1u);
  // The front page shows the title even though its list is incomplete: form set title 1 resolves
  // to the first string block.
  EXPECT_EQ(database.FrontPageEntries(), (std::vector<std::u16string>{u"Attacker"}));
  EXPECT_TRUE(database.Faults().empty());
}

TEST_F(HiiModel, FormsAndStringsLandOnTheFrontPageAndAZeroLengthOpcodeHangsIt) {
  EFI_HII_HANDLE handle = nullptr;
  // The platform's language is taken over the list's first one.
  const Bytes spoof = Cat({Forms(FormSet(2)),
                           Strings(Cat({Ucs2(u"Logo"), Ucs2(u"Gestionnaire"), {0x00}}), "fr-FR"),
                           Strings(Cat({Ucs2(u"Logo"), Ucs2(u"Boot Manager (attacker)"), {0x00}})),
                           Images(Jpeg(Gif(4, 2)))});
  // Two string packages are accepted in one list because their languages differ. The title is
  // string 2, and the en-US text wins although the fr-FR package comes first.
  ASSERT_EQ(Add(display, ArrayOf(spoof), handle), EFI_SUCCESS);
  EXPECT_EQ(database.Lists()[0].packageTypes, (std::vector<uint8_t>{0x02, 0x04, 0x04, 0x06}));
  EXPECT_EQ(database.FrontPageEntries(), (std::vector<std::u16string>{u"Boot Manager (attacker)"}));
  EXPECT_TRUE(database.Faults().empty());

  // A second GUID is needed, since the first one is taken by the list above and would be refused
  // before the forms mattered. Add always uses kGuid, so the protocol is called directly.
  const EFI_GUID other = {0x1234, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  Bytes broken = ArrayOf(Cat({Forms({0x0E, 0x00, 0x00, 0x00}), Images(Jpeg(Gif(4, 2)))}));
  ASSERT_EQ(display.Protocol()->AddPackages(display.Protocol(), &other, broken.data(), &handle),
            EFI_SUCCESS);  // registration never walks the opcodes
  // Called only for its effect: building the entries walks the opcodes, and that walk records the
  // fault.
  database.FrontPageEntries();
  ASSERT_EQ(database.Faults().size(), 1u);
  EXPECT_EQ(database.Faults()[0].kind, PlatformFault::Kind::Hang);
  EXPECT_NE(database.Faults()[0].message.find("IFR opcode of length 0"), std::string::npos);
}

TEST_F(HiiModel, FontPackagesAddFontsAndASecondCopyOfAFontFailsItsList) {
  EFI_HII_HANDLE handle = nullptr;
  const Bytes withFont = Cat({Font(Cat({Glyph(), {0x00}})), Images(Jpeg(Gif(4, 2)))});
  ASSERT_EQ(Add(display, ArrayOf(withFont), handle), EFI_SUCCESS);
  EXPECT_EQ(database.FontCount(), 1u);
  // The different GUID makes sure the refusal comes from the repeated font and not from a list
  // that already exists.
  const EFI_GUID other = {0x1234, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
  Bytes again = ArrayOf(withFont);
  EXPECT_EQ(display.Protocol()->AddPackages(display.Protocol(), &other, again.data(), &handle),
            EFI_UNSUPPORTED);
  EXPECT_EQ(database.PackageListCount(), 2u);
  EXPECT_FALSE(database.Lists()[1].complete);
  EXPECT_EQ(database.FontCount(), 1u);
  // Removing the list takes its font out of the global list.
  ASSERT_TRUE(database.RemovePackageList(database.Lists()[0].handle));
  EXPECT_EQ(database.FontCount(), 0u);
}

TEST_F(HiiModel, BitmapBlocksExpandAsEdk2ExpandsThem) {
  struct Expect {
    uint16_t width, height;
    uint32_t flags;
    std::vector<std::array<uint8_t, 3>> rgb;
  };
  Bytes oneBit{0x11, 1};  // transparent, 9 x 1: bits MSB first
  Put16(oneBit, 9);
  Put16(oneBit, 1);
  // Nine pixels need two bytes. 0xA0 is 10100000 and gives the indices 1 0 1 0 0 0 0 0; the top
  // bit of 0x80 gives the ninth, 1. With a for index 0 and b for index 1 this is the row expected
  // below.
  oneBit.insert(oneBit.end(), {0xA0, 0x80});
  Bytes fourBit{0x12, 2};  // the second palette
  Put16(fourBit, 3);
  Put16(fourBit, 1);
  // The high half of each byte is the left pixel, so 0x10 0x20 reads 1, 0, 2 and the last half
  // byte is padding.
  fourBit.insert(fourBit.end(), {0x10, 0x20});
  // The second palette uses a different channel in each colour, so swapping red and blue while
  // decoding would be noticed. The greys of the first palette could not show that.
  const Bytes palettes = Palettes({{{1, 1, 1}, {2, 2, 2}}, {{10, 0, 0}, {0, 20, 0}, {0, 0, 30}}});
  const std::array<uint8_t, 3> a{1, 1, 1}, b{2, 2, 2}, black{0, 0, 0};
  struct Row {
    Bytes block;
    Expect expect;
  };
  // The last row uses index 7 in a palette of two colours: the pixel is expected to come out
  // black, without a fault.
  const std::vector<Row> rows = {
      {oneBit, {9, 1, EFI_IMAGE_TRANSPARENT, {b, a, b, a, a, a, a, a, b}}},
      // Indices 1, 0 and 2 of the second palette.
      {fourBit, {3, 1, 0, {{0, 20, 0}, {10, 0, 0}, {0, 0, 30}}}},
      {Bitmap8(1, 3, 1, {1, 0, 7}), {3, 1, 0, {b, a, black}}},
  };
  for (const Row& row : rows) {
    // Each row registers under the same GUID, which one database accepts only once, so each gets a
    // new one. These databases keep the default fault action, so a fault in any row would appear
    // in firmware.Errors() after the loop.
    HiiDatabase fresh(firmware);
    // RegisterPackageList is given the bare package, without the array length that ArrayOf would
    // put in front.
    const EFI_HII_HANDLE handle = fresh.RegisterPackageList(kGuid, Images(row.block, palettes));
    ASSERT_NE(handle, nullptr);
    EFI_IMAGE_INPUT image{};
    ASSERT_EQ(fresh.GetImage(handle, 1, &image), EFI_SUCCESS);
    EXPECT_EQ(image.Width, row.expect.width);
    EXPECT_EQ(image.Height, row.expect.height);
    EXPECT_EQ(image.Flags, row.expect.flags);
    for (size_t i = 0; i < row.expect.rgb.size(); ++i) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& p = image.Bitmap[i];
      EXPECT_EQ((std::array<uint8_t, 3>{p.Red, p.Green, p.Blue}), row.expect.rgb[i]) << i;
    }
    firmware.FreePool(image.Bitmap);
  }
  EXPECT_TRUE(firmware.Errors().empty());
}

// By default a fault is a firmware misuse error, which every test's and
// fuzzer's misuse check fails on: here a hostile list that some platform
// component registers on a thin platform.
TEST(HiiModelBoot, AFaultIsAFirmwareMisuseErrorByDefault) {
  splash::sim::Machine::Config config;
  config.registration = ImageDisplay::Registration::Thin;
  splash::sim::Machine machine(config);
  // Image 1 refers to itself. Registration succeeds because it does not follow duplicates; only
  // GetImage does.
  Bytes array = ArrayOf(Images(Duplicate(1)));
  EFI_HII_HANDLE handle = nullptr;
  ASSERT_EQ(Add(machine.display(), array, handle), EFI_SUCCESS);
  EFI_IMAGE_INPUT image{};
  EXPECT_EQ(machine.hii().GetImage(handle, 1, &image), EFI_ABORTED);
  ASSERT_EQ(machine.firmware().Errors().size(), 1u);
  EXPECT_NE(machine.firmware().Errors().front().find("the platform would hang here"),
            std::string::npos);
  // The default action reports the fault as an error and still records it in the database.
  EXPECT_EQ(machine.hii().Faults().size(), 1u);
}

TEST(HiiModelBoot, TheBuiltInLogoBootsCleanOnAThinPlatform) {
  splash::sim::Machine::Config config;
  config.registration = ImageDisplay::Registration::Thin;
  splash::sim::Machine machine(config);
  ASSERT_EQ(machine.Start(), EFI_SUCCESS);
  ASSERT_EQ(machine.ShowSplash(), EFI_SUCCESS);
  splash::test::ExpectCleanFirmware(machine);
  // Clean firmware errors alone would not show which walks ran, so the fault list is checked too,
  // and the list must hold a single image package with no forms, strings or fonts beside it.
  EXPECT_TRUE(machine.hii().Faults().empty());
  ASSERT_EQ(machine.hii().Lists().size(), 1u);
  EXPECT_EQ(machine.hii().Lists()[0].packageTypes, (std::vector<uint8_t>{0x06}));
}

}  // namespace
