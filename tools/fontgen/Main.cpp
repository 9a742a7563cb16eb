// splash-fontgen: renders the two prompt font strips from DejaVu Sans and
// writes the driver's font data files, or glyph sheets for looking at them.
#include "tools/fontgen/FontLayout.h"
#include "tools/fontgen/GlyphRenderer.h"
#include "tools/fontgen/GlyphSheet.h"
#include "tools/fontgen/StripWriter.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    "usage: splash-fontgen [--font FILE.ttf] [--resources DIR] [--sheet DIR]\n"
    "  --resources DIR  write DIR/FontStrips.cpp and DIR/FontTables.cpp\n"
    "  --sheet DIR      write glyph sheets and prompt previews (PNG) into DIR\n"
    "  --font FILE      the font (default: Debian's DejaVuSans.ttf)\n";

// Uses only characters found in kGlyphChars, so none of it falls back to the space glyph.
constexpr std::u8string_view kPrompt = u8"To interrupt normal startup, press Enter";

int Usage() {
  // fputs needs a terminating null, which data() provides only because kUsage views a whole string
  // literal.
  std::fputs(kUsage.data(), stderr);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  std::filesystem::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::optional<std::filesystem::path> resources;
  std::optional<std::filesystem::path> sheets;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Every option takes a value, so an unknown word or an option in last place ends the run
    // before any work is done.
    if (i + 1 >= argc || (arg != "--font" && arg != "--resources" && arg != "--sheet")) {
      return Usage();
    }
    // Only the chosen branch below runs its emplace(), so resources and sheets stay empty unless
    // their option was given; a repeated option replaces the earlier value.
    const char *value = argv[++i];
    (arg == "--font" ? font : arg == "--resources" ? resources.emplace() : sheets.emplace()) = value;
  }
  if (!resources && !sheets) {
    return Usage();
  }
  try {
    const splash::fontgen::GlyphRenderer renderer(font);
    std::vector<std::vector<uint8_t>> strips;
    for (size_t f = 0; f < splash::fontgen::kFonts.size(); ++f) {
      const auto &layout = splash::fontgen::kFonts[f];
      const splash::fontgen::StripRaster raster = renderer.RenderStrip(layout);
      // Sheets are written before the fit check, so a strip that fails it still leaves its
      // pictures to look at.
      if (sheets) {
        splash::fontgen::WriteGlyphSheets(*sheets, static_cast<int>(f), layout, raster, kPrompt);
      }
      splash::fontgen::CheckGlyphFit(layout, raster);
      strips.push_back(splash::fontgen::EncodeStrip(raster));
    }
    // Reached only after both fonts have passed, so a failure in either leaves the resource files
    // untouched.
    if (resources) {
      splash::fontgen::WriteFontResources(*resources, strips);
    }
  } catch (const std::exception &error) {
    std::fprintf(stderr, "splash-fontgen: %s\n", error.what());
    return 1;
  }
  return 0;
}
