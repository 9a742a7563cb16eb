#include "sim/HiiImage.h"

#include <gif_lib.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "sim/Firmware.h"
#include "sim/HiiWalks.h"
#include "gifio/GifMemory.h"

namespace splash::sim {

namespace {

// Smallest package ParseImageBlocks accepts: the 4-byte common header followed by two 32-bit
// offsets, 12 bytes in all.
constexpr size_t kImagePackageHeaderSize = sizeof(EFI_HII_IMAGE_PACKAGE_HDR);
constexpr size_t kPackageHeaderSize = sizeof(EFI_HII_PACKAGE_HEADER);

// Little-endian, built byte by byte so that p needs no alignment; the caller has checked that both
// bytes are readable.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened to uint32_t before its shift: promoted to int instead, a top byte of 0x80
// or more would be shifted into the sign bit.
uint32_t Read32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
         (uint32_t{p[3]} << 24);
}

// Package header fields read byte-wise: packages may stand at any alignment.
uint32_t PackageLength(const uint8_t* p) { return Read32(p) & 0x00FFFFFF; }
// Length and type share one 32-bit word, the type in its top byte: the bytes 2C 01 00 06 give
// length 0x12C = 300 and type 6.
uint8_t PackageType(const uint8_t* p) { return p[3]; }

// Size of the block at p, at most `available` bytes of which are readable;
// 0 when the block is unknown or its fixed part does not fit. The returned
// size may still exceed `available`: the caller checks it.
uint64_t BlockSize(const uint8_t* p, size_t available, uint32_t& idCount) {
  // Stays 0 for END and EXT blocks, which assign no image ids, and on every path that returns 0.
  idCount = 0;
  // Bitmap blocks end their fixed part with a 16-bit width and a 16-bit height, so both are found
  // by counting back from `fixed`. That serves the 6-byte form with a palette index byte (width at
  // 2) and the 5-byte 24-bit form without one (width at 1).
  auto bitmapBlock = [&](size_t fixed, auto dataBytes) -> uint64_t {
    if (available < fixed) {
      return 0;
    }
    const uint64_t width = Read16(p + fixed - 4);
    const uint64_t height = Read16(p + fixed - 2);
    idCount = 1;
    // Rows are padded to whole bytes before multiplying: a 1-bit image of 10 x 3 takes (10 + 7) /
    // 8 = 2 bytes a row, so 6 + 2 * 3 = 12 bytes. The 64-bit arithmetic cannot wrap, as both
    // factors come from 16-bit fields.
    return fixed + dataBytes(width) * height;
  };
  // The type byte is read without a check of `available`, so the caller must pass at least one
  // readable byte; the loop in ParseImageBlocks does.
  switch (p[0]) {
    case EFI_HII_IIBT_END:
      return 1;
    case EFI_HII_IIBT_EXT1:
      // An EXT length counts its own header, so a value below the header size is malformed.
      // Refusing it also rejects a length of 0, which would keep a walk on the same block for
      // ever.
      if (available < 3 || p[2] < 3) {
        return 0;
      }
      return p[2];
    case EFI_HII_IIBT_EXT2:
      if (available < 4 || Read16(p + 2) < 4) {
        return 0;
      }
      return Read16(p + 2);
    case EFI_HII_IIBT_EXT4:
      if (available < 6 || Read32(p + 2) < 6) {
        return 0;
      }
      return Read32(p + 2);
    case EFI_HII_IIBT_IMAGE_1BIT:
    case EFI_HII_IIBT_IMAGE_1BIT_TRANS:
      return bitmapBlock(6, [](uint64_t w) { return (w + 7) / 8; });
    case EFI_HII_IIBT_IMAGE_4BIT:
    case EFI_HII_IIBT_IMAGE_4BIT_TRANS:
      return bitmapBlock(6, [](uint64_t w) { return (w + 1) / 2; });
    case EFI_HII_IIBT_IMAGE_8BIT:
    case EFI_HII_IIBT_IMAGE_8BIT_TRANS:
      return bitmapBlock(6, [](uint64_t w) { return w; });
    case EFI_HII_IIBT_IMAGE_24BIT:
    case EFI_HII_IIBT_IMAGE_24BIT_TRANS:
      return bitmapBlock(5, [](uint64_t w) { return w * 3; });
    case EFI_HII_IIBT_IMAGE_JPEG:
    case EFI_HII_IIBT_IMAGE_PNG:
      if (available < 5) {
        return 0;
      }
      idCount = 1;
      // Added in 64 bits: a stored size of 0xFFFFFFFF yields 0x100000004 and fails the caller's
      // bounds check, where a 32-bit sum would wrap to 4 and pass.
      return uint64_t{5} + Read32(p + 1);
    case EFI_HII_IIBT_DUPLICATE:
      idCount = 1;
      // No field is read here, so a truncated block is left for the caller's comparison of the
      // size with the bytes that remain.
      return 3;
    case EFI_HII_IIBT_SKIP2:
      if (available < 3) {
        return 0;
      }
      // The count may be 0; the block then assigns no id but still moves the walk on by its 3
      // bytes.
      idCount = Read16(p + 1);
      return 3;
    case EFI_HII_IIBT_SKIP1:
      if (available < 2) {
        return 0;
      }
      idCount = p[1];
      return 2;
    default:
      return 0;
  }
}

// Translates giflib error codes to the statuses listed for GetImage. Whatever is not singled out,
// truncated data included, counts as a corrupt file.
EFI_STATUS GifErrorStatus(int error) {
  switch (error) {
    case D_GIF_ERR_NOT_ENOUGH_MEM:
      return EFI_OUT_OF_RESOURCES;
    case D_GIF_ERR_NOT_GIF_FILE:
      return EFI_UNSUPPORTED;
    default:
      return EFI_VOLUME_CORRUPTED;
  }
}

// The transparent colour of the frame to come, from its graphic control
// extension; -1 for none.
using Transparency = int;
constexpr Transparency kOpaque = -1;

// The frame composed on its logical screen as the platform's decoder does it:
// at its offset, on black, its transparent colour left black (the boot
// screen behind it); the background colour index is not used.
EFI_STATUS DecodeFrame(GifFileType* gif, Transparency transparent, DecodedImage& image) {
  const GifImageDesc& frame = gif->Image;
  if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0 ||
      int64_t{frame.Left} + frame.Width > gif->SWidth ||
      int64_t{frame.Top} + frame.Height > gif->SHeight) {
    return EFI_VOLUME_CORRUPTED;
  }
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colours == nullptr || colours->Colors == nullptr || colours->ColorCount <= 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  const auto screenWidth = static_cast<uint32_t>(gif->SWidth);
  const auto screenHeight = static_cast<uint32_t>(gif->SHeight);
  const auto width = static_cast<uint32_t>(frame.Width);
  const auto height = static_cast<uint32_t>(frame.Height);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels(size_t{screenWidth} * screenHeight,
                                                    EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, 0});
  std::vector<GifPixelType> line(width);

  // Interlaced frames arrive in four passes of rows.
  struct Pass {
    uint32_t first, step;
  };
  static constexpr Pass kInterlaced[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  static constexpr Pass kSequential[] = {{0, 1}};
  const std::span<const Pass> passes = frame.Interlace ? std::span<const Pass>(kInterlaced)
                                                       : std::span<const Pass>(kSequential);
  for (const Pass& pass : passes) {
    for (uint32_t row = pass.first; row < height; row += pass.step) {
      if (DGifGetLine(gif, line.data(), static_cast<int>(width)) != GIF_OK) {
        return GifErrorStatus(gif->Error);
      }
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL* out =
          pixels.data() + (size_t{row} + uint32_t(frame.Top)) * screenWidth + uint32_t(frame.Left);
      for (uint32_t x = 0; x < width; ++x) {
        if (line[x] == transparent) continue;
        if (line[x] >= colours->ColorCount) {
          return EFI_VOLUME_CORRUPTED;
        }
        const GifColorType& colour = colours->Colors[line[x]];
        out[x] = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{colour.Blue, colour.Green, colour.Red, 0};
      }
    }
  }
  image.width = screenWidth;
  image.height = screenHeight;
  image.pixels = std::move(pixels);
  return EFI_SUCCESS;
}

