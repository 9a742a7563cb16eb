#include "tools/splashlogo/Picture.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <stb_image.h>

#include <csetjmp>
#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "gifio/GifMemory.h"

namespace splash::logo {

using gif::GifErrorText;
using gif::GifHandle;
using gif::GifMemoryReader;
using gif::OpenGifInMemory;

namespace {

// Compares as unsigned bytes, because plain char may be signed and 0x89 or 0xFF would then never
// match. Input shorter than the prefix is simply no match.
bool StartsWith(std::span<const uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// libpng's words for a file that stops early, in plain ones.
std::string PngError(const char *message) {
  const std::string text = message;
  if (text.find("beyond end of data") != std::string::npos || text.find("Not enough image data") != std::string::npos)
    return "PNG: the file is cut off: it ends before its picture does (libpng: " + text +
           "); use a complete copy of the picture";
  return "PNG: " + text;
}

LoadedPicture DecodePng(std::span<const uint8_t> bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // The simplified API keeps libpng's longjmp error handling inside libpng.
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    throw Error(PngError(png.message));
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
    throw Error(PngError(png.message));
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
      throw Error("GIF: the file is cut off or damaged: its picture stops after " + std::to_string(line) +
                  " of " + std::to_string(desc.Height) + " rows (giflib: " + GifErrorText(gif->Error) +
                  "); use a complete copy of the picture");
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

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back here. Only trivially destructible state lives between the
// setjmp and the jump.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 200];
};

void JpegErrorExit(j_common_ptr info) {
  auto *error = reinterpret_cast<JpegError *>(info->err);
  (*info->err->format_message)(info, error->message);
  // Lands at the setjmp in DecodeJpegInto, which then returns false with the message.
  std::longjmp(error->jump, 1);
}

// The warnings that mean the data is cut off or damaged: libjpeg goes on
// with grey in place of what it could not read, which must not pass as a
// picture.
bool IsDamage(int code) {
  switch (code) {
    case JWRN_JPEG_EOF: case JWRN_HIT_MARKER: case JWRN_HUFF_BAD_CODE: case JWRN_ARITH_BAD_CODE:
    case JWRN_EXTRANEOUS_DATA: case JWRN_MUST_RESYNC: case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
      return true;
    default:
      return false;
  }
}

void JpegMessage(j_common_ptr common, int level) {
  if (level >= 0 || !IsDamage(common->err->msg_code)) return;  // trace output, harmless warnings
  auto *error = reinterpret_cast<JpegError *>(common->err);
  char reason[JMSG_LENGTH_MAX];
  (*common->err->format_message)(common, reason);
  const auto *info = reinterpret_cast<j_decompress_ptr>(common);
  // How far the data got: the rows of the current scan read so far.
  const unsigned rowsPerMcuRow = unsigned(info->max_v_samp_factor) * DCTSIZE;
  const unsigned height = info->image_height;
  const unsigned rows = std::min(height, info->input_iMCU_row * rowsPerMcuRow);
  const bool progressive = info->progressive_mode;
  std::snprintf(error->message, sizeof error->message,
                "the file is cut off or damaged (%s): %s %u of %u rows (%u%%) were read before that; "
                "libjpeg would paint the rest grey. Use an undamaged copy of the picture",
                reason, progressive ? "in its last pass" : "only", rows, height,
                height ? rows * 100 / height : 0);
  std::longjmp(error->jump, 1);
}

// The EXIF orientation (1..8) in an APP1 marker, or 1.
unsigned ExifOrientation(const jpeg_decompress_struct &info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
      continue;
    const uint8_t *tiff = m->data + 6;
    const size_t size = m->data_length - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) continue;
    auto u16 = [&](size_t at) {
      return little ? unsigned(tiff[at] | tiff[at + 1] << 8) : unsigned(tiff[at] << 8 | tiff[at + 1]);
    };
    auto u32 = [&](size_t at) {
      return little ? uint32_t{u16(at)} | uint32_t{u16(at + 2)} << 16
                    : uint32_t{u16(at)} << 16 | uint32_t{u16(at + 2)};
    };
    const uint32_t ifd = u32(4);
    if (ifd > size - 2) continue;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
      const size_t entry = ifd + 2 + size_t{i} * 12;
      if (entry + 12 > size) break;
      // Orientation: tag 0x0112, one SHORT held in the entry itself.
      if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
        const unsigned value = u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
      }
    }
  }
  return 1;
}

