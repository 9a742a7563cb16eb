// Decoding the large font strip (strip 1, 34 x 2520) with the driver's LZW
// decoder beside giflib decoding the same code stream wrapped as a GIF.
// Counters: pixels per second for each alone; ns per pixel for both and
// giflib's time over ours from one run that alternates them.
#include "prompt/LzwDecoder.h"
#include "resources/Resources.h"
#include "tools/gif/GifMemory.h"
#include "tools/gif/GifWriter.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Strip {
  int width;
  int height;
  Bytes stream;  // minimum code size byte through the block terminator
  Bytes gif;     // the same stream as a GIF89a file
};

Bytes WrapAsGif(const Bytes &stream, int width, int height) {
  return splash::gif::WrapCodeStream(stream, static_cast<uint16_t>(width),
                                     static_cast<uint16_t>(height), 8);
}


const Strip &LargeStrip() {
  static const Strip strip = [] {
    const UINT8 *raw = mFontStrips[1];
    Strip s;
    s.width = raw[0] | (raw[1] << 8);
    s.height = raw[2] | (raw[3] << 8);
    size_t end = 5;
    while (raw[end] != 0) end += 1 + raw[end];
    s.stream.assign(raw + 4, raw + end + 1);
    s.gif = WrapAsGif(s.stream, s.width, s.height);
    return s;
  }();
  return strip;
}

// giflib's line-by-line decode into a caller-owned raster, the closest match
// to what DecodeLzwRaster does.
bool GiflibDecode(const Strip &strip, uint8_t *pixels) {
  splash::gif::GifMemoryReader reader{strip.gif};
  int error = 0;
  splash::gif::GifHandle gif = splash::gif::OpenGifInMemory(reader, &error);
  if (gif == nullptr) return false;
  GifRecordType type;
  bool ok = DGifGetRecordType(gif.get(), &type) == GIF_OK && type == IMAGE_DESC_RECORD_TYPE &&
            DGifGetImageDesc(gif.get()) == GIF_OK;
  for (int y = 0; ok && y < strip.height; ++y) {
    ok = DGifGetLine(gif.get(), pixels + static_cast<size_t>(y) * strip.width, strip.width) ==
         GIF_OK;
  }
  return ok;
}

bool OursDecode(const Strip &strip, uint8_t *pixels) {
  return DecodeLzwRaster(strip.stream.data(), strip.width, strip.height, pixels) == EFI_SUCCESS;
}

double PixelCount(const Strip &strip) { return static_cast<double>(strip.width) * strip.height; }

void SetPixelRate(benchmark::State &state, const Strip &strip) {
  state.counters["pixels"] =
      benchmark::Counter(PixelCount(strip), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeLzwRaster(benchmark::State &state) {
  const Strip &strip = LargeStrip();
  Bytes pixels(static_cast<size_t>(strip.width) * strip.height);
  for (auto _ : state) {
    if (!OursDecode(strip, pixels.data())) state.SkipWithError("DecodeLzwRaster failed");
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, strip);
}
BENCHMARK(BM_DecodeLzwRaster);

void BM_GiflibDecode(benchmark::State &state) {
  const Strip &strip = LargeStrip();
  Bytes pixels(static_cast<size_t>(strip.width) * strip.height);
  for (auto _ : state) {
    if (!GiflibDecode(strip, pixels.data())) state.SkipWithError("giflib failed");
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, strip);
}
BENCHMARK(BM_GiflibDecode);

// Both decoders alternately in one run, so the ratio is measured under the
// same conditions; also checks that they agree.
void BM_OursVersusGiflib(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  const Strip &strip = LargeStrip();
  Bytes ours(static_cast<size_t>(strip.width) * strip.height);
  Bytes theirs(ours.size());
  Clock::duration oursTime{}, giflibTime{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool ok = OursDecode(strip, ours.data());
    benchmark::DoNotOptimize(ours.data());
    auto t1 = Clock::now();
    ok = GiflibDecode(strip, theirs.data()) && ok;
    benchmark::DoNotOptimize(theirs.data());
    auto t2 = Clock::now();
    oursTime += t1 - t0;
    giflibTime += t2 - t1;
    if (!ok || ours != theirs) state.SkipWithError("decoders disagree");
  }
  const double perRun = PixelCount(strip) * static_cast<double>(state.iterations());
  const double oursNs = std::chrono::duration<double, std::nano>(oursTime).count() / perRun;
  const double giflibNs = std::chrono::duration<double, std::nano>(giflibTime).count() / perRun;
  state.counters["ours_ns_per_pixel"] = oursNs;
  state.counters["giflib_ns_per_pixel"] = giflibNs;
  state.counters["giflib_over_ours"] = giflibNs / oursNs;
}
BENCHMARK(BM_OursVersusGiflib);

}  // namespace

BENCHMARK_MAIN();
