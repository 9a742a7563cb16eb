// Drawing and erasing the prompt with both fonts, straight into a frame
// buffer as the driver does once its font is set up.
// BM_DrawPrompt / BM_ErasePrompt: time a string (and pixels covered a second).
// BM_CountStores: the same calls into a counting frame buffer, whose pages are
// closed to every access: each access faults, is counted by kind and address,
// and then runs alone (the page opened for one instruction by the trap flag).
// Counters: store instructions per covered pixel, times a covered pixel was
// stored (mean, and the most-stored one), reads of the frame buffer, changes
// to byte 3.
#include "core/SplashDxe.h"
#include "codec/LzwDecoder.h"
#include "resources/Resources.h"

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr char16_t kPrompt[] = u"To interrupt normal startup, press Enter";

// A screen of the size that picks the font, with its frame buffer, and the
// driver's font state set up for it as InitPromptFont leaves it.
struct Screen {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL gop{};
  std::vector<UINT8> raster;
  uint8_t *frameBuffer = nullptr;
  size_t frameBufferSize = 0;
  UINTN x = 0, y = 0;

  Screen(int font, uint8_t *buffer, size_t size) : frameBuffer(buffer), frameBufferSize(size) {
    info.HorizontalResolution = font == 0 ? 1920 : 2560;
    info.VerticalResolution = font == 0 ? 1080 : 1440;
    info.PixelsPerScanLine = info.HorizontalResolution;
    info.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
    mode.Info = &info;
    mode.SizeOfInfo = sizeof info;
    mode.FrameBufferBase = reinterpret_cast<UINTN>(buffer);
    mode.FrameBufferSize = size;
    gop.Mode = &mode;
    const UINT8 *strip = mFontStrips[font];
    const INT32 width = strip[0] | strip[1] << 8;
    const INT32 height = strip[2] | strip[3] << 8;
    raster.resize(static_cast<size_t>(width) * height);
    DecodeLzwRaster(strip + 4, width, height, raster.data());
    Use(font);
    x = (info.HorizontalResolution - MeasureText(kPrompt)) / 2;
    y = info.VerticalResolution * 35 / 100 + ((info.VerticalResolution / 19) / 2) * 19;
  }

  void Use(int font) {
    mFontIndex = font;
    mGop = &gop;
    mCellWidth = mFontStrips[font][0] | mFontStrips[font][1] << 8;
    mCellHeight = mFontMetrics[font][0];
    mGlyphWidths = mFontMetrics[font] + 1;
    mGlyphPixels = raster.data();
  }

  static size_t SizeFor(int font) { return size_t{font == 0 ? 1920u * 1080u : 2560u * 1440u} * 4; }
};

// Pixels whose colour bytes a draw of the prompt covers (the cells' union).
size_t CoveredPixels(int font) {
  const size_t cellWidth = mFontStrips[font][0] | mFontStrips[font][1] << 8;
  return (MeasureText(kPrompt) - mGlyphWidths[GlyphForChar(u'r')] + cellWidth) *
         mFontMetrics[font][0];
}

