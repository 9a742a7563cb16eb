#include "sim/Gop.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "sim/Firmware.h"

namespace splash::sim {

namespace {

// Guards of at least this size, or eight lines, whichever is more: enough to
// catch off-by-one-line and negative-offset writes.
constexpr size_t kMinGuardBytes = 64 * 1024;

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
  mStorage.resize((mGuardBytes * 2 + mFrameBufferSize) / 4);
  auto* bytes = reinterpret_cast<uint8_t*>(mStorage.data());
  mFrameBuffer = bytes + mGuardBytes;
  ForEachGuardByte([&](size_t offset) {
    bytes[offset] = GuardPattern(offset);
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

GopDevice::~GopDevice() = default;

GopDevice* GopDevice::FromProtocol(EFI_GRAPHICS_OUTPUT_PROTOCOL* protocol) {
  return protocol == nullptr ? nullptr : reinterpret_cast<Instance*>(protocol)->Owner;
}

template <typename Visit>
void GopDevice::ForEachGuardByte(Visit visit) const {
  const size_t lineBytes = size_t{mPixelsPerScanLine} * 4;
  const size_t visibleBytes = size_t{mWidth} * 4;
  for (size_t offset = 0; offset < mGuardBytes; ++offset) {
    if (!visit(offset)) {
      return;
    }
  }
  if (lineBytes > visibleBytes) {
    for (size_t line = 0; line < mHeight; ++line) {
      const size_t start = mGuardBytes + line * lineBytes;
      for (size_t offset = start + visibleBytes; offset < start + lineBytes; ++offset) {
        if (!visit(offset)) {
          return;
        }
      }
    }
  }
  for (size_t offset = mGuardBytes + mFrameBufferSize; offset < mStorage.size() * 4; ++offset) {
    if (!visit(offset)) {
      return;
    }
  }
}

uint8_t GopDevice::GuardPattern(size_t storageOffset) {
  // Varies with the offset so that a copy of guard bytes from elsewhere
  // still shows.
  return static_cast<uint8_t>(0x5A ^ (storageOffset * 0x9D) ^ (storageOffset >> 8));
}

bool GopDevice::GuardsIntact() const { return FirstDamagedGuardOffset() == 0; }

std::ptrdiff_t GopDevice::FirstDamagedGuardOffset() const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(mStorage.data());
  std::ptrdiff_t damaged = 0;
  ForEachGuardByte([&](size_t offset) {
    if (bytes[offset] == GuardPattern(offset)) {
      return true;
    }
    // Offset 0 is a visible pixel, never a guard byte, so 0 can mean intact.
    damaged = static_cast<std::ptrdiff_t>(offset) - static_cast<std::ptrdiff_t>(mGuardBytes);
    return false;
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

void GopDevice::Fill(uint32_t rawValue) {
  for (uint32_t y = 0; y < mHeight; ++y) {
    std::fill_n(PixelPointer(0, y), mWidth, rawValue);
  }
}

void GopDevice::FillRgb(uint8_t r, uint8_t g, uint8_t b) {
  for (uint32_t y = 0; y < mHeight; ++y) {
    for (uint32_t x = 0; x < mWidth; ++x) {
      PutRgb(x, y, r, g, b);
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