// Successful decodes of recent payloads, kept per process so that the same
// logo (the built-in one above all) is decoded once however many machines
// boot it. Keyed by the whole payload, compared byte for byte. Decoding is a
// pure function of the payload, so a hit gives what a fresh decode would.
class DecodeCache {
 public:
  static DecodeCache& Shared() {
    static DecodeCache cache;
    return cache;
  }

  // Counts a hit and returns a pointer into mEntries, or null on a miss. The pointer is good only
  // until the next Add, which may overwrite the entry or reallocate the vector.
  const DecodedImage* Find(std::span<const uint8_t> payload) {
    for (Entry& entry : mEntries) {
      if (entry.payload.size() == payload.size() &&
          std::equal(payload.begin(), payload.end(), entry.payload.begin())) {
        ++entry.hits;
        return &entry.image;
      }
    }
    return nullptr;
  }

  // Stores copies of both payload and image, or silently nothing when either is too large, so a
  // caller must not expect a Find after Add to succeed. It does not look for an equal entry;
  // GetImage calls it only after a miss.
  void Add(std::span<const uint8_t> payload, const DecodedImage& image) {
    if (payload.size() > kMaxPayloadBytes || image.pixels.size() > kMaxPixels) {
      return;
    }
    // A new entry starts at 0 hits, so it is first in line for replacement until it is asked for
    // again; among equal counts the earliest slot goes.
    Entry entry{std::vector<uint8_t>(payload.begin(), payload.end()), image, 0};
    if (mEntries.size() < kMaxEntries) {
      mEntries.push_back(std::move(entry));
      return;
    }
    // Full: the least used entry makes room, so payloads decoded again and
    // again (the built-in logo) stay while one-off ones come and go.
    auto victim = std::min_element(mEntries.begin(), mEntries.end(),
                                   [](const Entry& a, const Entry& b) { return a.hits < b.hits; });
    *victim = std::move(entry);
  }

