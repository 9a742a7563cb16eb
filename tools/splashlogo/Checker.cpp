#include "tools/splashlogo/Checker.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

#include "tools/gif/HiiImagePackage.h"
#include "tools/splashlogo/Payload.h"

#include "gifio/GifMemory.h"

#include "core/LogoPackageCheck.h"

namespace splash::logo {

using gif::GifErrorText;
using gif::GifHandle;
using gif::GifMemoryReader;
using gif::OpenGifInMemory;

namespace {

// digits is a minimum width: Hex(7, 8) gives 0x00000007, while a value with more digits is printed
// in full.
std::string Hex(uint64_t value, int digits = 2) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string Dim(uint64_t w, uint64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// UEFI image block types.
enum : uint8_t {
  kEnd = 0x00,
  // WalkImagePackage compares these values with < and <=: the bitmap kinds must ascend by depth,
  // each Trans kind directly above its plain one, with the kinds that carry a palette index below
  // k24Bit.
  k1Bit = 0x10,
  k1BitTrans = 0x11,
  k4Bit = 0x12,
  k4BitTrans = 0x13,
  k8Bit = 0x14,
  k8BitTrans = 0x15,
  k24Bit = 0x16,
  k24BitTrans = 0x17,
  kJpeg = 0x18,
  kPng = 0x19,
  kDuplicate = 0x20,
  kSkip2 = 0x21,
  kSkip1 = 0x22,
  kExt1 = 0x30,
  kExt2 = 0x31,
  kExt4 = 0x32,
};
constexpr uint8_t kPackageEnd = 0xDF;

// Serves a single run: the pixel and package counters start at 0 and are not reset. It keeps
// references to the limits and the report, so both must outlive it.
class Checker {
 public:
  Checker(const CheckLimits &limits, CheckReport &report) : limits_(limits), report_(report) {}

  void Run(std::span<const uint8_t> file, FormChoice form);

 private:
  void Info(std::string text) { report_.findings.push_back({Severity::Info, std::move(text)}); }
  void Warn(std::string text) { report_.findings.push_back({Severity::Warning, std::move(text)}); }
  void Fail(std::string text) { report_.findings.push_back({Severity::Error, std::move(text)}); }

  bool ChooseForm(std::span<const uint8_t> file, FormChoice form);
  void CheckAttributes(uint32_t attributes);
  void CheckSize(size_t size);
  void CheckMarker(std::span<const uint8_t> content);
  void WalkPackages(std::span<const uint8_t> content);
  void WalkImagePackage(std::span<const uint8_t> package, size_t packageOffset, bool first);
  bool CheckGif(std::span<const uint8_t> gif, const std::string &what, ImageSummary &summary);
  void CheckScreens(const ImageSummary &image);
  void CheckAsTheDriver(std::span<const uint8_t> content);

  const CheckLimits &limits_;
  CheckReport &report_;
  // Summed over the GIFs of the whole payload, not per image, so that many moderate images cannot
  // add up to unbounded decoding.
  uint64_t pixelsDecoded_ = 0;
  size_t imagePackages_ = 0;
};

bool LooksLikeEfivarfs(std::span<const uint8_t> file) {
  // A raw payload starts with a package header whose top byte is the package
  // type (0x06 for images); an efivarfs file starts with attributes, whose
  // top bytes are zero, and has the package header four bytes later.
  if (file.size() < 8) return false;
  // For example 07 00 00 00 followed by a 300-byte image package 2C 01 00 06: attributes are 7,
  // file[7] is 6 and the low 24 bits of the second word give 300, so the file counts as efivarfs.
  // The size test above keeps both words in range.
  const uint32_t attributes = ReadU32(file, 0);
  return attributes != 0 && (attributes & ~kKnownAttributes) == 0 && file[7] != 0 &&
         (ReadU32(file, 4) & 0xFFFFFF) >= 4;
}

// Sets the form, attributes and content that the later stages read. False means there is no
// content to go on with; bad attributes alone still return true, so the content is checked as
// well.
bool Checker::ChooseForm(std::span<const uint8_t> file, FormChoice form) {
  const bool efivarfs =
      form == FormChoice::Efivarfs || (form == FormChoice::Detect && LooksLikeEfivarfs(file));
  const char *how = form == FormChoice::Detect ? "detected" : "as requested";
  report_.efivarfs = efivarfs;
  if (!efivarfs) {
    report_.content = file;
    Info(std::string("form: raw variable content (") + how + "), " +
         std::to_string(file.size()) + " bytes");
    return true;
  }
  // A file of exactly 4 bytes passes here with empty content, which Run then refuses. Without this
  // test ReadU32 and subspan would reach past the end.
  if (file.size() < kEfivarfsHeaderSize) {
    Fail("efivarfs file of " + std::to_string(file.size()) +
         " bytes is shorter than its 4-byte attributes word");
    return false;
  }
  report_.attributes = ReadU32(file, 0);
  report_.content = file.subspan(kEfivarfsHeaderSize);
  Info(std::string("form: efivarfs file (") + how + "): attributes " + Hex(report_.attributes, 8) +
       ", then " + std::to_string(report_.content.size()) + " bytes of variable content");
  CheckAttributes(report_.attributes);
  return true;
}

void Checker::CheckAttributes(uint32_t attributes) {
  if (attributes == kLogoAttributes) {
    Info("attributes are NON_VOLATILE | BOOTSERVICE_ACCESS | RUNTIME_ACCESS");
    return;
  }
  // The driver uses the content under exactly these attributes: anything else
  // may be a variable that no plain write can replace or remove.
  const std::string refused = "; the driver uses a logo variable only with the attributes " +
                              Hex(kLogoAttributes, 8) +
                              ", so the machine shows its built-in logo (CMOS 0x6A bit 0 set)";
  if (attributes & 0x30)
    Fail("attributes " + Hex(attributes, 8) +
         " make an authenticated variable: it stays until the holder of the key that signed it deletes "
         "it (a signed write of empty content) or the firmware's whole variable store is cleared" +
         refused);
  else if (attributes & 0x40)
    Fail("attributes " + Hex(attributes, 8) +
         " carry APPEND_WRITE (0x40): a write adds to the variable instead of replacing it" + refused);
  else if (!(attributes & kAttributeNonVolatile))
    Fail("attributes " + Hex(attributes, 8) + " lack NON_VOLATILE (0x1): the variable is lost at the next reset" +
         refused);
  else
    Fail("attributes " + Hex(attributes, 8) + " are not NON_VOLATILE | BOOTSERVICE_ACCESS | RUNTIME_ACCESS" +
         refused);
}

void Checker::CheckSize(size_t size) {
  // The driver puts a UINT32 total length, size + 4, in front of the content.
  if (size > std::numeric_limits<uint32_t>::max() - 4u) {
    Fail("content of " + std::to_string(size) + " bytes overflows the driver's 32-bit array length");
    return;
  }
  const std::string ovmf = "the variable store of OVMF's 4 MB image holds at most " +
                           std::to_string(kDefaultMaxPayload) + " bytes of content in one variable";
  const std::string small = "platforms that allow 8 KiB per variable hold at most " +
                            std::to_string(kSmallPlatformMaxPayload);
  const std::string payload = "this payload is " + std::to_string(size) + " bytes";
  if (size > kDefaultMaxPayload)
    Warn(ovmf + "; " + payload + ", so OVMF refuses to store it (" + Hex(kOvmfMaxVariableSize, 4) +
         " bytes per variable, less its " + std::to_string(kVariableHeaderReserve) + "-byte header and " +
         std::to_string(kVariableNameBytes) + "-byte name)");
  else if (size > kSmallPlatformMaxPayload)
    Info(ovmf + "; " + payload + ", so it fits there, but " + small + ", so not there");
  else
    Info(payload + ": it fits OVMF's 4 MB image (" + std::to_string(kDefaultMaxPayload) + " at most) and even " +
         small);
}

// Two searches: FindStockMarker answers as the driver does and decides the outcome; the plain
// search over all bytes serves only to explain a marker the driver passes over.
void Checker::CheckMarker(std::span<const uint8_t> content) {
  const auto marker = StockMarker();
  report_.markerOffset = FindStockMarker(content);
  if (report_.markerOffset >= 0) {
    Warn("the stock logo marker stands at content offset " + std::to_string(report_.markerOffset) +
         ": the driver ignores this package and shows its built-in logo (CMOS 0x6A bit 0 cleared)");
    return;
  }
  // Say so when a marker sits where the driver's search does not reach.
  const auto it = std::search(content.begin(), content.end(), marker.begin(), marker.end());
  if (it != content.end())
    Info("a stock logo marker at offset " + std::to_string(it - content.begin()) +
         " ends in the last five bytes, where the driver does not look: treated as a custom logo");
  else
    Info("no stock logo marker: the driver uses this package as a custom logo (CMOS 0x6A bit 0 set)");
}

// Steps from header to header by Length. A Length that cannot be right returns at once, because
// the next header cannot be found without it, and the closing counts are then skipped too.
void Checker::WalkPackages(std::span<const uint8_t> content) {
  size_t offset = 0;
  while (offset < content.size()) {
    const size_t left = content.size() - offset;
    if (left < 4) {
      Fail("truncated package header at offset " + std::to_string(offset) + " (" +
           std::to_string(left) + " bytes left)");
      return;
    }
    const uint32_t header = ReadU32(content, offset);
    // The low 24 bits are the length including the 4-byte header, the top byte is the type: 2C 01
    // 00 06 reads as 0x0600012C, so Length 300 and type 0x06.
    const uint32_t length = header & 0xFFFFFF;
    const uint8_t type = static_cast<uint8_t>(header >> 24);
    // A Length of 0 would leave offset where it is and loop forever.
    if (length < 4) {
      Fail("package at offset " + std::to_string(offset) + " has Length " + std::to_string(length) +
           ", less than its own header");
      return;
    }
    // Keeps the subspan inside the content and offset at or below its size, so the subtraction for
    // left cannot wrap.
    if (length > left) {
      Fail("package at offset " + std::to_string(offset) + " has Length " + std::to_string(length) +
           " but only " + std::to_string(left) + " bytes follow (truncated file?)");
      return;
    }
    const auto package = content.subspan(offset, length);
    if (type == gif::kHiiPackageTypeImages) {
      Info("image package at offset " + std::to_string(offset) + ", Length " + std::to_string(length));
      WalkImagePackage(package, offset, imagePackages_++ == 0);
    } else if (type == kPackageEnd) {
      if (offset + length != content.size()) {
        Fail("END package at offset " + std::to_string(offset) + " is not the last package");
        return;
      }
      Info("END package at offset " + std::to_string(offset));
    } else {
      Warn("package of type " + Hex(type) + " at offset " + std::to_string(offset) +
           " is not an image package; it plays no part in the logo");
    }
    offset += length;
  }
  if (imagePackages_ == 0) Fail("no image package (type 0x06) in the content");
  if (imagePackages_ > 1) Warn("more than one image package: the logo is image 1 of the first");
}

// Offsets in the header count from the start of the package, not of the content. nextId names the
// image the next block would define; each case of the switch sets the block's length and how many
// ids it uses, and the end of the loop applies both.
void Checker::WalkImagePackage(std::span<const uint8_t> package, size_t packageOffset, bool first) {
  const std::string where = "image package at offset " + std::to_string(packageOffset);
  if (package.size() < gif::kImagePackageHeaderSize) {
    Fail(where + ": Length " + std::to_string(package.size()) +
         " is shorter than the 12-byte image package header");
    return;
  }
  const uint32_t imageInfo = ReadU32(package, 4);
  const uint32_t paletteInfo = ReadU32(package, 8);
  if (paletteInfo != 0 && (paletteInfo < gif::kImagePackageHeaderSize || paletteInfo >= package.size()))
    Fail(where + ": PaletteInfoOffset " + std::to_string(paletteInfo) + " lies outside the package");
  if (imageInfo == 0) {
    Fail(where + ": ImageInfoOffset 0, the package holds no images");
    return;
  }
  // Below 12 the first block would lie inside the header. The upper bound puts the first read of
  // the walk in range.
  if (imageInfo < gif::kImagePackageHeaderSize || imageInfo >= package.size()) {
    Fail(where + ": ImageInfoOffset " + std::to_string(imageInfo) + " lies outside the blocks (12.." +
         std::to_string(package.size() - 1) + ")");
    return;
  }

  uint64_t nextId = 1;
  size_t offset = imageInfo;
  for (;;) {
    // need lets a block end exactly at the package's end, so offset can equal the size here: every
    // block was whole but no END came.
    if (offset >= package.size()) {
      Fail(where + ": the block list has no END block");
      return;
    }
    const uint8_t type = package[offset];
    const uint64_t left = package.size() - offset;
    const std::string block = "block at package offset " + std::to_string(offset);
    // Called for a block's fixed head and again for its full length, so sizes are read only from
    // bytes that exist. The sums are 64-bit: a size word of 0xFFFFFFFF gives a length of
    // 4294967300 instead of wrapping to 4.
    auto need = [&](uint64_t bytes) {
      if (bytes <= left) return true;
      Fail(block + " (type " + Hex(type) + ") needs " + std::to_string(bytes) + " bytes, " +
           std::to_string(left) + " are left in the package");
      return false;
    };
    uint64_t length = 0;
    uint64_t ids = 0;
    switch (type) {
      case kEnd:
        if (left > 1)
          Warn(where + ": " + std::to_string(left - 1) + " bytes after the END block are never read");
        if (first && nextId == 1) Fail("no image 1: the driver shows image 1 of a custom package");
        return;
      case kJpeg:
      case kPng: {
        if (!need(5)) return;
        // Type byte, 32-bit payload size, payload. With the block at offset 12 and a size of 1000,
        // length is 1005 and the next block starts at 1017.
        length = 5 + uint64_t{ReadU32(package, offset + 1)};
        if (!need(length)) return;
        ids = 1;
        ImageSummary summary{static_cast<uint32_t>(nextId), offset, type,
                             static_cast<size_t>(length - 5), 0, 0};
        const std::string what = "image " + std::to_string(nextId) + " (" + block + ", " +
                                 std::to_string(length - 5) + " bytes)";
        if (type == kPng) {
          const std::string why =
              what + " is a PNG-type block; the platform decodes only GIF payloads in JPEG-type blocks";
          if (nextId == 1 && first) Fail(why);
          else Warn(why);
        } else if (CheckGif(package.subspan(offset + 5, length - 5), what, summary) && first) {
          // CheckGif stands first in the condition, so GIFs of later packages are decoded and
          // reported as well; only the first package's images enter this list.
          report_.images.push_back(summary);
          if (nextId == 1) CheckScreens(summary);
        }
        break;
      }
      case k1Bit:
      case k1BitTrans:
      case k4Bit:
      case k4BitTrans:
      case k8Bit:
      case k8BitTrans:
      case k24Bit:
      case k24BitTrans: {
        // Header byte, a palette index for the paletted kinds, UINT16 width and height, pixels.
        const bool paletted = type < k24Bit;
        const uint64_t head = paletted ? 6 : 5;
        if (!need(head)) return;
        const uint64_t w = ReadU16(package, offset + head - 4);
        const uint64_t h = ReadU16(package, offset + head - 2);
        // Rows are padded to whole bytes: 10 pixels take 2 bytes at 1 bit, 5 pixels take 3 bytes
        // at 4 bits. A 24-bit bitmap of 10 x 4 has row 30 and length 5 + 30 * 4 = 125.
        const uint64_t row = type <= k1BitTrans ? (w + 7) / 8
                             : type <= k4BitTrans ? (w + 1) / 2
                             : type <= k8BitTrans ? w
                                                  : w * 3;
        length = head + row * h;
        if (!need(length)) return;
        ids = 1;
        const std::string what = "image " + std::to_string(nextId) + " (" + block + ") is a " +
                                 Dim(w, h) + " bitmap block";
        if (nextId == 1 && first)
          Fail(what + "; the platform's image support decodes only GIF payloads in JPEG-type blocks");
        else
          Warn(what + "; not decoded by the platform's GIF support");
        break;
      }
      case kDuplicate: {
        if (!need(3)) return;
        length = 3;
        ids = 1;
        const uint32_t of = ReadU16(package, offset + 1);
        // A duplicate may refer only to ids already passed, 1 to nextId - 1, which also rules out
        // pointing at itself.
        if (of == 0 || of >= nextId)
          Fail(block + ": image " + std::to_string(nextId) + " duplicates image " + std::to_string(of) +
               ", which does not come before it");
        else if (nextId == 1 && first)
          Fail("image 1 is a DUPLICATE block");
        else
          Info("image " + std::to_string(nextId) + " duplicates image " + std::to_string(of));
        break;
      }
      case kSkip1:
      case kSkip2:
        length = type == kSkip1 ? 2 : 3;
        if (!need(length)) return;
        // The block defines no image but uses up ids: a count of 3 at nextId 5 makes the next
        // image 8. A count of 0 changes nothing.
        ids = type == kSkip1 ? package[offset + 1] : ReadU16(package, offset + 1);
        if (nextId == 1 && ids > 0 && first)
          Fail(block + " skips image 1: the driver shows image 1 of a custom package");
        break;
      case kExt1:
      case kExt2:
      case kExt4: {
        // Type byte, a second byte, then a Length of 1, 2 or 4 bytes. Length counts this head too,
        // so the test below refuses smaller values, which would stall the walk or land it inside
        // the head.
        const uint64_t head = type == kExt1 ? 3 : type == kExt2 ? 4 : 6;
        if (!need(head)) return;
        length = type == kExt1 ? package[offset + 2]
                 : type == kExt2 ? ReadU16(package, offset + 2)
                                 : ReadU32(package, offset + 2);
        if (length < head) {
          Fail(block + ": extension block Length " + std::to_string(length) + " is shorter than its header");
          return;
        }
        if (!need(length)) return;
        break;
      }
      default:
        // Blocks carry no common length field, so an unknown type gives no way to find the next
        // one.
        Fail(block + ": unknown block type " + Hex(type) + "; the platform cannot walk past it");
        return;
    }
    // Each case that gets here has set a length of at least 2, so the walk moves forward on every
    // turn and must end.
    nextId += ids;
    offset += static_cast<size_t>(length);
  }
}

std::string GifReason(int code) { return GifErrorText(code); }

bool Checker::CheckGif(std::span<const uint8_t> bytes, const std::string &what,
                       ImageSummary &summary) {
  static constexpr uint8_t k89a[] = {'G', 'I', 'F', '8', '9', 'a'};
  static constexpr uint8_t k87a[] = {'G', 'I', 'F', '8', '7', 'a'};
  auto startsWith = [&](const uint8_t(&sig)[6]) {
    return bytes.size() >= 6 && std::equal(sig, sig + 6, bytes.begin());
  };
  if (!startsWith(k89a)) {
    if (!startsWith(k87a)) {
      Fail(what + ": the payload is not a GIF file (no GIF89a signature)");
      return false;
    }
    Warn(what + ": GIF87a rather than GIF89a");
  }
  GifMemoryReader reader{bytes};
  int error = 0;
  GifHandle gif = OpenGifInMemory(reader, &error);
  if (!gif) {
    Fail(what + ": GIF header: " + GifReason(error));
    return false;
  }
  const uint64_t width = static_cast<uint64_t>(std::max(gif->SWidth, 0));
  const uint64_t height = static_cast<uint64_t>(std::max(gif->SHeight, 0));
  // Refuse absurd sizes before decoding a single row.
  if (width == 0 || height == 0) {
    Fail(what + ": GIF logical screen of " + Dim(width, height) + " pixels");
    return false;
  }
  if (width > limits_.maxSide || height > limits_.maxSide || width * height > limits_.maxImagePixels) {
    Fail(what + ": GIF claims " + Dim(width, height) + " pixels, more than the " +
         std::to_string(limits_.maxSide) + " per side and " + std::to_string(limits_.maxImagePixels) +
         " pixels a boot logo may have");
    return false;
  }

  size_t frames = 0;
  std::vector<GifPixelType> row;
  for (;;) {
    GifRecordType record{};
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) {
      Fail(what + ": " + GifReason(gif->Error) + (frames ? "" : " before the first image"));
      return false;
    }
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *data = nullptr;
      if (DGifGetExtension(gif.get(), &code, &data) != GIF_OK) {
        Fail(what + ": extension block: " + GifReason(gif->Error));
        return false;
      }
      GraphicsControlBlock control{};
      if (code == GRAPHICS_EXT_FUNC_CODE && data != nullptr &&
          DGifExtensionToGCB(data[0], data + 1, &control) == GIF_OK &&
          control.TransparentColor != NO_TRANSPARENT_COLOR)
        Warn(what + ": a graphic control extension" + (frames ? " after the first frame" : "") +
             " makes colour " + std::to_string(control.TransparentColor) +
             " transparent; the firmware shows the black boot screen there, not what a viewer "
             "shows behind the picture");
      while (data) {
        if (DGifGetExtensionNext(gif.get(), &data) != GIF_OK) {
          Fail(what + ": extension block: " + GifReason(gif->Error));
          return false;
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) != GIF_OK) {
      Fail(what + ": image descriptor: " + GifReason(gif->Error));
      return false;
    }
    const GifImageDesc &desc = gif->Image;
    const std::string frame = frames == 0 ? "first frame" : "frame " + std::to_string(frames + 1);
    const uint64_t fw = static_cast<uint64_t>(std::max(desc.Width, 0));
    const uint64_t fh = static_cast<uint64_t>(std::max(desc.Height, 0));
    if (fw == 0 || fh == 0 || desc.Left < 0 || desc.Top < 0 ||
        uint64_t(desc.Left) + fw > width || uint64_t(desc.Top) + fh > height) {
      Fail(what + ": " + frame + " " + Dim(fw, fh) + " at (" + std::to_string(desc.Left) + ", " +
           std::to_string(desc.Top) + ") does not lie within the " + Dim(width, height) + " screen");
      return false;
    }
    // The platform draws the whole logical screen, the frame at its offset.
    if (frames == 0 && (desc.Left != 0 || desc.Top != 0 || fw != width || fh != height))
      Info(what + ": the first frame (" + Dim(fw, fh) + " at (" + std::to_string(desc.Left) + ", " +
           std::to_string(desc.Top) + ")) covers part of the " + Dim(width, height) +
           " logical screen; the rest shows black");
    const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0) {
      Fail(what + ": " + frame + " has no colour table");
      return false;
    }
    if (pixelsDecoded_ + fw * fh > limits_.maxTotalPixels) {
      Fail(what + ": decoding would exceed " + std::to_string(limits_.maxTotalPixels) +
           " pixels for the whole payload");
      return false;
    }
    pixelsDecoded_ += fw * fh;
    row.resize(fw);
    for (uint64_t y = 0; y < fh; ++y) {
      if (DGifGetLine(gif.get(), row.data(), static_cast<int>(fw)) != GIF_OK) {
        Fail(what + ": " + frame + " ends after " + std::to_string(y) + " of " + std::to_string(fh) +
             " rows: " + GifReason(gif->Error));
        return false;
      }
      for (GifPixelType index : row)
        if (index >= map->ColorCount) {
          Fail(what + ": " + frame + " uses colour " + std::to_string(index) + " of a " +
               std::to_string(map->ColorCount) + "-entry colour table");
          return false;
        }
    }
    ++frames;
  }
  if (frames == 0) {
    Fail(what + ": the GIF holds no image");
    return false;
  }
  summary.width = static_cast<uint32_t>(width);
  summary.height = static_cast<uint32_t>(height);
  const ColorMapObject *global = gif->SColorMap;
  Info(what + ": GIF " + Dim(width, height) + ", " +
       (global ? "global colour table of " + std::to_string(global->ColorCount) + " entries"
               : std::string("local colour table")) +
       ", decodes fully");
  if (frames > 1) Warn(what + ": " + std::to_string(frames) + " frames; only the first is shown");
  if (reader.offset < bytes.size())
    Warn(what + ": " + std::to_string(bytes.size() - reader.offset) + " bytes after the GIF trailer");
  return true;
}

// For example, 900 x 500 is wider than 800, so it is listed as cut on 800 x 600, but it is whole
// on 1024 x 768 and 1920 x 1080.
void Checker::CheckScreens(const ImageSummary &image) {
  std::string whole, cut;
  for (const Screen &screen : kCommonScreens) {
    std::string &list = PlaceLogo(image.width, image.height, screen).whole ? whole : cut;
    list += (list.empty() ? "" : ", ") + Dim(screen.width, screen.height);
  }
  Info("image 1 is " + Dim(image.width, image.height) +
       " and is drawn at that size on every screen, centred, its middle at 38.2% of the height");
  if (!whole.empty()) Info("image 1 shows whole on " + whole);
  if (!cut.empty()) Warn("image 1 is cut off on " + cut + " screens");
}

// The driver's own check, compiled from its source: the content it refuses
// never reaches the platform, and the machine shows its built-in logo.
void Checker::CheckAsTheDriver(std::span<const uint8_t> content) {
  static constexpr const char *kWhy[] = {
      "accepted",
      "the content is not exactly one image package (type 0x06) whose Length is the content's size",
      "ImageInfoOffset is not 12 or PaletteInfoOffset is not 0",
      "a block before the package's last byte is not a JPEG-type (0x18) image block",
      "an image block runs past the package's END block",
      "more image blocks than 16-bit image ids can name",
      "the package's last byte is not the END block",
      "an image payload is not a GIF87a or GIF89a file",
      "a GIF logical screen is 0, or larger than the platform composes (4096 on a side, 4096 x 2048 in all)",
      "a GIF image has no colour table, or its table is cut off",
      "a GIF holds an unknown record, or a record or sub-block chain that leaves the payload",
      "a GIF holds no image, more than one image, or a frame outside its logical screen",
      "a GIF's LZW minimum code size is outside 2..8",
      "a GIF's LZW data does not decode to exactly width x height values",
      "a GIF's LZW data uses a colour beyond the colour table",
      "a GIF lacks its trailer or has bytes after it",
      "the images' logical screens hold more than 4 x 4096 x 2048 pixels together",
  };
  UINTN offset = 0;
  const LOGO_CHECK_FAULT fault = CheckLogoPackage(content.data(), content.size(), &offset);
  if (fault == LogoCheckOk) {
    Info("the driver's check accepts the package: it reaches the platform as the custom logo");
    return;
  }
  const size_t index = static_cast<size_t>(fault) < std::size(kWhy) ? fault : 0;
  Fail(std::string("the driver refuses this package (content offset ") + std::to_string(offset) +
       "): " + kWhy[index] + "; the machine shows its built-in logo (CMOS 0x6A bit 0 set)");
}

void Checker::Run(std::span<const uint8_t> file, FormChoice form) {
  if (file.empty()) {
    Fail("the file is empty: a variable without content makes the driver show no logo at all");
    return;
  }
  if (!ChooseForm(file, form)) return;
  const auto content = report_.content;
  if (content.empty()) {
    Fail("no variable content after the attributes: the driver would show no logo at all");
    return;
  }
  CheckSize(content.size());
  // The driver reads nothing of a variable it refuses for its attributes; the
  // content is still walked, for a rewrite with the right ones.
  const bool refused = report_.efivarfs && report_.attributes != kLogoAttributes;
  if (refused)
    Info("the driver looks no further into this variable; the content as it would be read with "
         "the attributes " + Hex(kLogoAttributes, 8) + ":");
  else
    CheckMarker(content);
  WalkPackages(content);
  if (!refused && report_.markerOffset < 0) CheckAsTheDriver(content);
}

}  // namespace

