// Decoding both font strips with the driver's string-copy LZW decoder, with
// the earlier value-by-value decoder (tests/oracle, the "before" figure) and
// with giflib decoding the same code stream wrapped as a GIF.
// BM_Decode/<decoder>/<strip>: each alone. BM_SideBySide/<strip>: the three
// alternately in one run, checked to agree, with ns per pixel for each and
// each decoder's time over giflib's (the goal for the driver's: at most 0.1).
#include "codec/LzwDecoder.h"
#include "resources/Resources.h"
#include "tests/oracle/LzwOracle.h"
#include "gifio/GifMemory.h"
#include "tools/gif/GifWriter.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <chrono>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Strip {
  int width;
  int height;
  Bytes stream;  // minimum code size byte through the block terminator
  Bytes gif;     // the same stream as a GIF89a file
};

const Strip &FontStrip(int font) {
  static const std::vector<Strip> strips = [] {
    std::vector<Strip> all;
    for (int f = 0; f < FONT_COUNT; ++f) {
      const UINT8 *raw = mFontStrips[f];
      Strip s;
      s.width = raw[0] | (raw[1] << 8);
      s.height = raw[2] | (raw[3] << 8);
      size_t end = 5;
      while (raw[end] != 0) end += 1 + raw[end];
      s.stream.assign(raw + 4, raw + end + 1);
      s.gif = splash::gif::WrapCodeStream(s.stream, static_cast<uint16_t>(s.width),
                                          static_cast<uint16_t>(s.height), 8);
      all.push_back(std::move(s));
    }
    return all;
  }();
  return strips.at(static_cast<size_t>(font));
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

bool EarlierDecode(const Strip &strip, uint8_t *pixels) {
  return lzw_oracle::DecodeLzwRaster(strip.stream.data(), strip.width, strip.height, pixels) ==
         EFI_SUCCESS;
}

using Decoder = bool (*)(const Strip &, uint8_t *);
constexpr Decoder kDecoders[] = {OursDecode, EarlierDecode, GiflibDecode};
constexpr size_t kOrder[] = {2, 1, 0};
constexpr const char *kDecoderNames[] = {"ours", "earlier", "giflib"};

double PixelCount(const Strip &strip) { return static_cast<double>(strip.width) * strip.height; }

// Args: decoder index, strip.
void BM_Decode(benchmark::State &state) {
  const Decoder decode = kDecoders[state.range(0)];
  const Strip &strip = FontStrip(static_cast<int>(state.range(1)));
  Bytes pixels(static_cast<size_t>(strip.width) * strip.height);
  for (auto _ : state) {
    if (!decode(strip, pixels.data())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(kDecoderNames[state.range(0)]);
  state.counters["pixels"] =
      benchmark::Counter(PixelCount(strip), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Decode)->ArgsProduct({{0, 1, 2}, {0, 1}});

// The three decoders alternately, so the ratios are measured under the same
// conditions; also checks that they agree pixel for pixel.
void BM_SideBySide(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  const Strip &strip = FontStrip(static_cast<int>(state.range(0)));
  const size_t size = static_cast<size_t>(strip.width) * strip.height;
  std::vector<Bytes> outputs(std::size(kDecoders), Bytes(size));
  Clock::duration times[std::size(kDecoders)] = {};
  for (auto _ : state) {
    for (size_t d : kOrder) {
      const auto start = Clock::now();
      const bool ok = kDecoders[d](strip, outputs[d].data());
      benchmark::DoNotOptimize(outputs[d].data());
      times[d] += Clock::now() - start;
      if (!ok) state.SkipWithError("decode failed");
    }
    if (outputs[0] != outputs[1] || outputs[0] != outputs[2]) {
      state.SkipWithError("decoders disagree");
    }
  }
  const double perRun = PixelCount(strip) * static_cast<double>(state.iterations());
  double ns[std::size(kDecoders)];
  for (size_t d = 0; d < std::size(kDecoders); ++d) {
    ns[d] = std::chrono::duration<double, std::nano>(times[d]).count() / perRun;
    state.counters[std::string(kDecoderNames[d]) + "_ns_px"] = ns[d];
  }
  state.counters["ours_over_giflib"] = ns[0] / ns[2];
  state.counters["earlier_over_giflib"] = ns[1] / ns[2];
  state.counters["earlier_over_ours"] = ns[1] / ns[0];
}
BENCHMARK(BM_SideBySide)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
