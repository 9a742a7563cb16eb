// Font strips and the driver's C++ data files made from them.
#pragma once

#include "tools/fontgen/FontLayout.h"
#include "tools/fontgen/GlyphRenderer.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace splash::fontgen {

// Throws std::runtime_error naming the first glyph whose ink leaves the
// columns or rows that the driver's opaque drawing and the metrics demand.
void CheckGlyphFit(const FontLayout &font, const StripRaster &strip);

// UINT16 width, UINT16 height (little-endian), the LZW code stream with
// minimum code size 8, the trailer 0x3B.
std::vector<uint8_t> EncodeStrip(const StripRaster &strip);

// Writes FontStrips.cpp and FontTables.cpp into the resources directory.
void WriteFontResources(const std::filesystem::path &directory,
                        std::span<const std::vector<uint8_t>> strips);

} // namespace splash::fontgen
