// Arbitrary code streams and raster sizes for the font-strip LZW decoder.
//
// Input: byte 0 and byte 1 give the raster's width and height (1..256 each),
// the rest is the code stream from its minimum-code-size byte on.
//
// The decoder has no length argument: it trusts the chain of sub-blocks to end
// in a zero length byte inside the buffer. The harness keeps that contract and
// nothing more: the stream is copied into a heap buffer followed by a zero
// byte, and a sub-block whose length runs past the input is cut short so that
// the chain meets that zero. Everything else (codes, sub-block sizes, code
// size byte) stays arbitrary. The pixel buffer is sized exactly, so ASan flags
// any access beyond either buffer; the status must be one of the two.
#include "codec/LzwDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) {
    return 0;
  }
  const INT32 width = data[0] + 1;
  const INT32 height = data[1] + 1;
  const size_t streamSize = size - 2;

  auto stream = std::make_unique<UINT8[]>(streamSize + 1);
  std::memcpy(stream.get(), data + 2, streamSize);
  stream[streamSize] = 0;
  for (size_t pos = 1; pos < streamSize && stream[pos] != 0;) {
    const size_t room = streamSize - pos - 1;
    if (stream[pos] > room) {
      stream[pos] = static_cast<UINT8>(room);
    }
    pos += 1 + stream[pos];
  }

  const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
  auto pixels = std::make_unique<UINT8[]>(pixelCount);
  std::memset(pixels.get(), 0xAA, pixelCount);

  const EFI_STATUS status = DecodeLzwRaster(stream.get(), width, height, pixels.get());
  if (status != EFI_SUCCESS && status != EFI_ABORTED) {
    std::abort();
  }
  return 0;
}
