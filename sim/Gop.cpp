#include "sim/Gop.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif

#include "sim/Firmware.h"

namespace splash::sim {

namespace {

// Guards of at least this size, or eight lines, whichever is more: enough to
// catch off-by-one-line and negative-offset writes.
constexpr size_t kMinGuardBytes = 64 * 1024;

// The guard pattern repeats every 64 KiB of storage offsets (it depends on
// the low 16 bits only). The table holds two periods, so any run of up to
// one period starting at any phase is one contiguous slice of it.
constexpr size_t kPatternPeriod = 64 * 1024;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPLASH_SIM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SPLASH_SIM_ASAN 1
#endif

// Marks bytes of a recycled block as out of bounds (or back in bounds) for
// ASan, so that an overrun of a device's storage into the unused rest of a
// larger block is still caught.
void Poison(const void* bytes, size_t size) {
#ifdef SPLASH_SIM_ASAN
  __asan_poison_memory_region(bytes, size);
#else
  (void)bytes;
  (void)size;
#endif
}

void Unpoison(const void* bytes, size_t size) {
#ifdef SPLASH_SIM_ASAN
  __asan_unpoison_memory_region(bytes, size);
#else
  (void)bytes;
  (void)size;
#endif
}

// Frame-buffer storage blocks of destroyed devices, kept for the next ones:
// a fresh multi-megabyte block per device costs page faults and unmapping
// that dwarf the rest of a short simulated boot. A few blocks at most.
class StorageBlocks {
 public:
  static StorageBlocks& Shared() {
    static StorageBlocks* blocks = new StorageBlocks;  // never destroyed: used until exit
    return *blocks;
  }

  // A block of at least `bytes` bytes (a multiple of 4); its capacity is
  // stored in `capacity`. Bytes past `bytes` are poisoned.
  uint32_t* Take(size_t bytes, size_t& capacity) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The smallest kept block that is large enough.
    size_t best = mBlocks.size();
    for (size_t i = 0; i < mBlocks.size(); ++i) {
      if (mBlocks[i].bytes >= bytes && (best == mBlocks.size() || mBlocks[i].bytes < mBlocks[best].bytes)) {
        best = i;
      }
    }
    uint32_t* block = nullptr;
    if (best < mBlocks.size()) {
      block = mBlocks[best].block;
      capacity = mBlocks[best].bytes;
      mBlocks.erase(mBlocks.begin() + static_cast<std::ptrdiff_t>(best));
    } else {
      block = new uint32_t[bytes / 4];
      capacity = bytes;
    }
    Unpoison(block, bytes);
    Poison(reinterpret_cast<uint8_t*>(block) + bytes, capacity - bytes);
    return block;
  }

  void Give(uint32_t* block, size_t capacity) {
    Unpoison(block, capacity);
    std::lock_guard<std::mutex> lock(mMutex);
    if (capacity > kMaxKeptBytes) {
      delete[] block;
      return;
    }
    if (mBlocks.size() >= kMaxBlocks) {
      // Full: the smallest block goes, the larger ones serve more screens.
      auto smallest = std::min_element(mBlocks.begin(), mBlocks.end(),
                                       [](const Block& a, const Block& b) { return a.bytes < b.bytes; });
      if (smallest->bytes >= capacity) {
        delete[] block;
        return;
      }
      delete[] smallest->block;
      mBlocks.erase(smallest);
    }
    Poison(block, capacity);  // unused until taken again
    mBlocks.push_back(Block{block, capacity});
  }

 private:
  static constexpr size_t kMaxBlocks = 4;
  static constexpr size_t kMaxKeptBytes = size_t{64} << 20;
  struct Block {
    uint32_t* block;
    size_t bytes;
  };
  std::mutex mMutex;
  std::vector<Block> mBlocks;
};

}  // namespace

