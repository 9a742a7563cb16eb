// PNG previews of the logo images.
#pragma once

#include <filesystem>
#include <span>

#include "tools/gif/GifWriter.h"

namespace splash::logogen {

// Writes an indexed raster as an RGB PNG. Throws std::runtime_error on failure.
void WritePng(const std::filesystem::path &path, const gif::IndexedImage &image);

}  // namespace splash::logogen
