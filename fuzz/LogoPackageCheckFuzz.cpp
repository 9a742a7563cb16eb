// The driver's check of a custom logo package over arbitrary variable
// contents, with three oracles:
// - the same check with each raster read value by value (the check's walk
//   goes code by code): the same verdict and the same fault offset;
// - what the check accepts reaches the platform at boot, so it must go
//   through the simulator's EDK II-faithful HII database behind a thin
//   platform (NewPackageList, then GetImage of the first images on screens
//   of up to a million pixels; a walk that would hang or read out of bounds
//   aborts) leaving one complete list of one image package;
// - every accepted payload decodes whole in giflib, and the platform module's
//   GIF decoder draws exactly giflib's frame composed on a black logical
//   screen (the transparent colour, when set, showing the black behind).
// The content sits in exactly sized heap buffers, so ASan flags a read past
// it.
#include <gif_lib.h>
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/LogoPackageCheck.h"
#include "edk2/SplashPlatformDxe/SplashPlatform.h"
#include "gifio/GifMemory.h"
#include "sim/Firmware.h"
#include "sim/HiiImage.h"
#include "sim/ImageDisplay.h"
#include "tests/oracle/LogoPackageCheckOracle.h"

namespace {

[[noreturn]] void Disagree(const char *what, long detail) {
  std::fprintf(stderr, "accepted by the driver's check, but %s (%ld)\n", what, detail);
  std::abort();
}

uint32_t Read32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

// The platform module's pool: host memory, counted, filled with a junk
// pattern as firmware pool is not cleared (a pixel the decoder leaves
// unwritten shows). Blocks of a logical screen's size are kept and served
// again, poisoned for ASan while free and beyond the size asked for: fresh
// pages for every 32 MiB screen would cost the campaign most of its time in
// page faults.
long gPlatformBlocks = 0;
struct CachedBlock {
  void *memory = nullptr;
  size_t capacity = 0;
  bool inUse = false;
};
CachedBlock gCached[3];
constexpr size_t kCachedFrom = size_t{1} << 20;

EFI_STATUS EFIAPI PlatformAllocatePool(EFI_MEMORY_TYPE, UINTN size, VOID **buffer) {
  *buffer = nullptr;
  if (size >= kCachedFrom) {
    for (CachedBlock &block : gCached) {
      if (block.inUse) continue;
      if (block.capacity < size) {
        std::free(block.memory);
        block.memory = std::malloc(size);
        block.capacity = block.memory != nullptr ? size : 0;
      }
      if (block.memory == nullptr) break;
      ASAN_UNPOISON_MEMORY_REGION(block.memory, size);
      ASAN_POISON_MEMORY_REGION(static_cast<uint8_t *>(block.memory) + size, block.capacity - size);
      block.inUse = true;
      *buffer = block.memory;
      break;
    }
  }
  if (*buffer == nullptr) *buffer = std::malloc(size == 0 ? 1 : size);
  if (*buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  std::memset(*buffer, 0xA5, size);
  ++gPlatformBlocks;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI PlatformFreePool(VOID *buffer) {
  --gPlatformBlocks;
  for (CachedBlock &block : gCached) {
    if (block.inUse && block.memory == buffer) {
      ASAN_POISON_MEMORY_REGION(block.memory, block.capacity);
      block.inUse = false;
      return EFI_SUCCESS;
    }
  }
  std::free(buffer);
  return EFI_SUCCESS;
}
EFI_BOOT_SERVICES gPlatformBootServices = [] {
  EFI_BOOT_SERVICES services{};
  services.AllocatePool = PlatformAllocatePool;
  services.FreePool = PlatformFreePool;
  return services;
}();

constexpr size_t kSimulatedScreenPixels = size_t{1} << 20;

struct Verdict {
  LOGO_CHECK_FAULT fault;
  UINTN offset;
};

template <typename Check>
Verdict OnExactCopy(const uint8_t *data, size_t size, Check check) {
  auto content = std::make_unique<UINT8[]>(size == 0 ? 1 : size);
  std::memcpy(content.get(), data, size);
  UINTN offset = 0;
  const LOGO_CHECK_FAULT fault = check(content.get(), size, &offset);
  return {fault, offset};
}

// giflib reads the whole file and agrees with the check's view of it; the
// platform's decoder then draws giflib's frame on a black screen. Returns
// the logical screen's pixels.
size_t DecodeAndCompare(std::span<const uint8_t> payload) {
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
  GraphicsControlBlock control{};
  int transparent = NO_TRANSPARENT_COLOR;
  if (DGifSavedExtensionToGCB(gif.get(), 0, &control) == GIF_OK) transparent = control.TransparentColor;

  // The platform decodes the splash's image with a copy written in the same
  // pass, other images without: inputs take one way or the other.
  gBS = &gPlatformBootServices;
  UINT16 width = 0;
  UINT16 height = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *bitmap = nullptr;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *copy = nullptr;
  const bool withCopy = payload.size() % 2 == 0;
  const char *reason = "";
  const EFI_STATUS status = GifDecodeWithCopy(payload.data(), payload.size(), &width, &height,
                                              &bitmap, withCopy ? &copy : nullptr, &reason);
  if (EFI_ERROR(status)) {
    std::fprintf(stderr, "platform: %s\n", reason);
    Disagree("the platform's GIF decoder refuses it", static_cast<long>(status & 0xFF));
  }
  if (width != gif->SWidth || height != gif->SHeight) Disagree("the platform's screen differs", width);
  if (withCopy && (copy == nullptr || std::memcmp(copy, bitmap, size_t(width) * height * sizeof *bitmap) != 0))
    Disagree("the platform's copy differs from its bitmap", 0);
  // Row by row: outside the frame black (compared in runs, as a screen
  // holds up to 8 million pixels), inside giflib's colour or, for the
  // transparent index, black.
  static const std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> black(65536);
  auto blackRun = [&](size_t row, size_t from, size_t to) {
    if (to > from && std::memcmp(bitmap + row * width + from, black.data(),
                                 (to - from) * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)) != 0)
      Disagree("the platform draws outside the frame", static_cast<long>(row));
  };
  for (size_t y = 0; y < height; ++y) {
    if (y < desc.Top || y >= size_t(desc.Top) + desc.Height) {
      blackRun(y, 0, width);
      continue;
    }
    blackRun(y, 0, desc.Left);
    blackRun(y, size_t(desc.Left) + desc.Width, width);
    for (int x = desc.Left; x < desc.Left + desc.Width; ++x) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &got = bitmap[y * width + x];
      const int index = image.RasterBits[(y - desc.Top) * desc.Width + (x - desc.Left)];
      GifColorType want{0, 0, 0};
      if (index != transparent) want = map->Colors[index];
      if (got.Red != want.Red || got.Green != want.Green || got.Blue != want.Blue) {
        std::fprintf(stderr, "at %d,%zu: platform %02x%02x%02x, giflib on black %02x%02x%02x\n", x, y,
                     got.Red, got.Green, got.Blue, want.Red, want.Green, want.Blue);
        Disagree("the platform draws another picture", static_cast<long>(y));
      }
    }
  }
  FreePool(bitmap);
  FreePool(copy);
  if (gPlatformBlocks != 0) Disagree("the platform's decoder leaves pool allocated", gPlatformBlocks);
  return size_t(gif->SWidth) * gif->SHeight;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Verdict verdict = OnExactCopy(data, size, CheckLogoPackage);
  const Verdict byValues = OnExactCopy(data, size, check_oracle::CheckLogoPackageByValues);
  if (verdict.fault != byValues.fault || verdict.offset != byValues.offset) {
    std::fprintf(stderr, "check: fault %d at %zu; value by value: fault %d at %zu\n", verdict.fault,
                 static_cast<size_t>(verdict.offset), byValues.fault, static_cast<size_t>(byValues.offset));
    std::abort();
  }
  if (verdict.fault != LogoCheckOk) {
    if (verdict.offset > size) Disagree("the fault offset lies beyond the content", static_cast<long>(verdict.offset));
    return 0;
  }

  // The payloads, walked as the check accepted them.
  std::vector<std::span<const uint8_t>> payloads;
  for (size_t pos = 12; pos + 1 < size;) {
    const uint32_t length = Read32(data + pos + 1);
    payloads.emplace_back(data + pos + 5, length);
    pos += 5 + length;
  }
  std::vector<size_t> screens;
  for (const auto &payload : payloads) screens.push_back(DecodeAndCompare(payload));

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
  if (EFI_ERROR(added)) Disagree("the platform refuses to register it", static_cast<long>(added & 0xFF));
  const auto lists = database.Lists();
  if (lists.size() != 1 || !lists[0].complete || lists[0].packageTypes != std::vector<uint8_t>{0x06} ||
      database.FontCount() != 0)
    Disagree("the database holds more than one image package", static_cast<long>(lists.size()));
  // A few images suffice: each one's decode is what giflib did above. Large
  // screens cost the simulator's pool a whole bitmap twice over; the
  // platform's decoder has drawn them above.
  for (EFI_IMAGE_ID id = 1; id <= payloads.size() && id <= 4; ++id) {
    if (screens[id - 1] > kSimulatedScreenPixels) continue;
    EFI_IMAGE_INPUT image{};
    const EFI_STATUS status = database.GetImage(handle, id, &image);
    if (EFI_ERROR(status)) Disagree("GetImage fails", static_cast<long>(status & 0xFF));
    firmware.FreePool(image.Bitmap);
  }
  if (firmware.OutstandingAllocations() != 0 || !firmware.Errors().empty())
    Disagree("the platform leaves allocations or errors", 0);
  return 0;
}