GopDevice::GopDevice(Firmware& firmware, uint32_t width, uint32_t height,
                     EFI_GRAPHICS_PIXEL_FORMAT format, uint32_t pixelsPerScanLine)
    : mFirmware(firmware),
      mWidth(width),
      mHeight(height),
      mPixelsPerScanLine(pixelsPerScanLine == 0 ? width : pixelsPerScanLine),
      mFormat(format) {
  if (width == 0 || height == 0) {
    throw std::invalid_argument("GopDevice: zero width or height");
  }
  if (mPixelsPerScanLine < width) {
    throw std::invalid_argument("GopDevice: line length below the width");
  }
  if (format != PixelBlueGreenRedReserved8BitPerColor &&
      format != PixelRedGreenBlueReserved8BitPerColor) {
    throw std::invalid_argument("GopDevice: only the 8-bit pixel layouts are simulated");
  }
  const size_t lineBytes = size_t{mPixelsPerScanLine} * 4;
  mFrameBufferSize = lineBytes * height;
  mGuardBytes = std::max(kMinGuardBytes, lineBytes * 8);
  mStorageBytes = mGuardBytes * 2 + mFrameBufferSize;
  // Not value-initialised: every byte is written right below.
  mStorage = StorageBlocks::Shared().Take(mStorageBytes, mStorageCapacity);
  auto* bytes = reinterpret_cast<uint8_t*>(mStorage);
  mFrameBuffer = bytes + mGuardBytes;
  std::memset(mFrameBuffer, 0, mFrameBufferSize);
  const uint8_t* pattern = PatternTable();
  ForEachGuardRun([&](size_t first, size_t end) {
    while (first < end) {
      const size_t run = std::min(end - first, kPatternPeriod);
      std::memcpy(bytes + first, pattern + (first % kPatternPeriod), run);
      first += run;
    }
    return true;
  });

  mInfo.Version = 0;
  mInfo.HorizontalResolution = width;
  mInfo.VerticalResolution = height;
  mInfo.PixelFormat = format;
  mInfo.PixelInformation = {};
  mInfo.PixelsPerScanLine = mPixelsPerScanLine;
  mMode.MaxMode = 1;
  mMode.Mode = 0;
  mMode.Info = &mInfo;
  mMode.SizeOfInfo = sizeof(mInfo);
  mMode.FrameBufferBase = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(mFrameBuffer);
  mMode.FrameBufferSize = mFrameBufferSize;
  mInstance.Protocol = {&GopDevice::QueryModeThunk, &GopDevice::SetModeThunk,
                        &GopDevice::BltThunk, &mMode};
  mInstance.Owner = this;
}

GopDevice::~GopDevice() { StorageBlocks::Shared().Give(mStorage, mStorageCapacity); }

GopDevice* GopDevice::FromProtocol(EFI_GRAPHICS_OUTPUT_PROTOCOL* protocol) {
  return protocol == nullptr ? nullptr : reinterpret_cast<Instance*>(protocol)->Owner;
}

template <typename Visit>
void GopDevice::ForEachGuardRun(Visit visit) const {
  const size_t lineBytes = size_t{mPixelsPerScanLine} * 4;
  const size_t visibleBytes = size_t{mWidth} * 4;
  if (!visit(size_t{0}, mGuardBytes)) {
    return;
  }
  if (lineBytes > visibleBytes) {
    for (size_t line = 0; line < mHeight; ++line) {
      const size_t start = mGuardBytes + line * lineBytes;
      if (!visit(start + visibleBytes, start + lineBytes)) {
        return;
      }
    }
  }
  visit(mGuardBytes + mFrameBufferSize, mStorageBytes);
}

const uint8_t* GopDevice::PatternTable() {
  static const std::unique_ptr<uint8_t[]> table = [] {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[kPatternPeriod * 2]);
    for (size_t offset = 0; offset < kPatternPeriod * 2; ++offset) {
      bytes[offset] = GuardPattern(offset);
    }
    return bytes;
  }();
  return table.get();
}

uint8_t GopDevice::GuardPattern(size_t storageOffset) {
  // Varies with the offset so that a copy of guard bytes from elsewhere
  // still shows.
  return static_cast<uint8_t>(0x5A ^ (storageOffset * 0x9D) ^ (storageOffset >> 8));
}

bool GopDevice::GuardsIntact() const { return FirstDamagedGuardOffset() == 0; }

std::ptrdiff_t GopDevice::FirstDamagedGuardOffset() const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(mStorage);
  const uint8_t* pattern = PatternTable();
  std::ptrdiff_t damaged = 0;
  ForEachGuardRun([&](size_t first, size_t end) {
    while (first < end) {
      const size_t run = std::min(end - first, kPatternPeriod);
      const uint8_t* expected = pattern + (first % kPatternPeriod);
      if (std::memcmp(bytes + first, expected, run) != 0) {
        size_t offset = 0;
        while (bytes[first + offset] == expected[offset]) {
          ++offset;
        }
        // Offset 0 is a visible pixel, never a guard byte, so 0 can mean intact.
        damaged = static_cast<std::ptrdiff_t>(first + offset) -
                  static_cast<std::ptrdiff_t>(mGuardBytes);
        return false;
      }
      first += run;
    }
    return true;
  });
  return damaged;
}

uint32_t* GopDevice::PixelPointer(uint32_t x, uint32_t y) {
  return reinterpret_cast<uint32_t*>(mFrameBuffer) + size_t{y} * mPixelsPerScanLine + x;
}

const uint32_t* GopDevice::PixelPointer(uint32_t x, uint32_t y) const {
  return reinterpret_cast<const uint32_t*>(mFrameBuffer) + size_t{y} * mPixelsPerScanLine + x;
}