// On 1920 x 1080 a 400 x 200 image gets x = 1520 / 2 = 760, halfLimit = 412 and y = 412 - 100 =
// 312; its bottom edge at 512 is on the screen, so it is whole.
Placement PlaceLogo(uint32_t imageWidth, uint32_t imageHeight, Screen screen) {
  // As the driver places it: centred, the middle at 382/1000 of the height,
  // at 0 on an axis where it does not fit.
  Placement place;
  place.x = imageWidth <= screen.width ? (screen.width - imageWidth) / 2 : 0;
  const uint64_t halfLimit = uint64_t{screen.height} * 382 / 1000;
  // The test keeps the unsigned subtraction from wrapping. An image 900 high on a 1080 screen has
  // half its height, 450, over 412, so it starts at 0 and still fits in height.
  place.y = imageHeight / 2 <= halfLimit ? halfLimit - imageHeight / 2 : 0;
  place.whole = imageWidth <= screen.width && place.y + imageHeight <= screen.height;
  return place;
}

bool CheckReport::Ok() const { return Count(Severity::Error) == 0; }

size_t CheckReport::Count(Severity severity) const {
  return static_cast<size_t>(std::count_if(findings.begin(), findings.end(),
                                           [&](const Finding &f) { return f.severity == severity; }));
}

// Null when no such image was recorded, as for one that did not decode or stood in a later
// package. The pointer leads into images and holds while that vector is unchanged.
const ImageSummary *CheckReport::Image(uint32_t id) const {
  for (const ImageSummary &image : images)
    if (image.id == id) return &image;
  return nullptr;
}

// The report's content is a span into file, so the caller has to keep those bytes alive as long as
// it uses it.
CheckReport CheckPayload(std::span<const uint8_t> file, FormChoice form, const CheckLimits &limits) {
  CheckReport report;
  Checker(limits, report).Run(file, form);
  return report;
}

std::string FormatReport(const CheckReport &report) {
  std::ostringstream out;
  for (const Finding &finding : report.findings) {
    const char *tag = finding.severity == Severity::Info      ? "  ok       "
                      : finding.severity == Severity::Warning ? "  warning  "
                                                              : "  ERROR    ";
    out << tag << finding.text << '\n';
  }
  return out.str();
}

}  // namespace splash::logo
