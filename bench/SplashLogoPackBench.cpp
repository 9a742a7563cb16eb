// splashlogo pack on large pictures: the whole search (fit to 1920 x 1080,
// every colour count with and without dithering, each at its widest size
// within the budget), for a smooth wallpaper-like picture, for noise (the
// worst case for LZW), and for a real 1920 x 1080 photograph from Debian's
// desktop-base, decoded and packed as `splashlogo pack` does it (at most a
// second in an optimised build).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/splashlogo/Packer.h"
#include "tools/splashlogo/Preview.h"

namespace {

using namespace splash::logo;

RgbaImage Smooth(uint32_t side) {
  RgbaImage image{side, side, std::vector<uint8_t>(size_t{side} * side * 4, 255)};
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      uint8_t *p = &image.rgba[(size_t{y} * side + x) * 4];
      p[0] = static_cast<uint8_t>(127 + 60 * std::sin(x / 97.0) + 60 * std::sin(y / 53.0 + x / 211.0));
      p[1] = static_cast<uint8_t>(x * 255ull / side);
      p[2] = static_cast<uint8_t>(y * 255ull / side);
    }
  return image;
}

RgbaImage Noise(uint32_t side) {
  RgbaImage image{side, side, std::vector<uint8_t>(size_t{side} * side * 4, 255)};
  uint32_t state = 12345;
  for (size_t i = 0; i < image.rgba.size(); ++i)
    if (i % 4 != 3) state = state * 1103515245 + 12345, image.rgba[i] = static_cast<uint8_t>(state >> 16);
  return image;
}

void BM_PackSmooth(benchmark::State &state) {
  const RgbaImage picture = Smooth(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(PackPicture(picture).content.size());
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_PackSmooth)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PackNoise(benchmark::State &state) {
  const RgbaImage picture = Noise(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(PackPicture(picture).content.size());
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_PackNoise)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr const char *kPhoto =
    "/usr/share/plasma/look-and-feel/org.debian.desktop/contents/previews/fullscreenpreview.jpg";

void BM_PackPhoto1080p(benchmark::State &state) {
  std::ifstream in(kPhoto, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) {
    state.SkipWithError("desktop-base is not installed (scripts/deps.sh)");
    return;
  }
  for (auto _ : state) {
    const LoadedPicture picture = DecodePicture(bytes);
    benchmark::DoNotOptimize(PackForMachine(picture.image, {}).content.size());
  }
}
BENCHMARK(BM_PackPhoto1080p)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