uint32_t GopDevice::RawPixel(uint32_t x, uint32_t y) const {
  if (x >= mWidth || y >= mHeight) {
    throw std::out_of_range("GopDevice::RawPixel outside the screen");
  }
  return *PixelPointer(x, y);
}

void GopDevice::SetRawPixel(uint32_t x, uint32_t y, uint32_t raw) {
  if (x >= mWidth || y >= mHeight) {
    throw std::out_of_range("GopDevice::SetRawPixel outside the screen");
  }
  *PixelPointer(x, y) = raw;
}

void GopDevice::RgbAt(uint32_t x, uint32_t y, uint8_t& r, uint8_t& g, uint8_t& b) const {
  const uint32_t raw = RawPixel(x, y);
  const auto byte0 = static_cast<uint8_t>(raw);
  const auto byte1 = static_cast<uint8_t>(raw >> 8);
  const auto byte2 = static_cast<uint8_t>(raw >> 16);
  g = byte1;
  if (mFormat == PixelBlueGreenRedReserved8BitPerColor) {
    b = byte0;
    r = byte2;
  } else {
    r = byte0;
    b = byte2;
  }
}

void GopDevice::PutRgb(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
  if (x >= mWidth || y >= mHeight) {
    return;
  }
  auto* pixel = reinterpret_cast<uint8_t*>(PixelPointer(x, y));
  const bool bgr = mFormat == PixelBlueGreenRedReserved8BitPerColor;
  pixel[0] = bgr ? b : r;
  pixel[1] = g;
  pixel[2] = bgr ? r : b;
}

// The pixel loops below run over the device's own storage within bounds
// checked above them: left out of ASan's checks, which would double their cost.
__attribute__((no_sanitize("address"))) void GopDevice::PutRgbRow(
    uint32_t x, uint32_t y, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* source, uint32_t count) {
  if (y >= mHeight || x >= mWidth) {
    return;
  }
  // Pixels past the right edge are ignored, as PutRgb ignores them.
  const uint32_t visible = std::min(count, mWidth - x);
  auto* pixel = reinterpret_cast<uint8_t*>(PixelPointer(x, y));
  const bool bgr = mFormat == PixelBlueGreenRedReserved8BitPerColor;
  for (uint32_t i = 0; i < visible; ++i, pixel += 4) {
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& colour = source[i];
    // One 4-byte store per pixel, byte 3 as it was.
    const uint8_t bytes[4] = {bgr ? colour.Blue : colour.Red, colour.Green,
                              bgr ? colour.Red : colour.Blue, pixel[3]};
    std::memcpy(pixel, bytes, 4);
  }
}

void GopDevice::Fill(uint32_t rawValue) {
  for (uint32_t y = 0; y < mHeight; ++y) {
    std::fill_n(PixelPointer(0, y), mWidth, rawValue);
  }
}

__attribute__((no_sanitize("address"))) void GopDevice::FillRgb(uint8_t r, uint8_t g,
                                                                 uint8_t b) {
  // Bytes 0..2 in the device's layout, byte 3 kept: as PutRgb on every pixel.
  const bool bgr = mFormat == PixelBlueGreenRedReserved8BitPerColor;
  const uint32_t colour = uint32_t{bgr ? b : r} | (uint32_t{g} << 8) |
                          (uint32_t{bgr ? r : b} << 16);
  for (uint32_t y = 0; y < mHeight; ++y) {
    auto* pixel = reinterpret_cast<uint8_t*>(PixelPointer(0, y));
    for (uint32_t x = 0; x < mWidth; ++x, pixel += 4) {
      // One 4-byte store per pixel, byte 3 as it was.
      const uint8_t bytes[4] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                static_cast<uint8_t>(colour >> 16), pixel[3]};
      std::memcpy(pixel, bytes, 4);
    }
  }
}

EFI_GRAPHICS_OUTPUT_BLT_PIXEL GopDevice::ReadBlt(uint32_t x, uint32_t y) const {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel{};
  const uint32_t raw = *PixelPointer(x, y);
  pixel.Reserved = static_cast<uint8_t>(raw >> 24);
  RgbAt(x, y, pixel.Red, pixel.Green, pixel.Blue);
  return pixel;
}

void GopDevice::WriteBlt(uint32_t x, uint32_t y, EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel) {
  PutRgb(x, y, pixel.Red, pixel.Green, pixel.Blue);
  reinterpret_cast<uint8_t*>(PixelPointer(x, y))[3] = pixel.Reserved;
}

// ---- Protocol members -------------------------------------------------------

EFI_STATUS EFIAPI GopDevice::QueryModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL* This,
                                            UINT32 ModeNumber, UINTN* SizeOfInfo,
                                            EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return FromProtocol(This)->QueryMode(ModeNumber, SizeOfInfo, Info);
}

