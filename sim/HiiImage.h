// A simulated HII database with the HII Image Protocol. Package lists are
// kept as private copies; GetImage finds an image block by id and decodes
// the GIF89a payload of a JPEG-type block with giflib.
//
// Statuses of GetImage:
//   EFI_INVALID_PARAMETER  Image is NULL
//   EFI_NOT_FOUND          unknown package list handle, no image package, id 0,
//                          an id no block assigns, a skipped id, or a DUPLICATE
//                          that names a missing or another DUPLICATE block
//   EFI_UNSUPPORTED        the block is not a JPEG-type block (bitmap or PNG
//                          blocks are not decoded here), or the payload does
//                          not start with a GIF signature
//   EFI_VOLUME_CORRUPTED   a malformed block list or a corrupt GIF: giflib
//                          errors, truncation, no colour map, an index beyond
//                          the colour map, a first frame that does not cover
//                          the logical screen exactly
//   EFI_BAD_BUFFER_SIZE    a width or height of 0, or an image of more than
//                          kMaxImagePixels pixels (refused before allocating)
//   EFI_OUT_OF_RESOURCES   no pool for the bitmap
// On every error nothing stays allocated and *Image is left untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "uefi/Uefi.h"

namespace splash::sim {

class Firmware;

// Refuses images whose bitmaps would be absurdly large for a boot screen.
inline constexpr uint64_t kMaxImagePixels = 64ull * 1024 * 1024;

// One block of an image package's block list.
struct ImageBlock {
  uint8_t type;
  size_t offset;       // from the start of the package
  size_t length;       // whole block, type byte included
  uint32_t firstId;    // first image id this block accounts for
  uint32_t idCount;    // ids it accounts for (0 for EXT blocks)
};

// Walks the block list of an image package (EFI_HII_IMAGE_PACKAGE_HDR
// first), checking every block against the package's bounds up to and
// including its END block. Returns false on a malformed list (a block that
// runs past the package, a missing END block, an unknown block type, an
// ImageInfoOffset outside the package). An ImageInfoOffset of 0 means no
// images: an empty, valid list.
bool ParseImageBlocks(std::span<const uint8_t> package, std::vector<ImageBlock>& blocks);

// A decoded image: BLT pixels row after row.
struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels;
};

// Decodes the first frame of a GIF file into pixels; the statuses are those
// of GetImage above (minus the lookup ones). Used by GetImage and by tools.
EFI_STATUS DecodeGif(std::span<const uint8_t> gif, DecodedImage& image);

class HiiDatabase {
 public:
  explicit HiiDatabase(Firmware& firmware);
  HiiDatabase(const HiiDatabase&) = delete;
  HiiDatabase& operator=(const HiiDatabase&) = delete;
  ~HiiDatabase();

  EFI_HII_IMAGE_PROTOCOL* Protocol() { return &mInstance.Protocol; }
  static HiiDatabase* FromProtocol(const EFI_HII_IMAGE_PROTOCOL* protocol);

  // Registers a package list of the given HII package bytes (no length
  // prefix, no package list header) and returns its handle. The bytes are
  // copied; they are not validated here (see ImageDisplay::ValidatePackageArray).
  EFI_HII_HANDLE RegisterPackageList(const EFI_GUID& guid, std::vector<uint8_t> packages);
  bool RemovePackageList(EFI_HII_HANDLE handle);
  bool HasPackageList(EFI_HII_HANDLE handle) const;
  size_t PackageListCount() const { return mLists.size(); }
  // The stored package bytes of a list, or null for an unknown handle.
  const std::vector<uint8_t>* Packages(EFI_HII_HANDLE handle) const;

  // GetImage as the protocol member does it, without the fault hook.
  EFI_STATUS GetImage(EFI_HII_HANDLE handle, EFI_IMAGE_ID id, EFI_IMAGE_INPUT* image);

 private:
  struct PackageList {
    EFI_GUID guid;
    std::vector<uint8_t> packages;
  };
  struct Instance {
    EFI_HII_IMAGE_PROTOCOL Protocol;  // first: the protocol pointer is the instance
    HiiDatabase* Owner;
  };

  static EFI_STATUS EFIAPI NewImageThunk(const EFI_HII_IMAGE_PROTOCOL* This,
                                         EFI_HII_HANDLE PackageList, EFI_IMAGE_ID* ImageId,
                                         const EFI_IMAGE_INPUT* Image);
  static EFI_STATUS EFIAPI GetImageThunk(const EFI_HII_IMAGE_PROTOCOL* This,
                                         EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                         EFI_IMAGE_INPUT* Image);
  static EFI_STATUS EFIAPI SetImageThunk(const EFI_HII_IMAGE_PROTOCOL* This,
                                         EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                         const EFI_IMAGE_INPUT* Image);
  static EFI_STATUS EFIAPI DrawImageThunk(const EFI_HII_IMAGE_PROTOCOL* This,
                                          EFI_HII_DRAW_FLAGS Flags, const EFI_IMAGE_INPUT* Image,
                                          EFI_IMAGE_OUTPUT** Blt, UINTN BltX, UINTN BltY);
  static EFI_STATUS EFIAPI DrawImageIdThunk(const EFI_HII_IMAGE_PROTOCOL* This,
                                            EFI_HII_DRAW_FLAGS Flags,
                                            EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                            EFI_IMAGE_OUTPUT** Blt, UINTN BltX, UINTN BltY);

  PackageList* Find(EFI_HII_HANDLE handle) const;

  Firmware& mFirmware;
  // The handle of a list is the address of its record, which never moves.
  std::vector<std::unique_ptr<PackageList>> mLists;
  Instance mInstance{};
};

}  // namespace splash::sim
