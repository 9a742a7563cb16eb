// HII image packages and package arrays, the form in which the driver
// registers logo images. Each image is a GIF89a file stored in a block of the
// JPEG block type; the images take the ids 1, 2, 3, ... in block order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace splash::gif {

inline constexpr uint8_t kHiiPackageTypeImages = 0x06;
inline constexpr uint8_t kImageBlockTypeJpeg = 0x18;
inline constexpr uint8_t kImageBlockTypeEnd = 0x00;
inline constexpr size_t kImagePackageHeaderSize = 12;
inline constexpr size_t kImageBlockHeaderSize = 5;
// The package header's Length field is 24 bits wide.
inline constexpr size_t kMaxHiiPackageLength = 0xFFFFFF;

// Package size for payloads of the given sizes: header, one block each, END.
size_t ImagePackageSize(std::span<const size_t> payloadSizes);

// Builds an image package (EFI_HII_IMAGE_PACKAGE_HDR with ImageInfoOffset 12
// and no palette information, one JPEG-type block per payload, END block).
// Throws std::invalid_argument when there are no payloads, more than 65535,
// a payload that is not a GIF89a file (signature to trailer 0x3B), or when
// the package would not fit the 24-bit Length.
std::vector<uint8_t> BuildImagePackage(std::span<const std::vector<uint8_t>> gifPayloads);

// Builds a package array: a UINT32 total length that counts its own four
// bytes, then the packages. Throws std::invalid_argument unless the bytes are
// one or more complete HII packages whose Length fields tile them exactly,
// or when the total would overflow 32 bits.
std::vector<uint8_t> BuildPackageArray(std::span<const uint8_t> packages);

}  // namespace splash::gif
