// Writes screens as RGB PNG files (libpng).
#pragma once

#include <cstdint>
#include <string>

namespace splash::sim {

class GopDevice;

// The visible screen of a GOP device. False (with nothing left behind but
// possibly a partial file) when the file cannot be written.
bool WritePng(const std::string& path, const GopDevice& screen);
// width x height RGB triplets, row after row.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb);

}  // namespace splash::sim
