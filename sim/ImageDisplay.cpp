/*
 * Serves image packages and drawing to a driver through C-style protocol calls that find their C++
 * object again from the protocol pointer. Adding packages takes a length-prefixed array, checks it
 * if so configured, wraps it as a package list and registers that with the HII database. Drawing
 * by id decodes a bitmap through the database, clips it to the screen, writes it row by row and
 * frees it. Injected faults are consulted before the real work, and logs keep the outcome of adds
 * and of draws by id.
 */
#include "sim/ImageDisplay.h"

#include <algorithm>
#include <cstring>

#include "sim/Firmware.h"
#include "sim/Gop.h"
#include "sim/HiiImage.h"
#include "sim/HiiWalks.h"

namespace splash::sim {

namespace {

uint32_t Read32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
         (uint32_t{p[3]} << 24);
}

constexpr size_t kImagePackageHeaderSize = sizeof(EFI_HII_IMAGE_PACKAGE_HDR);

}  // namespace

ImageDisplay::ImageDisplay(Firmware& firmware, HiiDatabase& database, GopDevice* screen)
    : mFirmware(firmware), mDatabase(database), mScreen(screen) {
  mInstance.Protocol = {&ImageDisplay::RemovePackagesThunk, &ImageDisplay::AddPackagesThunk,
                        &ImageDisplay::DrawImageThunk, &ImageDisplay::DrawImageIdThunk};
  mInstance.Owner = this;
}

ImageDisplay* ImageDisplay::FromProtocol(IMAGE_DISPLAY_PROTOCOL* protocol) {
  return protocol == nullptr ? nullptr : reinterpret_cast<Instance*>(protocol)->Owner;
}

