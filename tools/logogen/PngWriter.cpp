/*
 * Expands palette indices to 8-bit RGB in memory, then hands libpng one pointer per row, with the
 * open file and both libpng structs released by their owners on return or throw.
 */
#include "tools/logogen/PngWriter.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace splash::logogen {

void WritePng(const std::filesystem::path &path, const gif::IndexedImage &image) {
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot create " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Declared before the check below, so that a png struct whose info struct could not be created
  // is released by that throw too.
  struct Guard {
    png_structp &png;
    png_infop &info;
    ~Guard() { png_destroy_write_struct(&png, &info); }
  } guard{png, info};
  if (!info) throw std::runtime_error("libpng could not be initialised");

  // Widening to size_t first keeps the product from being computed in 32 bits.
  std::vector<png_byte> rgb(size_t{image.width} * image.height * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const gif::Rgb colour = image.palette[image.pixels[i]];
    rgb[3 * i] = colour.r;
    rgb[3 * i + 1] = colour.g;
    rgb[3 * i + 2] = colour.b;
  }
  std::vector<png_bytep> rows(image.height);
  // Row 2 of a 300-pixel-wide image starts at byte 2 * 300 * 3 = 1800.
  for (uint32_t y = 0; y < image.height; ++y) rows[y] = &rgb[size_t{y} * image.width * 3];

  // libpng reports errors by longjmp; nothing with a destructor lives past here.
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("cannot write " + path.string());
  png_init_io(png, file.get());
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
}

}  // namespace splash::logogen
