#include "tools/splashlogo/Picture.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "tools/gif/GifMemory.h"

namespace splash::logo {

using gif::GifErrorText;
using gif::GifHandle;
using gif::GifMemoryReader;
using gif::OpenGifInMemory;

namespace {

bool StartsWith(std::span<const uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

LoadedPicture DecodePng(std::span<const uint8_t> bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // The simplified API keeps libpng's longjmp error handling inside libpng.
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    throw Error(std::string("PNG: ") + png.message);
  struct Guard {
    png_image *p;
    ~Guard() { png_image_free(p); }
  } guard{&png};
  CheckPictureSize(png.width, png.height, "PNG");
  png.format = PNG_FORMAT_RGBA;
  LoadedPicture picture;
  picture.format = "PNG";
  picture.image.width = png.width;
  picture.image.height = png.height;
  picture.image.rgba.resize(size_t{png.width} * png.height * 4);
  if (!png_image_finish_read(&png, nullptr, picture.image.rgba.data(), 0, nullptr))
    throw Error(std::string("PNG: ") + png.message);
  return picture;
}

std::string GifError(int code) { return "GIF: " + GifErrorText(code); }

LoadedPicture DecodeGifPicture(std::span<const uint8_t> bytes) {
  GifMemoryReader reader{bytes};
  int error = 0;
  GifHandle gif = OpenGifInMemory(reader, &error);
  if (!gif) throw Error(GifError(error));
  CheckPictureSize(static_cast<uint64_t>(std::max(gif->SWidth, 0)),
                   static_cast<uint64_t>(std::max(gif->SHeight, 0)), "GIF logical screen");
  LoadedPicture picture;
  picture.format = "GIF";
  RgbaImage &canvas = picture.image;
  canvas.width = static_cast<uint32_t>(gif->SWidth);
  canvas.height = static_cast<uint32_t>(gif->SHeight);
  canvas.rgba.assign(size_t{canvas.width} * canvas.height * 4, 0);  // transparent

  int transparent = -1;
  for (;;) {
    GifRecordType record{};
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) throw Error(GifError(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) throw Error("GIF: no image in the file");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *data = nullptr;
      if (DGifGetExtension(gif.get(), &code, &data) != GIF_OK) throw Error(GifError(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && data && data[0] >= 4)
        transparent = (data[1] & 1) ? data[4] : -1;
      while (data)
        if (DGifGetExtensionNext(gif.get(), &data) != GIF_OK) throw Error(GifError(gif->Error));
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) != GIF_OK) throw Error(GifError(gif->Error));
    break;
  }

  const GifImageDesc &desc = gif->Image;
  const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map) throw Error("GIF: first image has no colour table");
  if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0 ||
      uint64_t(desc.Left) + uint64_t(desc.Width) > canvas.width ||
      uint64_t(desc.Top) + uint64_t(desc.Height) > canvas.height)
    throw Error("GIF: first image " + std::to_string(desc.Width) + " x " +
                std::to_string(desc.Height) + " at (" + std::to_string(desc.Left) + ", " +
                std::to_string(desc.Top) + ") lies outside the " + std::to_string(canvas.width) +
                " x " + std::to_string(canvas.height) + " logical screen");