 private:
  // Together the limits bound the cache: 8 entries of at most 1 MiB payload and 4 Mi pixels of 4
  // bytes (16 MiB) hold no more than 136 MiB.
  static constexpr size_t kMaxEntries = 8;
  static constexpr size_t kMaxPayloadBytes = 1 << 20;
  static constexpr size_t kMaxPixels = 4 << 20;
  struct Entry {
    std::vector<uint8_t> payload;
    DecodedImage image;
    uint64_t hits;
  };
  std::vector<Entry> mEntries;
};

}  // namespace

// On false, `blocks` may still hold the blocks accepted before the malformed one, so the return
// value must be checked before the list is used.
bool ParseImageBlocks(std::span<const uint8_t> package, std::vector<ImageBlock>& blocks) {
  blocks.clear();
  if (package.size() < kImagePackageHeaderSize) {
    return false;
  }
  const uint8_t* base = package.data();
  const size_t length = PackageLength(base);
  // The stored length, not the span's size, bounds the walk from here on; bytes after it in the
  // span are ignored.
  if (PackageType(base) != EFI_HII_PACKAGE_IMAGES || length < kImagePackageHeaderSize ||
      length > package.size()) {
    return false;
  }
  // Read only now because the size check above guarantees that these four bytes exist.
  const uint32_t infoOffset = Read32(base + 4);
  if (infoOffset == 0) {
    return true;  // no image information
  }
  // The blocks may not overlap the package header, and at least one byte must remain for a block.
  if (infoOffset < kImagePackageHeaderSize || infoOffset >= length) {
    return false;
  }
  size_t offset = infoOffset;
  // Image ids start at 1; 0 is never assigned, which is why GetImage refuses it.
  uint32_t nextId = 1;
  while (offset < length) {
    uint32_t idCount = 0;
    const uint64_t size = BlockSize(base + offset, length - offset, idCount);
    // Compared against what remains rather than as offset + size, so a huge size cannot wrap.
    // Accepted blocks are at least one byte long, so the loop always advances.
    if (size == 0 || size > length - offset) {
      return false;
    }
    const uint8_t type = base[offset];
    blocks.push_back(ImageBlock{type, offset, static_cast<size_t>(size), nextId, idCount});
    if (type == EFI_HII_IIBT_END) {
      return true;
    }
    // Ids end at 65535; saturating keeps a flood of SKIP blocks from wrapping.
    nextId = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{nextId} + idCount, 0x10000));
    offset += static_cast<size_t>(size);
  }
  return false;  // ran off the package without an END block
}

