// The platform's IMAGE_DISPLAY_PROTOCOL as the simulator provides it.
//
// AddPackages has no size argument: it takes the array's total length from
// the array's first UINT32, so callers must pass a buffer of exactly that
// many readable bytes (the driver passes pool buffers of that size). It
// makes a package list of the array (header, the packages, an END package)
// and hands it to the HII database's NewPackageList with a NULL driver
// handle. How much it checks first is the platform's Registration:
//   Careful  the array is validated whole (ValidatePackageArray) and vetted
//            against the database's own walks and fonts (HiiDatabase::Vet): anything
//            malformed, anything EDK II would fail on half-way, hang on or
//            read out of bounds for gets EFI_INVALID_PARAMETER and registers
//            nothing. The default.
//   Thin     nothing is checked: the list goes to NewPackageList as it is, as
//            a naive platform forwards it, and the database's status comes
//            back (faults recorded as the database records them).
//
// DrawImageId decodes through the HII database and draws clipped to the
// screen whatever X and Y are (wrapped, huge, partly or wholly off-screen:
// only visible pixels are written, an image wholly off-screen draws nothing
// and succeeds). Only the colour bytes of each pixel are written; byte 3 of
// the frame buffer is left as it was. The decoded bitmap is freed again.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "include/ImageDisplay.h"
#include "uefi/Uefi.h"

namespace splash::sim {

class Firmware;
class GopDevice;
class HiiDatabase;

// Packages larger than this are refused; the largest sane logo package is
// far smaller, and a lying length must not make the simulator read gigabytes.
inline constexpr uint32_t kMaxPackageArrayLength = 64u * 1024 * 1024;

class ImageDisplay {
 public:
  enum class Registration { Careful, Thin };

  struct AddCall {
    EFI_GUID guid;
    uint32_t totalLength;  // first UINT32 of the array (0 when Packages was NULL)
    EFI_HII_HANDLE handle;  // registered handle, or null
    EFI_STATUS status;
  };
  struct DrawCall {
    EFI_HII_HANDLE handle;
    EFI_IMAGE_ID id;
    uint32_t flags;
    uint64_t x;
    uint64_t y;
    EFI_STATUS status;
  };

  ImageDisplay(Firmware& firmware, HiiDatabase& database, GopDevice* screen);
  ImageDisplay(const ImageDisplay&) = delete;
  ImageDisplay& operator=(const ImageDisplay&) = delete;

  IMAGE_DISPLAY_PROTOCOL* Protocol() { return &mInstance.Protocol; }
  static ImageDisplay* FromProtocol(IMAGE_DISPLAY_PROTOCOL* protocol);

  void SetScreen(GopDevice* screen) { mScreen = screen; }
  void SetRegistration(Registration registration) { mRegistration = registration; }

  // Checks a whole package array (total length first): the length is at
  // least 4 and at most kMaxPackageArrayLength and equals array.size(); the
  // packages tile the rest exactly, each with a Length of at least 4; an END
  // package, if any, is the last; every image package has a walkable block
  // list ending in an END block inside the package (ParseImageBlocks) and a
  // PaletteInfoOffset of 0 or inside the package; and as a package list of
  // its own in an empty database, HiiDatabase::Vet passes it.
  static EFI_STATUS ValidatePackageArray(std::span<const uint8_t> array);

  const std::vector<AddCall>& AddLog() const { return mAddLog; }
  const std::vector<DrawCall>& DrawLog() const { return mDrawLog; }

 private:
  struct Instance {
    IMAGE_DISPLAY_PROTOCOL Protocol;  // first: the protocol pointer is the instance
    ImageDisplay* Owner;
  };

  static EFI_STATUS EFIAPI RemovePackagesThunk(IMAGE_DISPLAY_PROTOCOL* This,
                                               EFI_HII_HANDLE HiiHandle);
  static EFI_STATUS EFIAPI AddPackagesThunk(IMAGE_DISPLAY_PROTOCOL* This,
                                            const EFI_GUID* PackageListGuid, VOID* Packages,
                                            EFI_HII_HANDLE* HiiHandle);
  static EFI_STATUS EFIAPI DrawImageThunk(IMAGE_DISPLAY_PROTOCOL* This, EFI_IMAGE_INPUT* Image,
                                          UINT32 Flags, UINTN X, UINTN Y);
  static EFI_STATUS EFIAPI DrawImageIdThunk(IMAGE_DISPLAY_PROTOCOL* This,
                                            EFI_HII_HANDLE HiiHandle, EFI_IMAGE_ID ImageId,
                                            UINT32 Flags, UINTN X, UINTN Y);

  EFI_STATUS AddPackages(const EFI_GUID* guid, const void* packages, EFI_HII_HANDLE* handle,
                         AddCall& call);
  EFI_STATUS DrawImageId(EFI_HII_HANDLE handle, EFI_IMAGE_ID id, UINTN x, UINTN y);
  EFI_STATUS Draw(const EFI_IMAGE_INPUT& image, UINTN x, UINTN y);

  Firmware& mFirmware;
  HiiDatabase& mDatabase;
  GopDevice* mScreen;
  Registration mRegistration = Registration::Careful;
  std::vector<AddCall> mAddLog;
  std::vector<DrawCall> mDrawLog;
  Instance mInstance{};
};

}  // namespace splash::sim