// Turns the picture upright as its EXIF orientation says.
void ApplyOrientation(RgbaImage &image, unsigned orientation) {
  if (orientation <= 1 || orientation > 8) return;
  const uint32_t w = image.width, h = image.height;
  const bool swaps = orientation >= 5;
  const uint32_t W = swaps ? h : w, H = swaps ? w : h;
  std::vector<uint8_t> out(image.rgba.size());
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      std::memcpy(&out[(size_t{y} * W + x) * 4], &image.rgba[(size_t{sy} * w + sx) * 4], 4);
    }
  image = {W, H, std::move(out)};
}

// What turning it upright does.
const char *OrientationWords(unsigned orientation) {
  switch (orientation) {
    case 2: return "mirrored left to right";
    case 3: return "rotated half a turn";
    case 4: return "mirrored top to bottom";
    case 5: return "mirrored along the diagonal";
    case 6: return "rotated a quarter turn clockwise";
    case 7: return "mirrored along the other diagonal";
    case 8: return "rotated a quarter turn anticlockwise";
  }
  return "kept as stored";
}

bool FitsLimits(uint64_t width, uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

struct JpegFacts {
  unsigned orientation = 1;
  unsigned scaleDenominator = 1;
  uint32_t storedWidth = 0, storedHeight = 0;
  bool cmyk = false;
};

// Fills `picture` or returns the reason it could not.
bool DecodeJpegInto(std::span<const uint8_t> bytes, RgbaImage &picture, JpegFacts &facts,
                    std::string &reason) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.manager.emit_message = JpegMessage;
  // A row of the widest picture decoded, CMYK or RGB.
  static thread_local JSAMPLE row[kMaxPictureSide * 4];
  if (setjmp(error.jump)) {
    reason = error.message;
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  facts.orientation = ExifOrientation(info);
  facts.storedWidth = info.image_width;
  facts.storedHeight = info.image_height;
  // Print pictures: libjpeg gives CMYK (YCCK turned into CMYK), made RGB below.
  facts.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = facts.cmyk ? JCS_CMYK : JCS_RGB;
  // Too many pixels: decode at 1/2, 1/4 or 1/8 when that fits, since the
  // logo is at most screen-sized anyway.
  for (unsigned denominator = 1; denominator <= 8; denominator *= 2) {
    info.scale_num = 1;
    info.scale_denom = denominator;
    jpeg_calc_output_dimensions(&info);
    if (FitsLimits(info.output_width, info.output_height)) break;
  }
  if (!FitsLimits(info.output_width, info.output_height)) {
    std::snprintf(error.message, sizeof error.message,
                  "%u x %u pixels is too large even at an eighth of its size (at most %u per side "
                  "and %llu million pixels)",
                  info.image_width, info.image_height, kMaxPictureSide,
                  static_cast<unsigned long long>(kMaxPicturePixels >> 20));
    std::longjmp(error.jump, 1);
  }
  facts.scaleDenominator = info.scale_denom;
  jpeg_start_decompress(&info);
  picture.width = info.output_width;
  picture.height = info.output_height;
  picture.rgba.assign(size_t{picture.width} * picture.height * 4, 255);
  std::vector<uint8_t> &rgba = picture.rgba;
  // Adobe's CMYK files store the inks inverted (255: no ink).
  const bool inverted = info.saw_Adobe_marker;
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row};
    const size_t y = info.output_scanline;
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t *out = &rgba[y * picture.width * 4];
    if (facts.cmyk) {
      for (size_t x = 0; x < picture.width; ++x) {
        const JSAMPLE *p = &row[x * 4];
        const unsigned k = inverted ? p[3] : 255 - p[3];
        for (int c = 0; c < 3; ++c) {
          const unsigned ink = inverted ? p[c] : 255 - p[c];
          out[x * 4 + c] = static_cast<uint8_t>((ink * k + 127) / 255);
        }
      }
    } else {
      for (size_t x = 0; x < picture.width; ++x)
        out[x * 4] = row[x * 3], out[x * 4 + 1] = row[x * 3 + 1], out[x * 4 + 2] = row[x * 3 + 2];
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

LoadedPicture DecodeJpeg(std::span<const uint8_t> bytes) {
  LoadedPicture picture;
  picture.format = "JPEG";
  std::string reason;
  JpegFacts facts;
  if (!DecodeJpegInto(bytes, picture.image, facts, reason)) throw Error("JPEG: " + reason);
  if (facts.scaleDenominator > 1)
    picture.notes.push_back("read at 1/" + std::to_string(facts.scaleDenominator) + " of its size, " +
                            std::to_string(facts.storedWidth) + " x " + std::to_string(facts.storedHeight) +
                            " to " + std::to_string(picture.image.width) + " x " +
                            std::to_string(picture.image.height) + ": more than " +
                            std::to_string(kMaxPicturePixels >> 20) +
                            " million pixels, and far more than any screen shows");
  if (facts.cmyk)
    picture.notes.push_back("CMYK (print) colours converted to RGB, without the print profile: "
                            "colours may differ a little from a colour-managed viewer");
  if (facts.orientation > 1) {
    ApplyOrientation(picture.image, facts.orientation);
    picture.notes.push_back("turned upright as its EXIF orientation says (" +
                            std::to_string(facts.orientation) + ": " + OrientationWords(facts.orientation) + ")");
  }
  return picture;
}

LoadedPicture DecodeBmp(std::span<const uint8_t> bytes) {
  // stb_image takes the length as an int, so a larger size would not survive the cast.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw Error("BMP: file too large");
  int width = 0, height = 0, channels = 0;
  const auto *data = reinterpret_cast<const stbi_uc *>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  // The header first: its size decides whether decoding may allocate at all.
  if (!stbi_info_from_memory(data, size, &width, &height, &channels))
    throw Error(std::string("BMP: ") + stbi_failure_reason());
  CheckPictureSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), "BMP");
  // Returns stb_image's buffer even if copying it into the vector throws. The 4 in the load asks
  // for RGBA whatever the file holds; channels receives the file's own count and is not used
  // further.
  struct Freer {
    stbi_uc *p;
    ~Freer() { stbi_image_free(p); }
  } pixels{stbi_load_from_memory(data, size, &width, &height, &channels, 4)};
  if (!pixels.p) throw Error(std::string("BMP: ") + stbi_failure_reason());
  LoadedPicture picture;
  picture.format = "BMP";
  picture.image.width = static_cast<uint32_t>(width);
  picture.image.height = static_cast<uint32_t>(height);
  picture.image.rgba.assign(pixels.p, pixels.p + size_t(width) * size_t(height) * 4);
  return picture;
}

}  // namespace

