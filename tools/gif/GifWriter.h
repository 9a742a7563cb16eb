// GIF89a files from an indexed raster and a palette, in the one shape the
// driver's logo packages use: a global colour table, one Graphic Control
// Extension, one full-size image without local table or interlace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace splash::gif {

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb &, const Rgb &) = default;
};

struct IndexedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> pixels;  // width * height indices, rows from the top
  std::span<const Rgb> palette;     // 1 to 256 colours
};

// Encodes the image as a GIF89a file: logical screen = image size, global
// colour table padded with black to 2^bits entries (bits >= 1), background
// index 0, GCE 21 F9 04 02 00 00 00 00, descriptor packed byte 0x04, LZW data
// with minimum code size max(2, bits), trailer 0x3B.
// With exactSize, the code stream is padded (see PadLzwStream) so that the
// file is exactly that many bytes.
// Throws std::invalid_argument for a size of 0 or above 65535, a pixel count
// that does not match, a bad palette or an index outside it, and
// std::length_error when exactSize cannot be met.
std::vector<uint8_t> WriteGif89a(const IndexedImage &image,
                                 std::optional<size_t> exactSize = std::nullopt);

// Bytes of a file from WriteGif89a other than the LZW code stream.
size_t GifContainerOverhead(size_t paletteEntries);

// Pads a code stream (min-code-size byte, sub-blocks, zero terminator) to
// exactly targetSize bytes by clear codes at its head: the decoder's state
// right after a clear code is its initial state, so the pixels are unchanged.
// Sub-blocks are rebuilt at subBlockSize bytes but the last; nothing follows
// the end-of-information code except the zero bits of its last byte.
// Throws std::invalid_argument for a malformed stream and std::length_error
// when targetSize is smaller than the stream or falls on a size that clear
// codes cannot reach.
std::vector<uint8_t> PadLzwStream(std::span<const uint8_t> stream, size_t targetSize,
                                  size_t subBlockSize = 255);

// The smallest GIF89a file around existing table-based image data (minimum
// code size byte, sub-blocks, terminator): screen and frame width x height,
// a grey global colour table of 2^tableBits entries, no extensions. For
// feeding a code stream to a GIF decoder as it stands.
std::vector<uint8_t> WrapCodeStream(std::span<const uint8_t> stream, uint16_t width,
                                    uint16_t height, int tableBits);

}  // namespace splash::gif
