// The driver's check of a custom logo package over arbitrary variable
// contents, with a differential oracle: whatever the check accepts is exactly
// what reaches the platform at boot, so it must also go through the
// simulator's EDK II-faithful HII database behind a thin platform
// (NewPackageList, then GetImage of the first images; a walk that would hang
// or read out of bounds aborts) leaving one complete list of one image
// package, and through a complete giflib decode of every payload, which must
// see the one frame, inside its screen, with every index inside its colour
// table. The content sits in an exactly sized heap buffer, so ASan flags a
// read past it.
#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/LogoPackageCheck.h"
#include "sim/Firmware.h"
#include "sim/HiiImage.h"
#include "sim/ImageDisplay.h"
#include "gifio/GifMemory.h"

namespace {

[[noreturn]] void Disagree(const char *what, int detail) {
  std::fprintf(stderr, "accepted by the driver's check, but %s (%d)\n", what, detail);
  std::abort();
}

uint32_t Read32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

// giflib reads the whole file and agrees with the check's view of it.
// Returns whether the frame covers the whole logical screen.
bool DecodeWithGiflib(std::span<const uint8_t> payload) {
  splash::gif::GifMemoryReader reader{payload};
  int error = 0;
  splash::gif::GifHandle gif = splash::gif::OpenGifInMemory(reader, &error);
  if (!gif) Disagree("giflib refuses its header", error);
  if (DGifSlurp(gif.get()) != GIF_OK) Disagree("giflib fails to decode it", gif->Error);
  if (gif->ImageCount != 1) Disagree("giflib counts other frames", gif->ImageCount);
  const SavedImage &image = gif->SavedImages[0];
  const GifImageDesc &desc = image.ImageDesc;
  if (desc.Left + desc.Width > gif->SWidth || desc.Top + desc.Height > gif->SHeight)
    Disagree("giflib's frame leaves the screen", desc.Left);
  const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr) Disagree("giflib finds no colour table", 0);
  const size_t pixels = size_t(desc.Width) * size_t(desc.Height);
  for (size_t i = 0; i < pixels; ++i)
    if (image.RasterBits[i] >= map->ColorCount) Disagree("giflib decodes another index", image.RasterBits[i]);
  return desc.Left == 0 && desc.Top == 0 && desc.Width == gif->SWidth && desc.Height == gif->SHeight;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto content = std::make_unique<UINT8[]>(size == 0 ? 1 : size);
  std::memcpy(content.get(), data, size);
  UINTN offset = 0;
  if (CheckLogoPackage(content.get(), size, &offset) != LogoCheckOk) {
    if (offset > size) Disagree("the fault offset lies beyond the content", static_cast<int>(offset));
    return 0;
  }

  // The payloads, walked as the check accepted them.
  std::vector<std::span<const uint8_t>> payloads;
  for (size_t pos = 12; pos + 1 < size;) {
    const uint32_t length = Read32(data + pos + 1);
    payloads.emplace_back(data + pos + 5, length);
    pos += 5 + length;
  }
  std::vector<bool> wholeScreen;
  for (const auto &payload : payloads) wholeScreen.push_back(DecodeWithGiflib(payload));

  // The boot's path: the array the driver builds, AddPackages, GetImage.
  splash::sim::Firmware firmware;
  splash::sim::HiiDatabase database(firmware);
  database.SetFaultAction(splash::sim::PlatformFaultAction::Abort);
  splash::sim::ImageDisplay display(firmware, database, nullptr);
  display.SetRegistration(splash::sim::ImageDisplay::Registration::Thin);
  std::vector<uint8_t> array(size + 4);
  const uint32_t total = static_cast<uint32_t>(size + 4);
  std::memcpy(array.data(), &total, 4);
  std::memcpy(array.data() + 4, data, size);
  const EFI_GUID guid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EFI_HII_HANDLE handle = nullptr;
  const EFI_STATUS added = display.Protocol()->AddPackages(display.Protocol(), &guid, array.data(), &handle);
  if (EFI_ERROR(added)) Disagree("the platform refuses to register it", static_cast<int>(added & 0xFF));
  const auto lists = database.Lists();
  if (lists.size() != 1 || !lists[0].complete || lists[0].packageTypes != std::vector<uint8_t>{0x06} ||
      database.FontCount() != 0)
    Disagree("the database holds more than one image package", static_cast<int>(lists.size()));
  // A few images suffice: each one's decode is what giflib did above.
  for (EFI_IMAGE_ID id = 1; id <= payloads.size() && id <= 4; ++id) {
    EFI_IMAGE_INPUT image{};
    const EFI_STATUS status = database.GetImage(handle, id, &image);
    if (!EFI_ERROR(status)) {
      firmware.FreePool(image.Bitmap);
    } else if (status != EFI_VOLUME_CORRUPTED || wholeScreen[id - 1]) {
      // The simulator's decoder refuses only a frame that does not cover
      // the screen; any other failure is a disagreement.
      Disagree("GetImage fails", static_cast<int>(status & 0xFF));
    }
  }
  if (firmware.OutstandingAllocations() != 0 || !firmware.Errors().empty())
    Disagree("the platform leaves allocations or errors", 0);
  return 0;
}
