// A JPEG in memory, written a row at a time by libjpeg: the picture tests'
// fixtures (plain RGB, Adobe CMYK/YCCK, pictures too large to take whole).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <jpeglib.h>

namespace splash::test {

struct JpegLayout {
  int components = 3;                     // per pixel in the rows Fill writes
  J_COLOR_SPACE input = JCS_RGB;          // what those components are
  std::optional<J_COLOR_SPACE> stored;    // the file's colour space; unset: libjpeg's default
  std::optional<int> quality;             // unset: libjpeg's default
};

// Fill(y, row) writes row y: width x components bytes.
inline std::vector<uint8_t> WriteJpeg(uint32_t width, uint32_t height, const JpegLayout &layout,
                                      const std::function<void(uint32_t, uint8_t *)> &fill) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = layout.components;
  info.in_color_space = layout.input;
  jpeg_set_defaults(&info);
  if (layout.stored) jpeg_set_colorspace(&info, *layout.stored);
  if (layout.quality) jpeg_set_quality(&info, *layout.quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t{width} * layout.components);
  for (uint32_t y = 0; y < height; ++y) {
    fill(y, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace splash::test