// Zero is reported apart from too large, since the two messages differ.
void CheckPictureSize(uint64_t width, uint64_t height, const std::string &what) {
  if (width == 0 || height == 0)
    throw Error(what + ": empty picture (" + std::to_string(width) + " x " +
                std::to_string(height) + ")");
  // The sides are tested first, so the product is formed from values of at most 16384 and cannot
  // overflow. 16384 x 2048 is exactly the pixel limit and passes; 16384 x 2049 does not.
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
    throw Error(what + ": " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too large (at most " + std::to_string(kMaxPictureSide) +
                " per side and " + std::to_string(kMaxPicturePixels) + " pixels)");
}

// Goes from definite signatures to weaker ones, and the first match wins. The package test comes
// last because it looks at two bytes only, which other formats could hold by chance. The formats
// that cannot be decoded are named too, so that DecodePicture can say how to proceed.
std::string_view SniffFormat(std::span<const uint8_t> bytes) {
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n")) return "PNG";
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return "GIF";
  if (StartsWith(bytes, "\xFF\xD8\xFF")) return "JPEG";
  // Two letters could begin any text, so a minimum length is asked for as well.
  if (StartsWith(bytes, "BM") && bytes.size() >= 26) return "BMP";
  if (StartsWith(bytes, "RIFF") && bytes.size() >= 12 &&
      std::string_view(reinterpret_cast<const char *>(bytes.data()) + 8, 4) == "WEBP")
    return "WebP";
  if (StartsWith(bytes, "<?xml") || StartsWith(bytes, "<svg")) return "SVG";
  // An image package with a JPEG-type block first, raw or after efivarfs's attributes.
  if ((bytes.size() > 12 && bytes[3] == 0x06 && bytes[12] == 0x18) ||
      (bytes.size() > 16 && bytes[7] == 0x06 && bytes[16] == 0x18))
    return "payload";
  return {};
}

// Returns a picture or throws; the recognised but unsupported formats each get advice of their own
// instead of the general message.
LoadedPicture DecodePicture(std::span<const uint8_t> bytes) {
  if (bytes.empty()) throw Error("the file is empty");
  const std::string_view format = SniffFormat(bytes);
  if (format == "PNG") return DecodePng(bytes);
  if (format == "GIF") return DecodeGifPicture(bytes);
  if (format == "JPEG") return DecodeJpeg(bytes);
  if (format == "BMP") return DecodeBmp(bytes);
  if (format == "WebP")
    throw Error("a WebP picture, which splashlogo does not read: convert it to PNG first "
                "(for instance: dwebp FILE.webp -o FILE.png)");
  if (format == "SVG")
    throw Error("an SVG drawing, which splashlogo does not render: render it to PNG at the "
                "size you want first (for instance: rsvg-convert -w 600 FILE.svg -o FILE.png)");
  if (format == "payload")
    throw Error("already a SplashLogoPackage payload, not a picture: use it as it is "
                "(splashlogo check / show)");
  // Looks at no more than the first 512 bytes and accepts printable ASCII, tabs and line ends. A
  // single accented letter in UTF-8 among them makes the file an unknown signature. This affects
  // the wording alone.
  const bool text = std::all_of(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 512),
                                [](uint8_t b) { return b == '\n' || b == '\r' || b == '\t' || (b >= 0x20 && b < 0x7F); });
  throw Error(std::string(text ? "a text file, not a picture"
                               : "not a picture splashlogo reads (unknown signature)") +
              ": give a PNG, GIF, JPEG or BMP file");
}

