// GIF variable-length-code LZW encoder, shared by the font-strip generator,
// the logo generator and the custom-logo packer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace splash::gif {

// GIF table-based image data: the minimum-code-size byte, data sub-blocks of
// subBlockSize bytes (the last one shorter), then the zero block terminator.
//
// The stream opens with a clear code, sends a clear code the moment the
// decoder's string table holds 4096 entries (right after the code with which
// it defines entry 4095), and ends with the end-of-information code right
// after the code of the last pixel. Output is deterministic.
//
// Throws std::invalid_argument when minCodeSize is outside 2..11 (GIF files
// use 2..8), when a pixel is not below 1 << minCodeSize, or when subBlockSize
// is outside 2..255 (a decoder that carries two bytes between sub-blocks needs
// every sub-block but the last to hold at least two).
std::vector<uint8_t> EncodeLzw(std::span<const uint8_t> pixels, int minCodeSize,
                               size_t subBlockSize = 255);

} // namespace splash::gif
