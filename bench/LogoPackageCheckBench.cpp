// The driver's check of a custom logo package, the work it adds to a boot
// with a custom logo: the built-in package as a custom one (five images,
// 1.57 million pixels) and the largest single frame the check takes
// (4096 x 4096, one colour). Counter: pixels checked per second.
#include "core/LogoPackageCheck.h"
#include "resources/Resources.h"
#include "tools/gif/GifWriter.h"
#include "tools/gif/HiiImagePackage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Run(benchmark::State &state, const Bytes &content, double pixels) {
  if (CheckLogoPackage(content.data(), content.size(), nullptr) != LogoCheckOk) {
    std::fprintf(stderr, "the benchmark's package is refused\n");
    std::abort();
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckLogoPackage(content.data(), content.size(), nullptr));
  }
  state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CheckBuiltInAsCustom(benchmark::State &state) {
  static const Bytes content(mBuiltInLogoPackage + 4, mBuiltInLogoPackage + BUILT_IN_LOGO_PACKAGE_SIZE);
  Run(state, content, 546 * 182 + 640 * 213 + 768 * 256 + 1024 * 341 + 1536 * 512);
}
BENCHMARK(BM_CheckBuiltInAsCustom)->Unit(benchmark::kMillisecond);

void BM_CheckLargestFrame(benchmark::State &state) {
  static const Bytes content = [] {
    const Bytes pixels(4096 * 4096, 0);
    const splash::gif::Rgb palette[] = {{0, 0, 0}, {255, 255, 255}};
    const std::vector<Bytes> payloads = {splash::gif::WriteGif89a({4096, 4096, pixels, palette})};
    return splash::gif::BuildImagePackage(payloads);
  }();
  Run(state, content, 4096.0 * 4096.0);
}
BENCHMARK(BM_CheckLargestFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