EFI_STATUS EFIAPI GopDevice::SetModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL* This,
                                          UINT32 ModeNumber) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return FromProtocol(This)->SetMode(ModeNumber);
}

EFI_STATUS EFIAPI GopDevice::BltThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL* This,
                                      EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer,
                                      EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation,
                                      UINTN SourceX, UINTN SourceY, UINTN DestinationX,
                                      UINTN DestinationY, UINTN Width, UINTN Height,
                                      UINTN Delta) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return FromProtocol(This)->Blt(BltBuffer, BltOperation, SourceX, SourceY, DestinationX,
                                 DestinationY, Width, Height, Delta);
}

EFI_STATUS GopDevice::QueryMode(UINT32 modeNumber, UINTN* sizeOfInfo,
                                EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
  if (auto fault = mFirmware.Fault("Gop.QueryMode")) {
    return *fault;
  }
  if (sizeOfInfo == nullptr || info == nullptr || modeNumber >= mMode.MaxMode) {
    return EFI_INVALID_PARAMETER;
  }
  // The caller frees the copy with FreePool, as with a real GOP.
  auto* copy = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(
      mFirmware.AllocatePool(sizeof(mInfo)));
  if (copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(copy, &mInfo, sizeof(mInfo));
  *sizeOfInfo = sizeof(mInfo);
  *info = copy;
  return EFI_SUCCESS;
}

EFI_STATUS GopDevice::SetMode(UINT32 modeNumber) {
  if (auto fault = mFirmware.Fault("Gop.SetMode")) {
    return *fault;
  }
  if (modeNumber >= mMode.MaxMode) {
    return EFI_UNSUPPORTED;
  }
  // Setting a mode clears the screen to black.
  for (uint32_t y = 0; y < mHeight; ++y) {
    std::fill_n(PixelPointer(0, y), mWidth, 0u);
  }
  return EFI_SUCCESS;
}

EFI_STATUS GopDevice::Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
                          EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx, UINTN sy, UINTN dx,
                          UINTN dy, UINTN w, UINTN h, UINTN delta) {
  if (auto fault = mFirmware.Fault("Gop.Blt")) {
    return *fault;
  }
  if (op >= EfiGraphicsOutputBltOperationMax || w == 0 || h == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Rectangles must lie inside the screen; written so that no sum can wrap.
  auto fits = [](UINTN origin, UINTN extent, uint32_t limit) {
    return origin < limit && extent <= limit - origin;
  };
  if (op == EfiBltVideoToBltBuffer || op == EfiBltVideoToVideo) {
    if (!fits(sx, w, mWidth) || !fits(sy, h, mHeight)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (op != EfiBltVideoToBltBuffer) {
    if (!fits(dx, w, mWidth) || !fits(dy, h, mHeight)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (op != EfiBltVideoToVideo && buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Delta 0 means rows of exactly Width pixels.
  const UINTN stride = delta == 0 ? w * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) : delta;
  if (stride % sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN stridePixels = stride / sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  const auto x0 = static_cast<uint32_t>(dx);
  const auto y0 = static_cast<uint32_t>(dy);
  const auto width = static_cast<uint32_t>(w);
  const auto height = static_cast<uint32_t>(h);

  switch (op) {
    case EfiBltVideoFill:
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          WriteBlt(x0 + x, y0 + y, *buffer);
        }
      }
      break;
    case EfiBltBufferToVideo:
      if (sx > stridePixels || w > stridePixels - sx) {
        return EFI_INVALID_PARAMETER;
      }
      for (uint32_t y = 0; y < height; ++y) {
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* row = buffer + (sy + y) * stridePixels + sx;
        for (uint32_t x = 0; x < width; ++x) {
          WriteBlt(x0 + x, y0 + y, row[x]);
        }
      }
      break;
    case EfiBltVideoToBltBuffer:
      if (dx > stridePixels || w > stridePixels - dx) {
        return EFI_INVALID_PARAMETER;
      }
      for (uint32_t y = 0; y < height; ++y) {
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL* row = buffer + (dy + y) * stridePixels + dx;
        for (uint32_t x = 0; x < width; ++x) {
          row[x] = ReadBlt(static_cast<uint32_t>(sx) + x, static_cast<uint32_t>(sy) + y);
        }
      }
      break;
    case EfiBltVideoToVideo: {
      // Through a copy, so overlapping rectangles move correctly.
      std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> copy(size_t{width} * height);
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          copy[size_t{y} * width + x] =
              ReadBlt(static_cast<uint32_t>(sx) + x, static_cast<uint32_t>(sy) + y);
        }
      }
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          WriteBlt(x0 + x, y0 + y, copy[size_t{y} * width + x]);
        }
      }
      break;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

}  // namespace splash::sim
