/*
 * Packs GIF files into one HII image package and prefixes finished packages with a total length,
 * writing all integers least significant byte first. BuildImagePackage checks its payloads and
 * gets the final size from ImagePackageSize before it writes a byte, because the length stands at
 * the front. BuildPackageArray takes raw package bytes from any source and walks them by their
 * Length fields. Input that breaks a rule throws std::invalid_argument and yields no partial
 * output.
 */
#include "tools/gif/HiiImagePackage.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace splash::gif {
namespace {

void PutU32(std::vector<uint8_t> &out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Checks no bounds: the caller must know that four bytes remain at offset.
uint32_t GetU32(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The strict size test makes back() a byte after the signature, so the six signature bytes alone
// fail.
bool IsGif89a(std::span<const uint8_t> payload) {
  static constexpr uint8_t kSignature[] = {'G', 'I', 'F', '8', '9', 'a'};
  return payload.size() > sizeof kSignature &&
         std::equal(std::begin(kSignature), std::end(kSignature), payload.begin()) &&
         payload.back() == 0x3B;
}

}  // namespace

size_t ImagePackageSize(std::span<const size_t> payloadSizes) {
  // The extra byte is the END block, which is a bare type byte. Payloads of 100 and 200 bytes give
  // 13 + 105 + 205 = 323.
  size_t total = kImagePackageHeaderSize + 1;
  for (size_t size : payloadSizes) {
    // Saturate instead of wrapping so an absurd request is still refused.
    if (size > std::numeric_limits<size_t>::max() - total - kImageBlockHeaderSize)
      return std::numeric_limits<size_t>::max();
    total += kImageBlockHeaderSize + size;
  }
  return total;
}

std::vector<uint8_t> BuildImagePackage(std::span<const std::vector<uint8_t>> gifPayloads) {
  if (gifPayloads.empty()) throw std::invalid_argument("image package: no images");
  // Image ids are UINT16 and start at 1.
  if (gifPayloads.size() > 0xFFFF)
    throw std::invalid_argument("image package: more than 65535 images");
  std::vector<size_t> sizes;
  for (size_t i = 0; i < gifPayloads.size(); ++i) {
    if (!IsGif89a(gifPayloads[i]))
      throw std::invalid_argument("image package: payload " + std::to_string(i + 1) +
                                  " is not a GIF89a file");
    sizes.push_back(gifPayloads[i].size());
  }
  const size_t length = ImagePackageSize(sizes);
  // Passing this also makes the 32-bit casts below lossless and leaves the top byte of the first
  // word free.
  if (length > kMaxHiiPackageLength)
    throw std::invalid_argument("image package: " + std::to_string(length) +
                                " bytes exceed the 24-bit package length");

  std::vector<uint8_t> package;
  package.reserve(length);
  // Length fills the low 24 bits, the type the high 8: 323 bytes give 0x06000143, stored as 43 01
  // 00 06.
  PutU32(package, static_cast<uint32_t>(length) | uint32_t{kHiiPackageTypeImages} << 24);
  PutU32(package, kImagePackageHeaderSize);  // ImageInfoOffset: blocks follow the header
  PutU32(package, 0);                        // PaletteInfoOffset: no palettes
  for (const auto &payload : gifPayloads) {
    package.push_back(kImageBlockTypeJpeg);
    PutU32(package, static_cast<uint32_t>(payload.size()));
    package.insert(package.end(), payload.begin(), payload.end());
  }
  package.push_back(kImageBlockTypeEnd);
  return package;
}

std::vector<uint8_t> BuildPackageArray(std::span<const uint8_t> packages) {
  if (packages.empty()) throw std::invalid_argument("package array: no packages");
  for (size_t offset = 0; offset < packages.size();) {
    if (packages.size() - offset < 4)
      throw std::invalid_argument("package array: truncated package header at offset " +
                                  std::to_string(offset));
    const size_t length = GetU32(packages, offset) & 0xFFFFFF;
    // A minimum of 4 keeps the walk advancing; the upper bound makes it end exactly at
    // packages.size().
    if (length < 4 || length > packages.size() - offset)
      throw std::invalid_argument("package array: package at offset " + std::to_string(offset) +
                                  " has a bad length " + std::to_string(length));
    offset += length;
  }
  if (packages.size() > std::numeric_limits<uint32_t>::max() - 4)
    throw std::invalid_argument("package array: total length exceeds 32 bits");

  std::vector<uint8_t> array;
  array.reserve(packages.size() + 4);
  PutU32(array, static_cast<uint32_t>(packages.size() + 4));
  array.insert(array.end(), packages.begin(), packages.end());
  return array;
}

}  // namespace splash::gif