EFI_STATUS DecodeGif(std::span<const uint8_t> gif, DecodedImage& image) {
  static constexpr uint8_t kSignature87[] = {'G', 'I', 'F', '8', '7', 'a'};
  static constexpr uint8_t kSignature89[] = {'G', 'I', 'F', '8', '9', 'a'};
  if (gif.size() < 6 || (std::memcmp(gif.data(), kSignature87, 6) != 0 &&
                         std::memcmp(gif.data(), kSignature89, 6) != 0)) {
    return EFI_UNSUPPORTED;
  }
  gif::GifMemoryReader reader{gif};
  int error = 0;
  gif::GifHandle file = gif::OpenGifInMemory(reader, &error);
  if (file == nullptr) {
    return GifErrorStatus(error);
  }
  if (file->SWidth <= 0 || file->SHeight <= 0 || file->SWidth > int{kMaxImageSide} ||
      file->SHeight > int{kMaxImageSide} ||
      uint64_t(file->SWidth) * uint64_t(file->SHeight) > kMaxImagePixels) {
    return EFI_BAD_BUFFER_SIZE;
  }
  Transparency transparent = kOpaque;
  bool seenControl = false;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(file.get(), &record) != GIF_OK) {
      return GifErrorStatus(file->Error);
    }
    switch (record) {
      case IMAGE_DESC_RECORD_TYPE:
        if (DGifGetImageDesc(file.get()) != GIF_OK) {
          return GifErrorStatus(file->Error);
        }
        // The first frame is the image; whatever follows is not read.
        return DecodeFrame(file.get(), transparent, image);
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* extension = nullptr;
        if (DGifGetExtension(file.get(), &code, &extension) != GIF_OK) {
          return GifErrorStatus(file->Error);
        }
        // As DGifSavedExtensionToGCB reads it: the first graphic control
        // extension decides, and only a 4-byte one sets a transparent colour.
        if (code == GRAPHICS_EXT_FUNC_CODE && !seenControl) {
          seenControl = true;
          GraphicsControlBlock control{};
          if (extension != nullptr &&
              DGifExtensionToGCB(extension[0], extension + 1, &control) == GIF_OK) {
            transparent = control.TransparentColor;
          }
        }
        while (extension != nullptr) {
          if (DGifGetExtensionNext(file.get(), &extension) != GIF_OK) {
            return GifErrorStatus(file->Error);
          }
        }
        break;
      }
      case TERMINATE_RECORD_TYPE:
        return EFI_VOLUME_CORRUPTED;  // no frame at all
      default:
        return EFI_VOLUME_CORRUPTED;
    }
  }
}

// ---- HiiDatabase ----------------------------------------------------------------

struct HiiDatabase::PackageList {
  EFI_GUID guid{};
  EFI_HANDLE driverHandle = nullptr;  // set once the whole list is taken in
  bool complete = false;
  std::vector<uint8_t> packages;
  hii::ListContent content;
};

HiiDatabase::HiiDatabase(Firmware& firmware) : mFirmware(firmware) {
  // The initialisers are positional, so their order must follow the member order of
  // EFI_HII_IMAGE_PROTOCOL.
  mInstance.Protocol = {&HiiDatabase::NewImageThunk, &HiiDatabase::GetImageThunk,
                        &HiiDatabase::SetImageThunk, &HiiDatabase::DrawImageThunk,
                        &HiiDatabase::DrawImageIdThunk};
  // The way back from the protocol pointer to this object for FromProtocol. It holds the object's
  // own address, which is sound because the class cannot be copied.
  mInstance.Owner = this;
}

// Defaulted here rather than in the header, where PackageList is incomplete and the unique_ptrs
// could not destroy it.
HiiDatabase::~HiiDatabase() = default;

// Only null is caught; any other pointer must have come from Protocol(), since the cast cannot
// check it.
HiiDatabase* HiiDatabase::FromProtocol(const EFI_HII_IMAGE_PROTOCOL* protocol) {
  return protocol == nullptr ? nullptr : reinterpret_cast<const Instance*>(protocol)->Owner;
}

EFI_STATUS HiiDatabase::ReportFault(const PlatformFault& fault) {
  // Kept before the action is chosen, so Faults() lists it under Record and Error alike; Abort
  // does not return.
  mFaults.push_back(fault);
  switch (mFaultAction) {
    case PlatformFaultAction::Record:
      break;
    case PlatformFaultAction::Error:
      mFirmware.RecordError(fault.message);
      break;
    case PlatformFaultAction::Abort:
      std::fprintf(stderr, "%s\n", fault.message.c_str());
      std::abort();
  }
  return hii::kFaulted;
}