namespace {

// The array's own frame: lengths that tile it, no END before its end, image
// packages whose blocks and palette offset stay inside them.
EFI_STATUS CheckArrayShape(std::span<const uint8_t> array) {
  if (array.size() < 4) {
    return EFI_INVALID_PARAMETER;
  }
  const uint32_t total = Read32(array.data());
  // The total counts its own four bytes, so 4 is a valid, empty array and the first package starts
  // at offset 4.
  if (total < 4 || total > kMaxPackageArrayLength || total != array.size()) {
    return EFI_INVALID_PARAMETER;
  }
  size_t offset = 4;
  while (offset < total) {
    if (total - offset < sizeof(EFI_HII_PACKAGE_HEADER)) {
      return EFI_INVALID_PARAMETER;  // a torn header at the end
    }
    const uint8_t* header = array.data() + offset;
    // Package headers pack a 24-bit length below an 8-bit type: bytes 14 00 00 06 read as
    // 0x06000014, a length of 20 and type 6, images.
    const uint32_t length = Read32(header) & 0x00FFFFFF;
    const uint8_t type = header[3];
    // A length of 0 would keep the walk in place for ever. Bounding it by total - offset keeps the
    // sum at the end of the loop from passing total, so the walk ends exactly on it.
    if (length < sizeof(EFI_HII_PACKAGE_HEADER) || length > total - offset) {
      return EFI_INVALID_PARAMETER;
    }
    if (type == EFI_HII_PACKAGE_END && offset + length != total) {
      return EFI_INVALID_PARAMETER;  // nothing may follow the END package
    }
    if (type == EFI_HII_PACKAGE_IMAGES) {
      const auto package = array.subspan(offset, length);
      std::vector<ImageBlock> blocks;
      if (!ParseImageBlocks(package, blocks)) {
        return EFI_INVALID_PARAMETER;
      }
      const uint32_t paletteOffset = Read32(header + 8);
      // 0 means no palette. Otherwise the offset must clear the 12-byte image header and leave two
      // bytes for the count: in a 40-byte package 12 to 38 pass, 39 does not.
      if (paletteOffset != 0 &&
          (paletteOffset < kImagePackageHeaderSize || paletteOffset > length - 2)) {
        return EFI_INVALID_PARAMETER;  // the palette count would lie outside
      }
    }
    offset += length;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS ImageDisplay::ValidatePackageArray(std::span<const uint8_t> array) {
  const EFI_STATUS status = CheckArrayShape(array);
  if (EFI_ERROR(status)) {
    return status;
  }
  // What EDK II's database would make of it, as a list of its own.
  std::string why;
  // The length prefix is dropped because MakeList writes its own header. The empty font list means
  // no font counts as already registered, so a clash with fonts in a live database is not noticed
  // here.
  if (!hii::VetList(hii::MakeList(EFI_GUID{}, array.subspan(4)), {}, why)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// ---- Protocol members ---------------------------------------------------------

EFI_STATUS EFIAPI ImageDisplay::RemovePackagesThunk(IMAGE_DISPLAY_PROTOCOL* This,
                                                    EFI_HII_HANDLE HiiHandle) {
  ImageDisplay* self = FromProtocol(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (auto fault = self->mFirmware.Fault("RemovePackages")) {
    return *fault;
  }
  return self->mDatabase.RemovePackageList(HiiHandle) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI ImageDisplay::AddPackagesThunk(IMAGE_DISPLAY_PROTOCOL* This,
                                                 const EFI_GUID* PackageListGuid,
                                                 VOID* Packages, EFI_HII_HANDLE* HiiHandle) {
  ImageDisplay* self = FromProtocol(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  AddCall call{};
  if (PackageListGuid != nullptr) {
    call.guid = *PackageListGuid;
  }
  // Read ahead of the checks in AddPackages, so even a refused call is logged with its length; any
  // non-null Packages must therefore have four readable bytes.
  if (Packages != nullptr) {
    call.totalLength = Read32(static_cast<const uint8_t*>(Packages));
  }
  call.status = self->AddPackages(PackageListGuid, Packages, HiiHandle, call);
  self->mAddLog.push_back(call);
  return call.status;
}

EFI_STATUS ImageDisplay::AddPackages(const EFI_GUID* guid, const void* packages,
                                     EFI_HII_HANDLE* handle, AddCall& call) {
  if (auto fault = mFirmware.Fault("AddPackages")) {
    return *fault;
  }
  if (guid == nullptr || packages == nullptr || handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // No size argument: the array says how long it is.
  const auto* bytes = static_cast<const uint8_t*>(packages);
  if (call.totalLength < 4) {
    if (mRegistration == Registration::Thin) {
      // Length - 4 wraps: the copy into the list would run for gigabytes.
      hii::Walk walk;
      // With a prefix of 3, 3 - 4 is 0xFFFFFFFF in 32 bits. The copy is not attempted: the walk
      // only records the fault, and the database turns it into the status returned.
      walk.WildRead("AddPackages copies a package array whose length prefix (" +
                    std::to_string(call.totalLength) + ") is below 4");
      return mDatabase.ReportFault(*walk.Fault());
    }
    return EFI_INVALID_PARAMETER;
  }
  if (call.totalLength > kMaxPackageArrayLength) {
    return mRegistration == Registration::Thin ? EFI_OUT_OF_RESOURCES : EFI_INVALID_PARAMETER;
  }
  const std::span<const uint8_t> array(bytes, call.totalLength);
  const std::vector<uint8_t> list = hii::MakeList(*guid, array.subspan(4));
  if (mRegistration == Registration::Careful) {
    // The frame here; the database's walks once, with its fonts, below.
    const EFI_STATUS status = CheckArrayShape(array);
    if (EFI_ERROR(status)) {
      return status;
    }
    std::string why;
    if (!mDatabase.Vet(list, why)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // The caller frees its array as soon as this returns: the database copies.
  EFI_HII_HANDLE registered = nullptr;
  const EFI_STATUS status = mDatabase.NewPackageList(list, nullptr, &registered);
  // On failure *handle keeps the caller's value and the logged handle stays null.
  if (!EFI_ERROR(status)) {
    call.handle = registered;
    *handle = registered;
  }
  return status;
}

EFI_STATUS EFIAPI ImageDisplay::DrawImageThunk(IMAGE_DISPLAY_PROTOCOL* This,
                                               EFI_IMAGE_INPUT* Image, UINT32 Flags, UINTN X,
                                               UINTN Y) {
  (void)Flags;  // always drawn clipped and opaque
  ImageDisplay* self = FromProtocol(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (auto fault = self->mFirmware.Fault("DrawImage")) {
    return *fault;
  }
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The bitmap stays the caller's, so nothing is freed, and unlike DrawImageId this call leaves no
  // entry in the draw log.
  return self->Draw(*Image, X, Y);
}

EFI_STATUS EFIAPI ImageDisplay::DrawImageIdThunk(IMAGE_DISPLAY_PROTOCOL* This,
                                                 EFI_HII_HANDLE HiiHandle, EFI_IMAGE_ID ImageId,
                                                 UINT32 Flags, UINTN X, UINTN Y) {
  ImageDisplay* self = FromProtocol(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status;
  if (auto fault = self->mFirmware.Fault("DrawImageId")) {
    status = *fault;
  } else {
    status = self->DrawImageId(HiiHandle, ImageId, X, Y);
  }
  // Injected faults are logged too; only a null protocol pointer goes unrecorded.
  self->mDrawLog.push_back(DrawCall{HiiHandle, ImageId, Flags, X, Y, status});
  return status;
}

EFI_STATUS ImageDisplay::DrawImageId(EFI_HII_HANDLE handle, EFI_IMAGE_ID id, UINTN x, UINTN y) {
  if (mScreen == nullptr) {
    return EFI_UNSUPPORTED;
  }
  EFI_IMAGE_INPUT image{};
  const EFI_STATUS status = mDatabase.GetImage(handle, id, &image);
  if (EFI_ERROR(status)) {
    return status;
  }
  const EFI_STATUS drawn = Draw(image, x, y);
  // The decoded bitmap is freed whether or not the drawing worked, so Draw must not keep a pointer
  // to it.
  mFirmware.FreePool(image.Bitmap);
  return drawn;
}

EFI_STATUS ImageDisplay::Draw(const EFI_IMAGE_INPUT& image, UINTN x, UINTN y) {
  if (mScreen == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // A null bitmap is accepted only for an image without area, for which the loop writes no pixel.
  if (image.Bitmap == nullptr && image.Width != 0 && image.Height != 0) {
    return EFI_INVALID_PARAMETER;
  }
  const uint32_t screenWidth = mScreen->Width();
  const uint32_t screenHeight = mScreen->Height();
  // Compared at full width before the casts below: with a 64-bit UINTN, 0x100000010 would shrink
  // to 16 and land on screen.
  if (x >= screenWidth || y >= screenHeight) {
    return EFI_SUCCESS;  // wholly off-screen, wrapped coordinates included
  }
  const auto left = static_cast<uint32_t>(x);
  const auto top = static_cast<uint32_t>(y);
  // Neither subtraction can wrap after the test above. A 300-pixel-wide image at x 900 on a
  // 1024-pixel screen keeps 124 columns.
  const uint32_t width = std::min<uint32_t>(image.Width, screenWidth - left);
  const uint32_t height = std::min<uint32_t>(image.Height, screenHeight - top);
  for (uint32_t row = 0; row < height; ++row) {
    // Rows are image.Width apart in the bitmap, not the clipped width: row 2 of that image starts
    // at pixel 600.
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* source = image.Bitmap + size_t{row} * image.Width;
    mScreen->PutRgbRow(left, top + row, source, width);
  }
  return EFI_SUCCESS;
}

}  // namespace splash::sim
