// Validation of a "SplashLogoPackage" payload as the driver and the platform
// read it: file form, package header, image block walk, every GIF decoded
// under limits, image 1 against common screens, and the driver's marker test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace splash::logo {

// Work per payload stays bounded whatever the headers claim.
struct CheckLimits {
  uint32_t maxSide = 16384;
  uint64_t maxImagePixels = 16ull * 1024 * 1024;
  uint64_t maxTotalPixels = 64ull * 1024 * 1024;
};

enum class FormChoice { Detect, Raw, Efivarfs };
enum class Severity { Info, Warning, Error };

struct Finding {
  Severity severity;
  std::string text;
};

struct ImageSummary {
  uint32_t id = 0;
  size_t blockOffset = 0;  // from the start of the package
  uint8_t blockType = 0;
  size_t payloadSize = 0;
  uint32_t width = 0, height = 0;  // 0 when not decoded
};

struct Screen {
  uint32_t width, height;
};
inline constexpr Screen kCommonScreens[] = {{800, 600}, {1024, 768}, {1920, 1080}};

// Where the driver puts image 1 of a custom package on a screen, and whether
// all of it is visible there.
struct Placement {
  uint64_t x = 0, y = 0;
  bool whole = false;
};
Placement PlaceLogo(uint32_t imageWidth, uint32_t imageHeight, Screen screen);

struct CheckReport {
  bool efivarfs = false;
  uint32_t attributes = 0;          // efivarfs form only
  std::span<const uint8_t> content;  // the variable's data within the checked bytes
  long markerOffset = -1;            // where the driver finds the marker, or -1
  std::vector<ImageSummary> images;
  std::vector<Finding> findings;     // in the order they were made

  bool Ok() const;
  size_t Count(Severity severity) const;
  const ImageSummary *Image(uint32_t id) const;
};

// Never throws for bad input: every fault becomes an Error finding.
CheckReport CheckPayload(std::span<const uint8_t> file, FormChoice form = FormChoice::Detect,
                         const CheckLimits &limits = {});

// The report as lines for people to read.
std::string FormatReport(const CheckReport &report);

}  // namespace splash::logo
