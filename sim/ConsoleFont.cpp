/*
 * Turns characters into fixed-size coverage cells through FreeType. The shared font loads its face
 * once in the constructor; if any step fails, mLoaded stays false and Glyph returns the blank
 * cell. Otherwise Glyph renders a character on first request and serves it from the cache
 * afterwards.
 */
#include "sim/ConsoleFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace splash::sim {

namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
// DejaVu Sans Mono advances 0.6 em: 13 pixels per em keeps the advance
// within the 8-pixel cell.
constexpr FT_UInt kPixelsPerEm = 13;

}  // namespace

struct ConsoleFont::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int baseline = 14;  // row of the baseline within the cell
  std::mutex mutex;
  std::unordered_map<char16_t, Cell> cache;
  Cell blank{};

  ~Impl() {
    // The face goes first, because FT_Done_FreeType also destroys the faces that belong to the
    // library.
    if (face != nullptr) {
      FT_Done_Face(face);
    }
    if (library != nullptr) {
      FT_Done_FreeType(library);
    }
  }

  Cell Render(char16_t ch) const {
    Cell cell{};
    if (face == nullptr || ch == u' ') {
      return cell;
    }
    const FT_UInt index = FT_Get_Char_Index(face, ch);
    // Index 0 is the font's missing-glyph box, which is left out in favour of a blank cell.
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      return cell;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int left = slot->bitmap_left;
    // bitmap_top counts upwards from the baseline, rows downwards: with baseline 14 and bitmap_top
    // 10, the glyph starts in row 4. Parts outside the cell are clipped.
    const int top = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const int y = top + static_cast<int>(row);
      if (y < 0 || y >= static_cast<int>(kCellHeight)) {
        continue;
      }
      const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const int x = left + static_cast<int>(column);
        if (x < 0 || x >= static_cast<int>(kCellWidth)) {
          continue;
        }
        uint8_t& target = cell[static_cast<size_t>(y) * kCellWidth + static_cast<size_t>(x)];
        target = std::max(target, static_cast<uint8_t>(source[column]));
      }
    }
    return cell;
  }
};

ConsoleFont::ConsoleFont() : mImpl(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&mImpl->library) != 0) {
    mImpl->library = nullptr;
    return;
  }
  if (FT_New_Face(mImpl->library, kFontPath, 0, &mImpl->face) != 0) {
    mImpl->face = nullptr;
    return;
  }
  if (FT_Set_Pixel_Sizes(mImpl->face, 0, kPixelsPerEm) != 0) {
    return;
  }
  // Centre the font's ascent + descent in the 19-pixel cell.
  const int ascent = static_cast<int>(mImpl->face->size->metrics.ascender >> 6);
  const int descent = static_cast<int>(-(mImpl->face->size->metrics.descender >> 6));
  // An ascent of 13 and a descent of 4 leave 2 spare rows: (19 - 17) / 2 + 13 puts the baseline at
  // row 14.
  mImpl->baseline = (static_cast<int>(kCellHeight) - (ascent + descent)) / 2 + ascent;
  mLoaded = true;
}

ConsoleFont::~ConsoleFont() = default;

ConsoleFont& ConsoleFont::Shared() {
  static ConsoleFont font;
  return font;
}

const ConsoleFont::Cell& ConsoleFont::Glyph(char16_t ch) {
  if (!mLoaded) {
    return mImpl->blank;
  }
  // The lock covers rendering too, since the face has a single glyph slot that each load
  // overwrites. The returned reference stays valid because entries are not erased and a rehash
  // does not move them.
  std::lock_guard lock(mImpl->mutex);
  auto found = mImpl->cache.find(ch);
  if (found == mImpl->cache.end()) {
    found = mImpl->cache.emplace(ch, mImpl->Render(ch)).first;
  }
  return found->second;
}

}  // namespace splash::sim
