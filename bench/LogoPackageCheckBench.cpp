// The driver's check of a custom logo package, the work it adds to a boot
// with a custom logo, against the work it guards: the platform module's
// decode of image 1 (the one the driver shows). Packages: the built-in one as
// a custom one (five images, 1.57 million pixels); the largest accepted ones,
// the pixel bombs (four 4096 x 2048 one-colour screens, the whole pixel
// budget in about 21 KB, and one 4096 x 2048 screen around a 1 x 1 frame);
// and 20 KB of noise, one code per pixel, the most codes a package of that
// size holds. Each package is also checked value by value, as the check did
// before its walk went code by code (tests/oracle). Counter: pixels checked
// (screens) per second.
#include "core/LogoPackageCheck.h"
#include "edk2/SplashPlatformDxe/SplashPlatform.h"
#include "resources/Resources.h"
#include "tools/gif/GifWriter.h"
#include "tools/gif/HiiImagePackage.h"
#include "tools/gif/LzwEncoder.h"
#include "tests/oracle/LogoPackageCheckOracle.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The platform's pool: plain host memory, which the decoder's helpers clear
// themselves as on firmware.
EFI_STATUS EFIAPI HostAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  *Buffer = std::malloc(Size == 0 ? 1 : Size);
  return *Buffer != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
EFI_STATUS EFIAPI HostFreePool(VOID *Buffer) {
  std::free(Buffer);
  return EFI_SUCCESS;
}
EFI_BOOT_SERVICES mHostBootServices = [] {
  EFI_BOOT_SERVICES services{};
  services.AllocatePool = HostAllocatePool;
  services.FreePool = HostFreePool;
  return services;
}();

struct Package {
  Bytes content;
  double pixels;  // logical screens of all images
};

[[noreturn]] void Die(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Image 1's payload: the first block's bytes.
std::pair<const UINT8 *, UINTN> FirstPayload(const Bytes &content) {
  const UINT8 *block = content.data() + 12;
  const UINTN size = block[1] | (block[2] << 8) | (block[3] << 16) | (UINTN{block[4]} << 24);
  return {block + 5, size};
}

template <LOGO_CHECK_FAULT (*CheckPackage)(const UINT8 *, UINTN, UINTN *)>
void Check(benchmark::State &state, const Package &package) {
  if (CheckPackage(package.content.data(), package.content.size(), nullptr) != LogoCheckOk) {
    Die("the benchmark's package is refused");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckPackage(package.content.data(), package.content.size(), nullptr));
  }
  state.counters["pixels/s"] =
      benchmark::Counter(package.pixels, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(package.content.size());
}

void DecodeImageOne(benchmark::State &state, const Package &package) {
  gBS = &mHostBootServices;
  const auto [payload, size] = FirstPayload(package.content);
  for (auto _ : state) {
    UINT16 width = 0;
    UINT16 height = 0;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *bitmap = nullptr;
    const char *reason = "";
    if (EFI_ERROR(GifDecode(payload, size, &width, &height, &bitmap, &reason))) {
      Die(reason);
    }
    benchmark::DoNotOptimize(bitmap);
    FreePool(bitmap);
  }
}

const splash::gif::Rgb kTwoColours[] = {{0, 0, 0}, {255, 255, 255}};

const Package &BuiltIn() {
  static const Package package{
      Bytes(mBuiltInLogoPackage + 4, mBuiltInLogoPackage + BUILT_IN_LOGO_PACKAGE_SIZE),
      546 * 182 + 640 * 213 + 768 * 256 + 1024 * 341 + 1536 * 512};
  return package;
}

// Four screens of the largest size the platform composes, one colour each:
// the whole pixel budget.
const Package &BudgetBomb() {
  static const Package package = [] {
    const Bytes pixels(size_t{4096} * 2048, 0);
    const Bytes gif = splash::gif::WriteGif89a({4096, 2048, pixels, kTwoColours});
    const std::vector<Bytes> payloads(4, gif);
    return Package{splash::gif::BuildImagePackage(payloads), 4.0 * 4096 * 2048};
  }();
  return package;
}

// The largest screen around one pixel.
const Package &ScreenBomb() {
  static const Package package = [] {
    Bytes gif = splash::gif::WriteGif89a({1, 1, Bytes{1}, kTwoColours});
    // Screen 4096 x 2048; the frame stays 1 x 1 at the origin.
    gif[6] = 0x00, gif[7] = 0x10, gif[8] = 0x00, gif[9] = 0x08;
    return Package{splash::gif::BuildImagePackage(std::vector<Bytes>{gif}), 4096.0 * 2048};
  }();
  return package;
}

// Noise in 256 colours: about one code per pixel, 20 KB in all.
const Package &Noise() {
  static const Package package = [] {
    std::mt19937 random(20);
    Bytes pixels(size_t{160} * 100);
    for (uint8_t &pixel : pixels) pixel = static_cast<uint8_t>(random());
    std::vector<splash::gif::Rgb> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
    const Bytes gif = splash::gif::WriteGif89a({160, 100, pixels, palette});
    return Package{splash::gif::BuildImagePackage(std::vector<Bytes>{gif}), 160.0 * 100};
  }();
  return package;
}

#define PACKAGE_BENCHMARKS(Name, Make)                                                        \
  void BM_Check##Name(benchmark::State &state) { Check<CheckLogoPackage>(state, Make()); }   \
  void BM_CheckByValues##Name(benchmark::State &state) {                                   \
    Check<check_oracle::CheckLogoPackageByValues>(state, Make());                          \
  }                                                                                        \
  void BM_DecodeImageOne##Name(benchmark::State &state) { DecodeImageOne(state, Make()); } \
  BENCHMARK(BM_Check##Name)->Unit(benchmark::kMicrosecond);                                \
  BENCHMARK(BM_CheckByValues##Name)->Unit(benchmark::kMicrosecond);                        \
  BENCHMARK(BM_DecodeImageOne##Name)->Unit(benchmark::kMicrosecond)

PACKAGE_BENCHMARKS(BuiltInAsCustom, BuiltIn);
PACKAGE_BENCHMARKS(BudgetBomb, BudgetBomb);
PACKAGE_BENCHMARKS(ScreenBomb, ScreenBomb);
PACKAGE_BENCHMARKS(Noise20K, Noise);

}  // namespace

BENCHMARK_MAIN();
