// The simulated HII database with the HII Image Protocol, walking packages
// and blocks the way EDK II 2022.11's database does (its release build):
// NewPackageList takes the packages of a list up to its END package, string,
// font, image and forms packages as EDK II keeps them; GetImage finds an
// image by the firmware's block walk. Where real firmware would loop for
// ever or read past a buffer, the walk stops, a PlatformFault is recorded
// (its message says "the platform would hang here" or "the platform would
// read out of bounds here") and the call returns EFI_ABORTED; what else
// happens is set by the PlatformFaultAction (by default the fault is also a
// firmware misuse error, which fails every test and fuzzer check).
//
// Faithful to EDK II as well: a list that fails half-way keeps the packages
// it took (and its GUID, so a later list of the same GUID and driver handle
// is refused with EFI_INVALID_PARAMETER); forms and strings packages land in
// the database (FrontPageEntries shows what OVMF's setup front page would
// list); a font package adds its font to the database's global font list.
//
// Statuses of GetImage (the platform's GetImage reaches GetImageEx, so
// bitmap blocks and JPEG-type blocks with GIF payloads are decoded):
//   EFI_INVALID_PARAMETER  Image is NULL or the id is 0
//   EFI_NOT_FOUND          unknown package list handle, no image package, an
//                          id no block assigns, a skipped id, an id that lands
//                          on a SKIP or EXT block
//   EFI_UNSUPPORTED        a PNG block (no PNG decoder), or a payload that
//                          does not start with a GIF signature
//   EFI_VOLUME_CORRUPTED   a corrupt GIF: giflib errors, truncation, no colour
//                          map, an index beyond the colour map, a first frame
//                          that does not lie within the logical screen
//   EFI_BAD_BUFFER_SIZE    a GIF width or height of 0, or a logical screen
//                          beyond kMaxImageSide or kMaxImagePixels (refused
//                          before allocating)
// A decoded GIF is its logical screen, composed as the platform's decoder
// composes it (DecodeGif below).
//   EFI_OUT_OF_RESOURCES   no pool for the bitmap
//   EFI_ABORTED            a fault was recorded (see above)
// On every error nothing stays allocated and *Image is left untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codec/GifLimits.h"
#include "uefi/Uefi.h"

namespace splash::sim {

class Firmware;

// The platform's decoder composes logical screens up to these sizes and
// refuses larger ones before allocating; the simulator decodes the same.
inline constexpr uint32_t kMaxImageSide = GIF_MAX_SCREEN_SIDE;
inline constexpr uint64_t kMaxImagePixels = GIF_MAX_SCREEN_PIXELS;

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

// Decodes the first frame of a GIF file onto its logical screen: black, the
// frame at its offset, the transparent colour of the frame's first graphic
// control extension left black (the boot screen shows through), the
// background colour index unused. The statuses are those of GetImage above
// (minus the lookup ones). Used by GetImage and by tools.
EFI_STATUS DecodeGif(std::span<const uint8_t> gif, DecodedImage& image);

// A walk of the platform's HII database that real firmware would not survive.
struct PlatformFault {
  enum class Kind { Hang, OutOfBounds };
  Kind kind;
  std::string message;
};

// What a recorded fault does besides being kept in HiiDatabase::Faults().
enum class PlatformFaultAction {
  Record,  // nothing more: the call returns EFI_ABORTED and the boot goes on
  Error,   // also a firmware misuse error (Firmware::Errors())
  Abort,   // the message on stderr, then std::abort()
};

namespace hii {
struct ListContent;
struct FontKey;
}  // namespace hii

class HiiDatabase {
 public:
  explicit HiiDatabase(Firmware& firmware);
  HiiDatabase(const HiiDatabase&) = delete;
  HiiDatabase& operator=(const HiiDatabase&) = delete;
  ~HiiDatabase();

  EFI_HII_IMAGE_PROTOCOL* Protocol() { return &mInstance.Protocol; }
  static HiiDatabase* FromProtocol(const EFI_HII_IMAGE_PROTOCOL* protocol);

  // NewPackageList of the HII Database Protocol: `list` is a package list
  // (EFI_HII_PACKAGE_LIST_HEADER, packages, END package), every byte the
  // firmware could read there. EFI_INVALID_PARAMETER for a NULL handle
  // pointer or a GUID already registered with the same driver handle;
  // otherwise the status of the packages' walk (a failing list stays
  // half-registered, as in EDK II).
  EFI_STATUS NewPackageList(std::span<const uint8_t> list, EFI_HANDLE driverHandle,
                            EFI_HII_HANDLE* handle);
  // Platform-side shortcut: `packages` (no length prefix, no list header;
  // an END package is appended) as a list of its own, without the GUID
  // check. Returns its handle, or null when NewPackageList would fail.
  EFI_HII_HANDLE RegisterPackageList(const EFI_GUID& guid, std::vector<uint8_t> packages);
  bool RemovePackageList(EFI_HII_HANDLE handle);
  bool HasPackageList(EFI_HII_HANDLE handle) const;
  // Package lists in the database, half-registered ones included.
  size_t PackageListCount() const { return mLists.size(); }
  // The package bytes of a whole registered list (from its first package to
  // its END package, not included), or null for an unknown handle.
  const std::vector<uint8_t>* Packages(EFI_HII_HANDLE handle) const;

  struct ListInfo {
    EFI_HII_HANDLE handle;
    EFI_GUID guid;
    bool complete;  // false: NewPackageList failed after taking some packages
    std::vector<uint8_t> packageTypes;  // what the database took in, in order
  };
  std::vector<ListInfo> Lists() const;
  // Fonts in the global font list (each font package taken in adds one).
  size_t FontCount() const;
  // What OVMF's setup front page lists: the title of each forms package's
  // form set, in its list's "en-US" strings, else its first string package
  // ("?" when missing).
  std::vector<std::u16string> FrontPageEntries();

  // Whether NewPackageList of `list` would take every package without a
  // fault, and every image of its image package could be fetched without
  // one (at most kMaxVettedImages ids; more are refused). `why` says what.
  bool Vet(std::span<const uint8_t> list, std::string& why) const;
  static constexpr uint32_t kMaxVettedImages = 256;

  const std::vector<PlatformFault>& Faults() const { return mFaults; }
  void SetFaultAction(PlatformFaultAction action) { mFaultAction = action; }
  // Records a fault (the platform's own code may find one too) and acts on
  // it as set; returns EFI_ABORTED.
  EFI_STATUS ReportFault(const PlatformFault& fault);

  // GetImage as the protocol member does it, without the fault hook.
  EFI_STATUS GetImage(EFI_HII_HANDLE handle, EFI_IMAGE_ID id, EFI_IMAGE_INPUT* image);

 private:
  struct PackageList;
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
  EFI_STATUS AddList(std::span<const uint8_t> list, EFI_HANDLE driverHandle, bool checkGuid,
                     EFI_HII_HANDLE* handle);
  std::vector<hii::FontKey> GlobalFonts() const;

  Firmware& mFirmware;
  // The handle of a list is the address of its record, which never moves.
  std::vector<std::unique_ptr<PackageList>> mLists;
  std::vector<PlatformFault> mFaults;
  PlatformFaultAction mFaultAction = PlatformFaultAction::Error;
  Instance mInstance{};
};

}  // namespace splash::sim
