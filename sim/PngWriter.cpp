/*
 * Turns a screen or a packed RGB buffer into an 8-bit PNG file through libpng. The screen overload
 * copies its pixels into a temporary buffer and passes that to the raw overload, which does the
 * file work and reports failure as false.
 */
#include "sim/PngWriter.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "sim/Gop.h"

namespace splash::sim {

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb) {
  if (width == 0 || height == 0 || rgb == nullptr) {
    return false;
  }
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (file == nullptr) {
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) {
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp; nothing with a destructor is created
  // between here and the end of the writing.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    // Also reached with a null info, which libpng accepts here; the file closes itself on return.
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    // Starting from size_t{y} computes the whole offset in size_t, so a large image does not wrap
    // at 32 bits.
    png_write_row(png, rgb + size_t{y} * width * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Bytes may still sit in the stdio buffer, and FileCloser drops the result of fclose, so a full
  // disk has to be noticed here.
  return std::fflush(file.get()) == 0;
}

bool WritePng(const std::string& path, const GopDevice& screen) {
  std::vector<uint8_t> rgb(size_t{screen.Width()} * screen.Height() * 3);
  uint8_t* out = rgb.data();
  for (uint32_t y = 0; y < screen.Height(); ++y) {
    for (uint32_t x = 0; x < screen.Width(); ++x, out += 3) {
      screen.RgbAt(x, y, out[0], out[1], out[2]);
    }
  }
  return WritePng(path, screen.Width(), screen.Height(), rgb.data());
}

}  // namespace splash::sim