void BM_DrawPrompt(benchmark::State &state) {
  const int font = static_cast<int>(state.range(0));
  std::vector<uint8_t> buffer(Screen::SizeFor(font));
  Screen screen(font, buffer.data(), buffer.size());
  for (auto _ : state) {
    DrawText(screen.x, screen.y, kPrompt);
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(CoveredPixels(font)),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DrawPrompt)->Arg(0)->Arg(1);

void BM_ErasePrompt(benchmark::State &state) {
  const int font = static_cast<int>(state.range(0));
  std::vector<uint8_t> buffer(Screen::SizeFor(font));
  Screen screen(font, buffer.data(), buffer.size());
  for (auto _ : state) {
    ErasePrompt(screen.x, screen.y);
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(CoveredPixels(font)),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ErasePrompt)->Arg(0)->Arg(1);

// ---- the counting frame buffer ------------------------------------------------

struct Counting {
  uint8_t *base = nullptr;
  size_t size = 0;
  std::vector<uint32_t> storesAt;  // store instructions by the byte they start at
  size_t reads = 0;
  uint8_t *openPage = nullptr;
};
Counting gCounting;
const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

void OnAccess(int, siginfo_t *info, void *context) {
  auto *uc = static_cast<ucontext_t *>(context);
  uint8_t *address = static_cast<uint8_t *>(info->si_addr);
  if (address < gCounting.base || address >= gCounting.base + gCounting.size) {
    signal(SIGSEGV, SIG_DFL);  // not ours: fault again, for real
    return;
  }
  if (uc->uc_mcontext.gregs[REG_ERR] & 2) {
    gCounting.storesAt[static_cast<size_t>(address - gCounting.base)]++;
  } else {
    gCounting.reads++;
  }
  gCounting.openPage = gCounting.base + (address - gCounting.base) / kPage * kPage;
  mprotect(gCounting.openPage, kPage, PROT_READ | PROT_WRITE);
  uc->uc_mcontext.gregs[REG_EFL] |= 0x100;  // trap after this one instruction
}

void OnStep(int, siginfo_t *, void *context) {
  auto *uc = static_cast<ucontext_t *>(context);
  mprotect(gCounting.openPage, kPage, PROT_NONE);
  uc->uc_mcontext.gregs[REG_EFL] &= ~0x100;
}

struct StoreCount {
  size_t stores = 0;
  size_t pixelStores = 0;  // stores that begin at a pixel's byte 0
  size_t covered = 0;
  uint32_t mostStored = 0;
  size_t reads = 0;
  size_t byte3Changes = 0;
};

template <typename Draw>
StoreCount CountStores(Screen &screen, Draw draw) {
  const size_t size = screen.frameBufferSize;
  gCounting.base = screen.frameBuffer;
  gCounting.size = size;
  gCounting.storesAt.assign(size, 0);
  gCounting.reads = 0;
  for (size_t i = 3; i < size; i += 4) screen.frameBuffer[i] = 0x5A;
  struct sigaction access{}, step{}, oldAccess{}, oldStep{};
  access.sa_sigaction = OnAccess;
  access.sa_flags = SA_SIGINFO;
  step.sa_sigaction = OnStep;
  step.sa_flags = SA_SIGINFO;
  sigaction(SIGSEGV, &access, &oldAccess);
  sigaction(SIGTRAP, &step, &oldStep);
  mprotect(screen.frameBuffer, size, PROT_NONE);
  draw();
  mprotect(screen.frameBuffer, size, PROT_READ | PROT_WRITE);
  sigaction(SIGSEGV, &oldAccess, nullptr);
  sigaction(SIGTRAP, &oldStep, nullptr);

  StoreCount count;
  count.reads = gCounting.reads;
  for (size_t pixel = 0; pixel < size / 4; ++pixel) {
    uint32_t stores = 0;
    for (size_t b = 0; b < 4; ++b) stores += gCounting.storesAt[pixel * 4 + b];
    count.stores += stores;
    count.pixelStores += gCounting.storesAt[pixel * 4];
    count.covered += stores > 0;
    // How often the pixel's first colour byte was stored: times the pixel was.
    count.mostStored = std::max(count.mostStored, gCounting.storesAt[pixel * 4]);
    count.byte3Changes += screen.frameBuffer[pixel * 4 + 3] != 0x5A;
  }
  return count;
}

uint8_t *MapFrameBuffer(size_t size) {
  void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

void Report(benchmark::State &state, const char *what, const StoreCount &count) {
  const std::string prefix(what);
  state.counters[prefix + "_stores_per_pixel"] =
      count.covered ? static_cast<double>(count.stores) / static_cast<double>(count.covered) : 0;
  state.counters[prefix + "_pixels"] = static_cast<double>(count.covered);
  // Times a covered pixel was stored, on average: 1 when none is stored twice.
  state.counters[prefix + "_times_stored"] =
      count.covered ? static_cast<double>(count.pixelStores) / static_cast<double>(count.covered)
                    : 0;
  state.counters[prefix + "_most_stored"] = count.mostStored;
  state.counters[prefix + "_fb_reads"] = static_cast<double>(count.reads);
  state.counters[prefix + "_byte3_changes"] = static_cast<double>(count.byte3Changes);
}

void BM_CountStores(benchmark::State &state) {
  const int font = static_cast<int>(state.range(0));
  const size_t size = Screen::SizeFor(font);
  uint8_t *buffer = MapFrameBuffer(size);
  if (buffer == nullptr) {
    state.SkipWithError("no memory for the frame buffer");
    return;
  }
  Screen screen(font, buffer, size);
  StoreCount drawn, erased;
  for (auto _ : state) {
    drawn = CountStores(screen, [&] { DrawText(screen.x, screen.y, kPrompt); });
    erased = CountStores(screen, [&] { ErasePrompt(screen.x, screen.y); });
  }
  Report(state, "draw", drawn);
  Report(state, "erase", erased);
  munmap(buffer, size);
}
BENCHMARK(BM_CountStores)->Arg(0)->Arg(1)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
