#include "tests/oracle/LzwDifferential.h"

#include "codec/LzwDecoder.h"
#include "tests/oracle/LzwOracle.h"

#include <algorithm>

namespace lzw_oracle {
namespace {

std::string Describe(const char *what, size_t at, long long ours, long long theirs) {
  return std::string(what) + " " + std::to_string(at) + ": driver " + std::to_string(ours) +
         ", reference " + std::to_string(theirs);
}

} // namespace

std::string CompareDecoders(const std::vector<uint8_t> &stream, int width, int height) {
  // Both factors are widened before the product, so it is not computed in int. Neither may be
  // negative.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> ours(count), theirs(count);
  for (size_t i = 0; i < count; ++i) {
    // A pixel that only one decoder writes stands out against the pattern. It starts 11, 48, 85
    // and, since 37 is odd, runs through all 256 values before it repeats.
    ours[i] = theirs[i] = static_cast<uint8_t>(i * 37 + 11);
  }
  const EFI_STATUS ourStatus = ::DecodeLzwRaster(stream.data(), width, height, ours.data());
  const EFI_STATUS theirStatus = DecodeLzwRaster(stream.data(), width, height, theirs.data());
  if (ourStatus != theirStatus) {
    return Describe("status", 0, static_cast<long long>(ourStatus),
                    static_cast<long long>(theirStatus));
  }
  const auto differ = std::mismatch(ours.begin(), ours.end(), theirs.begin());
  if (differ.first != ours.end()) {
    return Describe("pixel", static_cast<size_t>(differ.first - ours.begin()), *differ.first,
                    *differ.second);
  }

  // Value by value, past the raster and past the end: the same values, the
  // cursor in the same place after every read.
  const UINT8 *ourCursor = stream.data() + 1;
  const UINT8 *theirCursor = stream.data() + 1;
  // The cast through INT8 keeps the sign, so a first byte of 0x80 reaches both readers as -128.
  const INT32 minCodeSize = static_cast<INT8>(stream[0]);
  const INT32 ourInit = ::LzwReadByte(&ourCursor, TRUE, minCodeSize);
  const INT32 theirInit = LzwReadByte(&theirCursor, TRUE, minCodeSize);
  if (ourInit != theirInit) {
    return Describe("initialisation", 0, ourInit, theirInit);
  }
  int endings = 0;
  // A negative value marks an ending. Reading goes on until the third one, to compare what the
  // readers do after the end, and the count bounds streams that give none.
  for (size_t read = 0; read < count + 64 && endings < 3; ++read) {
    const INT32 ourValue = ::LzwReadByte(&ourCursor, FALSE, 0);
    const INT32 theirValue = LzwReadByte(&theirCursor, FALSE, 0);
    if (ourValue != theirValue) {
      return Describe("read", read, ourValue, theirValue);
    }
    if (ourCursor != theirCursor) {
      return Describe("cursor after read", read, ourCursor - stream.data(),
                      theirCursor - stream.data());
    }
    endings += ourValue < 0;
  }
  return "";
}

std::vector<uint8_t> PackCodes(int minCodeSize, const std::vector<uint16_t> &codes,
                               size_t subBlockSize, bool foldIntoTable) {
  const int clear = 1 << minCodeSize;
  int width = minCodeSize + 1;
  // The two codes from clear on are reserved for clear and end. With a minimum size of 2 they are
  // 4 and 5, so the first table entry is 6 and codes start 3 bits wide.
  int next = clear + 2;
  bool opening = true;
  std::vector<uint8_t> data;
  uint64_t accumulator = 0;
  int bits = 0;
  for (const uint16_t value : codes) {
    const int code = foldIntoTable && value < 0x8000 ? value % (next + 1)
                                                     : value & ((1 << width) - 1);
    // New codes go in above the bits still waiting, and full bytes leave from the bottom. Codes 4
    // and 1 at 3 bits give 4 + (1 << 3) = 12.
    accumulator |= static_cast<uint64_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      data.push_back(static_cast<uint8_t>(accumulator));
      accumulator >>= 8;
      bits -= 8;
    }
    // The decoder's view: a clear resets the table, the code after it opens
    // the table, every later code defines one entry until the table is full.
    if (code == clear) {
      width = minCodeSize + 1;
      next = clear + 2;
      opening = true;
    } else if (opening) {
      opening = false;
    } else if (code != clear + 1 && next < 4096) {
      ++next;
      // The width grows as soon as the next entry no longer fits: at 3 bits, entries 6 and 7 bring
      // next to 8 and codes become 4 bits wide. It stops at 12.
      if (next == (1 << width) && width < 12) {
        ++width;
      }
    }
  }
  // The last few bits still need a byte; its unused high bits are zero.
  if (bits > 0) {
    data.push_back(static_cast<uint8_t>(accumulator));
  }
  // A length must fit in one byte. Zero would end the stream early and keep the loop below from
  // advancing.
  subBlockSize = std::clamp<size_t>(subBlockSize, 1, 255);
  std::vector<uint8_t> stream{static_cast<uint8_t>(minCodeSize)};
  for (size_t offset = 0; offset < data.size(); offset += subBlockSize) {
    const size_t length = std::min(subBlockSize, data.size() - offset);
    stream.push_back(static_cast<uint8_t>(length));
    stream.insert(stream.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                  data.begin() + static_cast<std::ptrdiff_t>(offset + length));
  }
  stream.push_back(0);
  return stream;
}

} // namespace lzw_oracle
