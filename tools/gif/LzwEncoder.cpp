#include "tools/gif/LzwEncoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <cstdint>
#include <iterator>

namespace splash::gif {
namespace {

constexpr int kMaxCodeWidth = 12;
constexpr uint32_t kTableSize = 1u << kMaxCodeWidth;

// Packs codes least significant bit first, as GIF wants them.
class BitWriter {
public:
  void Put(uint32_t code, int width) {
    accumulator_ |= static_cast<uint64_t>(code) << bitCount_;
    bitCount_ += width;
    while (bitCount_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(accumulator_));
      accumulator_ >>= 8;
      bitCount_ -= 8;
    }
  }

  std::vector<uint8_t> Finish() {
    if (bitCount_ > 0) {
      bytes_.push_back(static_cast<uint8_t>(accumulator_));
    }
    accumulator_ = 0;
    bitCount_ = 0;
    return std::move(bytes_);
  }

private:
  std::vector<uint8_t> bytes_;
  uint64_t accumulator_ = 0;
  int bitCount_ = 0;
};

// The encoder mirrors the decoder's table: the decoder defines one entry per
// code after the first one following a clear, and widens its codes when its
// next entry reaches 1 << width. Tracking the decoder's count (rather than the
// encoder's, which runs one entry ahead) keeps both sides in step, including
// for the end-of-information code after the last pixel. The encoder's own
// table is full one code earlier; it adds nothing then, and the clear follows
// the code with which the decoder defines entry 4095.
class Encoder {
public:
  explicit Encoder(int minCodeSize)
      : minCodeSize_(minCodeSize), clearCode_(1u << minCodeSize), endCode_(clearCode_ + 1),
        width_(minCodeSize + 1) {}

  std::vector<uint8_t> Run(std::span<const uint8_t> pixels) {
    Clear();
    if (!pixels.empty()) {
      uint32_t current = pixels[0];
      for (size_t i = 1; i < pixels.size(); ++i) {
        const uint32_t key = Key(current, pixels[i]);
        size_t slot = Slot(key);
        if (keys_[slot] == key) {
          current = codes_[slot];
          continue;
        }
        Emit(current);
        if (decoderNext_ == kTableSize) {
          // The decoder has just defined entry 4095: the table is full.
          Clear();
        } else if (encoderNext_ < kTableSize) {
          keys_[slot] = key;
          codes_[slot] = static_cast<uint16_t>(encoderNext_++);
        }
        current = pixels[i];
      }
      Emit(current);
    }
    writer_.Put(endCode_, width_);
    return writer_.Finish();
  }

private:
  uint32_t Key(uint32_t prefix, uint8_t value) const { return (prefix << 8) | value; }

  // Open addressing over twice the table's entries: the slot holding `key`,
  // or the empty one where it goes.
  size_t Slot(uint32_t key) const {
    size_t slot = (key * 2654435761u) >> (32 - kSlotBits);
    while (keys_[slot] != kEmpty && keys_[slot] != key) slot = (slot + 1) & (kSlots - 1);
    return slot;
  }

  void Clear() {
    writer_.Put(clearCode_, width_);
    std::fill(std::begin(keys_), std::end(keys_), kEmpty);
    encoderNext_ = clearCode_ + 2;
    decoderNext_ = clearCode_ + 2;
    width_ = minCodeSize_ + 1;
    codesSinceClear_ = 0;
  }

  // Writes one data code and advances the decoder's view of the table.
  void Emit(uint32_t code) {
    writer_.Put(code, width_);
    if (codesSinceClear_++ > 0 && decoderNext_ < kTableSize) {
      ++decoderNext_;
      if (decoderNext_ == (1u << width_) && width_ < kMaxCodeWidth) {
        ++width_;
      }
    }
  }

  const int minCodeSize_;
  const uint32_t clearCode_;
  const uint32_t endCode_;
  BitWriter writer_;
  static constexpr int kSlotBits = 13;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  static constexpr uint32_t kEmpty = UINT32_MAX;  // no key: prefixes stay below 4096
  uint32_t keys_[kSlots];
  uint16_t codes_[kSlots];
  uint32_t encoderNext_ = 0;
  uint32_t decoderNext_ = 0;
  int width_;
  uint64_t codesSinceClear_ = 0;
};

} // namespace

std::vector<uint8_t> EncodeLzw(std::span<const uint8_t> pixels, int minCodeSize,
                               size_t subBlockSize) {
  if (minCodeSize < 2 || minCodeSize > 11) {
    throw std::invalid_argument("LZW minimum code size must be 2..11, got " +
                                std::to_string(minCodeSize));
  }
  if (subBlockSize < 2 || subBlockSize > 255) {
    throw std::invalid_argument("GIF data sub-blocks must be 2..255 bytes, got " +
                                std::to_string(subBlockSize));
  }
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i] >= (1u << minCodeSize)) {
      throw std::invalid_argument("pixel " + std::to_string(i) + " has value " +
                                  std::to_string(pixels[i]) + ", not below 1 << " +
                                  std::to_string(minCodeSize));
    }
  }

  const std::vector<uint8_t> codes = Encoder(minCodeSize).Run(pixels);

  std::vector<uint8_t> stream;
  stream.reserve(codes.size() + codes.size() / subBlockSize + 3);
  stream.push_back(static_cast<uint8_t>(minCodeSize));
  for (size_t offset = 0; offset < codes.size(); offset += subBlockSize) {
    const size_t length = std::min(subBlockSize, codes.size() - offset);
    stream.push_back(static_cast<uint8_t>(length));
    stream.insert(stream.end(), codes.begin() + static_cast<std::ptrdiff_t>(offset),
                  codes.begin() + static_cast<std::ptrdiff_t>(offset + length));
  }
  stream.push_back(0);
  return stream;
}

} // namespace splash::gif