bool HasTransparency(const RgbaImage &image) {
  for (size_t i = 3; i < image.rgba.size(); i += 4)
    if (image.rgba[i] != 255) return true;
  return false;
}

// Scales each colour by its alpha, as black adds nothing. Adding 127 rounds to nearest: 200 at
// alpha 128 gives 25727 / 255 = 100. Alpha 255 leaves the value unchanged and alpha 0 gives 0.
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

// Lays destSize equal stretches over the source and weights each source index by the share it
// covers, so one destination's weights add up to about 1. From 5 to 2 the scale is 2.5: the first
// takes 0, 1 and 2 at 0.4, 0.4 and 0.2, the second 2, 3 and 4 at 0.2, 0.4 and 0.4. A shared index
// therefore appears in both.
std::vector<std::vector<Tap>> AreaTaps(uint32_t sourceSize, uint32_t destSize) {
  std::vector<std::vector<Tap>> taps(destSize);
  const double scale = double(sourceSize) / destSize;
  for (uint32_t d = 0; d < destSize; ++d) {
    const double begin = d * scale, end = (d + 1) * scale;
    for (uint32_t s = static_cast<uint32_t>(begin); s < sourceSize && s < end; ++s) {
      const double covered = std::min(end, s + 1.0) - std::max(begin, double(s));
      // Rounding in begin and end can leave an index that is touched but not covered; it is left
      // out.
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
  if (width == image.width && height == image.height) return image;
  const auto xTaps = AreaTaps(image.width, width);
  const auto yTaps = AreaTaps(image.height, height);
  // Each source row is reduced across once, into the output rows it feeds.
  std::vector<std::vector<std::pair<uint32_t, float>>> feeds(image.height);
  for (uint32_t y = 0; y < height; ++y)
    for (const Tap &tap : yTaps[y]) feeds[tap.source].push_back({y, float(tap.weight)});
  std::vector<float> sums(size_t{width} * height * 3, 0.0f);
  std::vector<float> across(size_t{width} * 3);
  for (uint32_t sy = 0; sy < image.height; ++sy) {
    const uint8_t *row = &image.rgb[size_t{sy} * image.width * 3];
    for (uint32_t x = 0; x < width; ++x) {
      float r = 0, g = 0, b = 0;
      for (const Tap &tap : xTaps[x]) {
        const uint8_t *p = row + size_t{tap.source} * 3;
        const float w = float(tap.weight);
        r += w * p[0], g += w * p[1], b += w * p[2];
      }
      across[x * 3] = r, across[x * 3 + 1] = g, across[x * 3 + 2] = b;
    }
    for (const auto &[y, weight] : feeds[sy]) {
      float *out = &sums[size_t{y} * width * 3];
      for (size_t i = 0; i < size_t{width} * 3; ++i) out[i] += weight * across[i];
    }
  }
  RgbImage out{width, height, std::vector<uint8_t>(sums.size())};
  for (size_t i = 0; i < sums.size(); ++i)
    // Sums are never negative: adding a half and truncating rounds as lround does.
    out.rgb[i] = static_cast<uint8_t>(std::min(double(sums[i]) + 0.5, 255.0));
  return out;
}

}  // namespace splash::logo