  std::vector<GifPixelType> row(static_cast<size_t>(desc.Width));
  std::vector<int> rowOrder;
  if (desc.Interlace) {
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
      for (int y = start; y < desc.Height; y += step) rowOrder.push_back(y);
  } else {
    for (int y = 0; y < desc.Height; ++y) rowOrder.push_back(y);
  }
  for (size_t line = 0; line < rowOrder.size(); ++line) {
    if (DGifGetLine(gif.get(), row.data(), desc.Width) != GIF_OK)
      throw Error(GifError(gif->Error) + " (image data ends at row " + std::to_string(line) +
                  " of " + std::to_string(desc.Height) + ")");
    uint8_t *out = &canvas.rgba[((size_t(desc.Top) + rowOrder[line]) * canvas.width + desc.Left) * 4];
    for (int x = 0; x < desc.Width; ++x, out += 4) {
      const int index = row[x];
      if (index == transparent) continue;
      if (index >= map->ColorCount)
        throw Error("GIF: pixel index " + std::to_string(index) + " outside the colour table of " +
                    std::to_string(map->ColorCount));
      out[0] = map->Colors[index].Red;
      out[1] = map->Colors[index].Green;
      out[2] = map->Colors[index].Blue;
      out[3] = 255;
    }
  }
  // Only the first frame makes a logo; say so when there was more.
  GifRecordType record{};
  if (DGifGetRecordType(gif.get(), &record) == GIF_OK && record != TERMINATE_RECORD_TYPE)
    picture.notes.push_back("only the first frame of the GIF is used");
  return picture;
}

}  // namespace

void CheckPictureSize(uint64_t width, uint64_t height, const std::string &what) {
  if (width == 0 || height == 0)
    throw Error(what + ": empty picture (" + std::to_string(width) + " x " +
                std::to_string(height) + ")");
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
    throw Error(what + ": " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too large (at most " + std::to_string(kMaxPictureSide) +
                " per side and " + std::to_string(kMaxPicturePixels) + " pixels)");
}

LoadedPicture DecodePicture(std::span<const uint8_t> bytes) {
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n")) return DecodePng(bytes);
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return DecodeGifPicture(bytes);
  throw Error("not a PNG or GIF file (unknown signature)");
}

bool HasTransparency(const RgbaImage &image) {
  for (size_t i = 3; i < image.rgba.size(); i += 4)
    if (image.rgba[i] != 255) return true;
  return false;
}

RgbImage FlattenOntoBlack(const RgbaImage &image) {
  RgbImage flat{image.width, image.height, {}};
  flat.rgb.resize(size_t{image.width} * image.height * 3);
  for (size_t p = 0, n = size_t{image.width} * image.height; p < n; ++p) {
    const unsigned alpha = image.rgba[p * 4 + 3];
    for (int c = 0; c < 3; ++c)
      flat.rgb[p * 3 + c] = static_cast<uint8_t>((image.rgba[p * 4 + c] * alpha + 127) / 255);
  }
  return flat;
}

namespace {

// For each destination index, the source indices it covers and their weights.
struct Tap {
  uint32_t source;
  double weight;
};

std::vector<std::vector<Tap>> AreaTaps(uint32_t sourceSize, uint32_t destSize) {
  std::vector<std::vector<Tap>> taps(destSize);
  const double scale = double(sourceSize) / destSize;
  for (uint32_t d = 0; d < destSize; ++d) {
    const double begin = d * scale, end = (d + 1) * scale;
    for (uint32_t s = static_cast<uint32_t>(begin); s < sourceSize && s < end; ++s) {
      const double covered = std::min(end, s + 1.0) - std::max(begin, double(s));
      if (covered > 0) taps[d].push_back({s, covered / scale});
    }
  }
  return taps;
}

}  // namespace

RgbImage ScaleDown(const RgbImage &image, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > image.width || height > image.height)
    throw Error("scale: cannot reduce " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " to " + std::to_string(width) + " x " +
                std::to_string(height));
  const auto xTaps = AreaTaps(image.width, width);
  const auto yTaps = AreaTaps(image.height, height);
  std::vector<double> rows(size_t{width} * image.height * 3);
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (const Tap &tap : xTaps[x])
        for (int c = 0; c < 3; ++c)
          rows[(size_t{y} * width + x) * 3 + c] +=
              tap.weight * image.rgb[(size_t{y} * image.width + tap.source) * 3 + c];
  RgbImage out{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (const Tap &tap : yTaps[y]) sum += tap.weight * rows[(size_t{tap.source} * width + x) * 3 + c];
        out.rgb[(size_t{y} * width + x) * 3 + c] =
            static_cast<uint8_t>(std::clamp(std::lround(sum), 0l, 255l));
      }
  return out;
}

}  // namespace splash::logo
