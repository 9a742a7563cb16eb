// Runs the driver's LZW decoder and the reference decoder on the same input
// and reports the first difference: the raster's status and every pixel (the
// raster starts with the same pattern for both), and LzwReadByte's values and
// cursor read by read. Shared by the differential test and fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lzw_oracle {

// stream: from the minimum-code-size byte on; it must reach a zero length
// byte. Returns "" when both decoders agree.
std::string CompareDecoders(const std::vector<uint8_t> &stream, int width, int height);

// Packs codes least significant bit first at the width a decoder reads each
// one (codes wider than that are cut to it), into sub-blocks of subBlockSize
// bytes, ended by the zero length byte. Lets a test or fuzzer state hostile
// code sequences without working out the widths. With foldIntoTable, a value
// below 0x8000 becomes value % (next entry + 1), a code the table can serve,
// so that random values still build long tables; larger values stay raw.
std::vector<uint8_t> PackCodes(int minCodeSize, const std::vector<uint16_t> &codes,
                               size_t subBlockSize, bool foldIntoTable = false);

} // namespace lzw_oracle
