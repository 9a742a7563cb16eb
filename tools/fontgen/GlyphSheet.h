// Glyph sheets and prompt previews of the rendered strips, as PNG files, for
// looking at the artwork.
#pragma once

#include "tools/fontgen/FontLayout.h"
#include "tools/fontgen/GlyphRenderer.h"

#include <filesystem>
#include <string_view>

namespace splash::fontgen {

// Writes font<N>-sheet.png (all cells enlarged, with the cell grid, the
// advance limit and the vertical metrics as guides) and font<N>-prompt.png /
// font<N>-prompt-zoom.png (text drawn as the driver draws it: opaque cells,
// pen advancing by the advance widths). Throws std::runtime_error on failure.
void WriteGlyphSheets(const std::filesystem::path &directory, int fontIndex,
                      const FontLayout &font, const StripRaster &strip, std::u8string_view text);

} // namespace splash::fontgen
