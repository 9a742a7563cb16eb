// The driver's LZW decoder against the earlier value-by-value decoder kept in
// tests/oracle: same status, same pixels, same LzwReadByte values and cursor,
// for any input. Aborts on the first difference.
//
// Input: byte 0 and byte 1 give the raster's width and height (1..256 each);
// byte 2 picks the form of the rest:
// - even: a raw code stream from its minimum-code-size byte on, kept within
//   the buffer as LzwDecoderFuzz does (a sub-block running past the input is
//   cut short, a zero byte follows);
// - odd: byte 3 gives the minimum code size (2..11), byte 4 the sub-block
//   size, and the rest are 16-bit codes packed at the widths a decoder reads
//   them, most folded into the table so that long tables and full ones are
//   reached (see PackCodes).
#include "tests/oracle/LzwDifferential.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) {
    return 0;
  }
  const int width = data[0] + 1;
  const int height = data[1] + 1;
  std::vector<uint8_t> stream;
  if (data[2] % 2 == 0) {
    stream.assign(data + 3, data + size);
    stream.push_back(0);
    const size_t end = stream.size() - 1;
    for (size_t pos = 1; pos < end && stream[pos] != 0;) {
      const size_t room = end - pos - 1;
      if (stream[pos] > room) {
        stream[pos] = static_cast<uint8_t>(room);
      }
      pos += 1 + stream[pos];
    }
  } else {
    if (size < 5) {
      return 0;
    }
    std::vector<uint16_t> codes;
    for (size_t pos = 5; pos + 1 < size; pos += 2) {
      codes.push_back(static_cast<uint16_t>(data[pos] | data[pos + 1] << 8));
    }
    stream = lzw_oracle::PackCodes(2 + data[3] % 10, codes, data[4], true);
  }

  const std::string difference = lzw_oracle::CompareDecoders(stream, width, height);
  if (!difference.empty()) {
    std::fprintf(stderr, "decoders differ (%d x %d): %s\n", width, height, difference.c_str());
    std::abort();
  }
  return 0;
}