// Collected anew on each call, in order of registration. Half-registered lists count as well,
// because their content is kept, and equal fonts are not merged.
std::vector<hii::FontKey> HiiDatabase::GlobalFonts() const {
  std::vector<hii::FontKey> fonts;
  for (const auto& list : mLists) {
    for (const hii::FontPackage& font : list->content.fonts) {
      fonts.push_back(hii::FontKey{font.style, font.size, font.name});
    }
  }
  return fonts;
}

size_t HiiDatabase::FontCount() const { return GlobalFonts().size(); }

// Common path of NewPackageList and RegisterPackageList. Once the header and GUID checks pass, a
// record is added and stays even if the walk fails; `*handle` is written only on success, so the
// caller gets no handle to a half-registered list.
EFI_STATUS HiiDatabase::AddList(std::span<const uint8_t> list, EFI_HANDLE driverHandle,
                                bool checkGuid, EFI_HII_HANDLE* handle) {
  if (handle == nullptr || list.data() == nullptr) return EFI_INVALID_PARAMETER;
  hii::Walk walk;
  if (!walk.Readable(list, 0, sizeof(EFI_HII_PACKAGE_LIST_HEADER), "package list header")) {
    return ReportFault(*walk.Fault());
  }
  EFI_GUID guid;
  // Copied out because the caller's bytes may not be aligned for an EFI_GUID, which is the first
  // field of the list header.
  std::memcpy(&guid, list.data(), sizeof(guid));
  if (checkGuid) {
    for (const auto& other : mLists) {
      // Both must match: one GUID may be registered under several driver handles. A
      // half-registered record still has a null driverHandle and so matches only a list passed
      // with a null one.
      if (EfiGuidEqual(&other->guid, &guid) && other->driverHandle == driverHandle) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  // The record is in the database before its first package is taken in.
  const std::vector<hii::FontKey> fonts = GlobalFonts();
  mLists.push_back(std::make_unique<PackageList>());
  PackageList& record = *mLists.back();
  record.guid = guid;
  const EFI_STATUS status = hii::AddPackages(walk, list, record.content, fonts);
  // The walk's fault is looked at before the status, so that it gets recorded instead of passing
  // as an ordinary error.
  if (walk.Faulted()) return ReportFault(*walk.Fault());
  if (EFI_ERROR(status)) return status;
  record.complete = true;
  record.driverHandle = driverHandle;
  // Drops the list header and everything from content.end on, an offset counted from the start of
  // the list: with the 20-byte header and an end of 120, 100 bytes are kept.
  record.packages.assign(list.begin() + sizeof(EFI_HII_PACKAGE_LIST_HEADER),
                         list.begin() + static_cast<std::ptrdiff_t>(record.content.end));
  *handle = &record;
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::NewPackageList(std::span<const uint8_t> list, EFI_HANDLE driverHandle,
                                       EFI_HII_HANDLE* handle) {
  return AddList(list, driverHandle, true, handle);
}


// Passing false for the GUID check lets the same GUID be registered repeatedly. On null the
// half-registered record may still be in the database, visible through Lists().
EFI_HII_HANDLE HiiDatabase::RegisterPackageList(const EFI_GUID& guid,
                                                std::vector<uint8_t> packages) {
  const std::vector<uint8_t> list = hii::MakeList(guid, packages);
  EFI_HII_HANDLE handle = nullptr;
  return EFI_ERROR(AddList(list, nullptr, false, &handle)) ? nullptr : handle;
}

HiiDatabase::PackageList* HiiDatabase::Find(EFI_HII_HANDLE handle) const {
  // Compared, never dereferenced: a handle may be anything the caller passes.
  for (const auto& list : mLists) {
    if (list.get() == handle) {
      return list.get();
    }
  }
  return nullptr;
}

// Destroys the record with its content, so its fonts and forms leave GlobalFonts and
// FrontPageEntries too, and a pointer obtained from Packages() for it dangles.
bool HiiDatabase::RemovePackageList(EFI_HII_HANDLE handle) {
  auto found = std::find_if(mLists.begin(), mLists.end(),
                            [handle](const auto& list) { return list.get() == handle; });
  if (found == mLists.end()) {
    return false;
  }
  mLists.erase(found);
  return true;
}

bool HiiDatabase::HasPackageList(EFI_HII_HANDLE handle) const { return Find(handle) != nullptr; }

// The pointer refers to the record itself and is valid until the list is removed. Half-registered
// lists give null, as their bytes were never stored.
const std::vector<uint8_t>* HiiDatabase::Packages(EFI_HII_HANDLE handle) const {
  const PackageList* list = Find(handle);
  return list == nullptr || !list->complete ? nullptr : &list->packages;
}

// Also the way to learn the handle of a half-registered list, which AddList does not hand out.
std::vector<HiiDatabase::ListInfo> HiiDatabase::Lists() const {
  std::vector<ListInfo> lists;
  for (const auto& list : mLists) {
    lists.push_back(ListInfo{list.get(), list->guid, list->complete, list->content.types});
  }
  return lists;
}

// Walks every forms package afresh, each with its own hii::Walk. The first fault is reported and
// ends the listing; the titles gathered until then are still returned.
std::vector<std::u16string> HiiDatabase::FrontPageEntries() {
  std::vector<std::u16string> entries;
  for (const auto& list : mLists) {
    for (const std::vector<uint8_t>& forms : list->content.forms) {
      hii::Walk walk;
      std::vector<hii::FormSetEntry> sets;
      hii::WalkFormSets(walk, forms, sets);
      for (const hii::FormSetEntry& set : sets) {
        std::u16string title = u"?";
        // OVMF's platform language, else the list's first language.
        const hii::StringPackage* strings = nullptr;
        for (const hii::StringPackage& candidate : list->content.strings) {
          // Without a break, the last matching package wins when a list has several; the
          // comparison ignores case.
          if (strcasecmp(candidate.language.c_str(), "en-US") == 0) strings = &candidate;
        }
        if (strings == nullptr && !list->content.strings.empty()) {
          strings = &list->content.strings.front();
        }
        std::u16string text;
        if (strings != nullptr && hii::GetString(walk, *strings, set.title, text) == EFI_SUCCESS) {
          title = text;
        }
        // Once the walk has faulted, nothing more is added for this forms package: if the second
        // of three titles faults, only the first is listed. A fault in WalkFormSets itself drops
        // all of its titles.
        if (!walk.Faulted()) entries.push_back(title);
      }
      if (walk.Faulted()) {
        ReportFault(*walk.Fault());
        return entries;
      }
    }
  }
  return entries;
}

// Judges the list against the fonts registered at this moment; the list is not added and no fault
// is recorded in mFaults.
bool HiiDatabase::Vet(std::span<const uint8_t> list, std::string& why) const {
  return hii::VetList(list, GlobalFonts(), why);
}

// Looks up the list, finds the block, decodes it and copies the pixels to pool memory. `image` is
// filled in only after the last step that can fail.
EFI_STATUS HiiDatabase::GetImage(EFI_HII_HANDLE handle, EFI_IMAGE_ID id, EFI_IMAGE_INPUT* image) {
  if (image == nullptr || id == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const PackageList* list = Find(handle);
  // Unlike Packages(), this does not ask for `complete`: an image package taken in before a list
  // failed can still be read through the handle Lists() gives.
  if (list == nullptr || !list->content.image) {
    return EFI_NOT_FOUND;
  }
  const hii::ImagePackage& package = *list->content.image;
  hii::Walk walk;
  // ParseImageBlocks calls the same zero offset a valid empty list; here it is a fault, because
  // the firmware's walk would start at address 0.
  if (!package.blocks) {
    walk.WildRead("GetImage walks the image blocks of a package whose ImageInfoOffset is 0 "
                  "from address 0");
    return ReportFault(*walk.Fault());
  }
  const std::span<const uint8_t> blocks = *package.blocks;
  uint64_t offset = 0;
  EFI_STATUS status = hii::FindImageBlock(walk, blocks, id, offset);
  if (walk.Faulted()) return ReportFault(*walk.Fault());
  if (EFI_ERROR(status)) return status;

  DecodedImage fresh;
  const DecodedImage* decoded = &fresh;
  uint32_t flags = 0;
  switch (blocks[offset]) {
    // A GIF travels in a JPEG-type block: type byte, 32-bit size, data. For a block at offset 40
    // the size is read from 41 and the payload starts at 45. A real JPEG fails DecodeGif's
    // signature check with EFI_UNSUPPORTED.
    case EFI_HII_IIBT_IMAGE_JPEG: {
      // The decoder is handed Size bytes from the block's data.
      const uint32_t size = walk.U32(blocks, offset + 1, "image block");
      // Must come before subspan, which has undefined behaviour when the range leaves the span.
      if (!walk.Readable(blocks, offset + 5, size, "image payload handed to the decoder")) {
        return ReportFault(*walk.Fault());
      }
      const std::span<const uint8_t> payload = blocks.subspan(offset + 5, size);
      // Safe to hold until the copy below, as Add is called only when this returned null.
      decoded = DecodeCache::Shared().Find(payload);
      if (decoded == nullptr) {
        status = DecodeGif(payload, fresh);
        if (EFI_ERROR(status)) {
          return status;
        }
        DecodeCache::Shared().Add(payload, fresh);
        // The local decode is used rather than a second Find, because Add may have declined a
        // large image.
        decoded = &fresh;
      }
      break;
    }
    case EFI_HII_IIBT_IMAGE_PNG:
      return EFI_UNSUPPORTED;  // no PNG decoder on this platform
    case EFI_HII_IIBT_IMAGE_1BIT:
    case EFI_HII_IIBT_IMAGE_1BIT_TRANS:
    case EFI_HII_IIBT_IMAGE_4BIT:
    case EFI_HII_IIBT_IMAGE_4BIT_TRANS:
    case EFI_HII_IIBT_IMAGE_8BIT:
    case EFI_HII_IIBT_IMAGE_8BIT_TRANS:
    case EFI_HII_IIBT_IMAGE_24BIT:
    case EFI_HII_IIBT_IMAGE_24BIT_TRANS:
      // The only case that can change `flags`; images decoded from a GIF report 0.
      status = hii::ExpandBitmapBlock(walk, package, offset, fresh, flags);
      if (walk.Faulted()) return ReportFault(*walk.Fault());
      if (EFI_ERROR(status)) return status;
      break;
    default:
      return EFI_NOT_FOUND;  // SKIP and EXT blocks hold no image
  }
  // Always a fresh pool buffer of the caller's own, whether decoded or cached.
  const size_t bitmapBytes = decoded->pixels.size() * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  auto* bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(mFirmware.AllocatePool(bitmapBytes));
  if (bitmap == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // An image without pixels has an empty vector whose data() may be null, which memcpy must not be
  // given even for 0 bytes.
  if (bitmapBytes != 0) std::memcpy(bitmap, decoded->pixels.data(), bitmapBytes);
  image->Flags = flags;
  // Neither cast loses bits: DecodeGif refuses sides above 65535, and bitmap blocks store theirs
  // in 16 bits.
  image->Width = static_cast<UINT16>(decoded->width);
  image->Height = static_cast<UINT16>(decoded->height);
  image->Bitmap = bitmap;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HiiDatabase::GetImageThunk(const EFI_HII_IMAGE_PROTOCOL* This,
                                             EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                             EFI_IMAGE_INPUT* Image) {
  HiiDatabase* self = FromProtocol(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The hook is asked before GetImage checks its arguments, so an injected status wins even over a
  // null Image or an id of 0.
  if (auto fault = self->mFirmware.Fault("GetImage")) {
    return *fault;
  }
  return self->GetImage(PackageList, ImageId, Image);
}

// This and the three members below fill the protocol table, so that a call gets a status instead
// of jumping through a null pointer. They look at no argument, not even This, and do not ask the
// fault hook.
EFI_STATUS EFIAPI HiiDatabase::NewImageThunk(const EFI_HII_IMAGE_PROTOCOL*, EFI_HII_HANDLE,
                                             EFI_IMAGE_ID*, const EFI_IMAGE_INPUT*) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HiiDatabase::SetImageThunk(const EFI_HII_IMAGE_PROTOCOL*, EFI_HII_HANDLE,
                                             EFI_IMAGE_ID, const EFI_IMAGE_INPUT*) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HiiDatabase::DrawImageThunk(const EFI_HII_IMAGE_PROTOCOL*, EFI_HII_DRAW_FLAGS,
                                              const EFI_IMAGE_INPUT*, EFI_IMAGE_OUTPUT**, UINTN,
                                              UINTN) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HiiDatabase::DrawImageIdThunk(const EFI_HII_IMAGE_PROTOCOL*,
                                                EFI_HII_DRAW_FLAGS, EFI_HII_HANDLE, EFI_IMAGE_ID,
                                                EFI_IMAGE_OUTPUT**, UINTN, UINTN) {
  return EFI_UNSUPPORTED;
}

}  // namespace splash::sim
