// A simulated Graphics Output Protocol device: one mode, a linear frame
// buffer of 4-byte pixels in either 8-bit layout, and guard zones around the
// frame buffer (and in the padding of lines longer than the width) that show
// any write outside the visible pixels. Its members ask Firmware::Fault under
// "Gop.QueryMode", "Gop.SetMode" and "Gop.Blt" (prefixed so as not to share
// counts with the text console's members of the same names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "uefi/Uefi.h"

namespace splash::sim {

class Firmware;

class GopDevice {
 public:
  // pixelsPerScanLine 0 means the width. Only the two 8-bit layouts are
  // supported; any other format throws std::invalid_argument, as do a zero
  // size and a line length below the width.
  GopDevice(Firmware& firmware, uint32_t width, uint32_t height,
            EFI_GRAPHICS_PIXEL_FORMAT format = PixelBlueGreenRedReserved8BitPerColor,
            uint32_t pixelsPerScanLine = 0);
  GopDevice(const GopDevice&) = delete;
  GopDevice& operator=(const GopDevice&) = delete;
  ~GopDevice();

  EFI_GRAPHICS_OUTPUT_PROTOCOL* Protocol() { return &mInstance.Protocol; }
  // Recovers the device from a protocol pointer this class handed out.
  static GopDevice* FromProtocol(EFI_GRAPHICS_OUTPUT_PROTOCOL* protocol);

  uint32_t Width() const { return mWidth; }
  uint32_t Height() const { return mHeight; }
  uint32_t PixelsPerScanLine() const { return mPixelsPerScanLine; }
  EFI_GRAPHICS_PIXEL_FORMAT PixelFormat() const { return mFormat; }

  // The 4 frame-buffer bytes of a visible pixel as written (byte 0 in the
  // low bits). Out-of-range coordinates throw std::out_of_range.
  uint32_t RawPixel(uint32_t x, uint32_t y) const;
  void SetRawPixel(uint32_t x, uint32_t y, uint32_t raw);
  // Colour of a visible pixel, honouring the pixel layout.
  void RgbAt(uint32_t x, uint32_t y, uint8_t& r, uint8_t& g, uint8_t& b) const;
  // Stores a colour into bytes 0..2 of a pixel in the device's layout and
  // leaves byte 3 alone; coordinates outside the screen are ignored.
  void PutRgb(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b);
  // PutRgb of count pixels from (x, y) rightwards with the colours of the
  // given BLT pixels (their Reserved bytes unused).
  void PutRgbRow(uint32_t x, uint32_t y, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* source,
                 uint32_t count);
  // Sets every visible pixel (not the line padding) to a raw value.
  void Fill(uint32_t rawValue);
  // Sets the colour bytes of every visible pixel, leaving byte 3 alone.
  void FillRgb(uint8_t r, uint8_t g, uint8_t b);

  // True while the guard zones before and after the frame buffer and the
  // padding at the end of every line still hold their pattern.
  bool GuardsIntact() const;
  // Byte offset (from FrameBufferBase, may be negative) of the first damaged
  // guard byte, for diagnostics; 0 when intact.
  std::ptrdiff_t FirstDamagedGuardOffset() const;

  // Size of each guard zone before and after the frame buffer, in bytes.
  size_t GuardBytes() const { return mGuardBytes; }
  uint8_t* FrameBuffer() { return mFrameBuffer; }
  const uint8_t* FrameBuffer() const { return mFrameBuffer; }
  size_t FrameBufferSize() const { return mFrameBufferSize; }

 private:
  struct Instance {
    EFI_GRAPHICS_OUTPUT_PROTOCOL Protocol;  // first: the protocol pointer is the instance
    GopDevice* Owner;
  };

  static EFI_STATUS EFIAPI QueryModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber,
                                          UINTN* SizeOfInfo,
                                          EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info);
  static EFI_STATUS EFIAPI SetModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber);
  static EFI_STATUS EFIAPI BltThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL* This,
                                    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer,
                                    EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation,
                                    UINTN SourceX, UINTN SourceY, UINTN DestinationX,
                                    UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta);

  EFI_STATUS QueryMode(UINT32 modeNumber, UINTN* sizeOfInfo,
                       EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info);
  EFI_STATUS SetMode(UINT32 modeNumber);
  EFI_STATUS Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION op,
                 UINTN sx, UINTN sy, UINTN dx, UINTN dy, UINTN w, UINTN h, UINTN delta);

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ReadBlt(uint32_t x, uint32_t y) const;
  void WriteBlt(uint32_t x, uint32_t y, EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel);
  uint32_t* PixelPointer(uint32_t x, uint32_t y);
  const uint32_t* PixelPointer(uint32_t x, uint32_t y) const;
  // Calls visit(first, end) for every run of guard bytes [first, end) (storage
  // offsets, in ascending order) until it returns false.
  template <typename Visit>
  void ForEachGuardRun(Visit visit) const;
  static uint8_t GuardPattern(size_t storageOffset);
  // GuardPattern of offsets 0 .. 2 * 64 KiB - 1, computed once.
  static const uint8_t* PatternTable();

  Firmware& mFirmware;
  uint32_t mWidth;
  uint32_t mHeight;
  uint32_t mPixelsPerScanLine;
  EFI_GRAPHICS_PIXEL_FORMAT mFormat;
  size_t mGuardBytes;
  size_t mFrameBufferSize;
  // Guard, frame buffer, guard; the frame buffer starts black, the guards
  // hold GuardPattern. Storage blocks are recycled between devices (see
  // Gop.cpp); mStorageCapacity is the block's whole size.
  uint32_t* mStorage = nullptr;
  size_t mStorageBytes = 0;
  size_t mStorageCapacity = 0;
  uint8_t* mFrameBuffer;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mInfo{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mMode{};
  Instance mInstance{};
};

}  // namespace splash::sim
