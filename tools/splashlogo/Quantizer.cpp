#include "tools/splashlogo/Quantizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_map>

namespace splash::logo {
namespace {

uint32_t Pack(const uint8_t *p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

// Nearest palette entry by squared RGB distance. The palette is searched in
// order of green so that the search can stop once green alone is too far.
class NearestColour {
 public:
  // The palette is held by reference but its greens are copied, so it must outlive this object,
  // and a change to its colours calls for a new one.
  explicit NearestColour(const std::vector<gif::Rgb> &palette) : palette_(palette) {
    order_.resize(palette.size());
    std::iota(order_.begin(), order_.end(), 0);
    std::sort(order_.begin(), order_.end(),
              [&](int a, int b) { return palette[a].g < palette[b].g; });
    for (int i : order_) greens_.push_back(palette[i].g);
  }

  // Walks outwards from g, one step up and one down in turn, so that a close match soon tightens
  // the limit for both sides. With g = 100 and two entries that match in red and blue, greens 90
  // and 104, the upper one scores 4 * 16 = 64; the lower would score at least 4 * 100 = 400 and is
  // not measured. On a tie the entry met first wins.
  int Find(int r, int g, int b) const {
    const size_t n = order_.size();
    const size_t start = std::lower_bound(greens_.begin(), greens_.end(), g) - greens_.begin();
    int best = 0;
    long bestDistance = 1l << 40;
    auto consider = [&](size_t k) {
      const gif::Rgb &c = palette_[order_[k]];
      const long dr = c.r - r, dg = c.g - g, db = c.b - b;
      const long distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
      if (distance < bestDistance) bestDistance = distance, best = order_[k];
    };
    // Greens are sorted: once green alone is too far, so is everything beyond.
    auto nearEnough = [&](size_t k) {
      const long dg = greens_[k] - g;
      return 4 * dg * dg < bestDistance;
    };
    for (size_t up = start, down = start; up < n || down > 0;) {
      if (up < n) {
        if (nearEnough(up)) consider(up++);
        else up = n;
      }
      if (down > 0) {
        if (nearEnough(down - 1)) consider(--down);
        else down = 0;
      }
    }
    return best;
  }

 private:
  const std::vector<gif::Rgb> &palette_;
  std::vector<int> order_;
  std::vector<int> greens_;
};

}  // namespace

Quantizer::Quantizer(const RgbImage &image) : image_(image) {
  std::unordered_map<uint32_t, size_t> cells;
  // One bit for each 24-bit colour (2 MiB), because the coarse cells below would count similar
  // colours as one.
  std::vector<bool> seen(1u << 24);
  const size_t pixels = size_t{image.width} * image.height;
  for (size_t p = 0; p < pixels; ++p) {
    const uint8_t *px = &image.rgb[p * 3];
    const uint32_t colour = Pack(px);
    if (!seen[colour]) seen[colour] = true, ++distinct_;
    // Six bits a channel: (255, 128, 3) falls in cell (63, 32, 0), key 63 << 12 | 32 << 6 | 0 =
    // 260096. The sums keep all eight bits, so cell means do not lose what the key drops.
    const uint32_t key = uint32_t(px[0] >> 2) << 12 | uint32_t(px[1] >> 2) << 6 | uint32_t(px[2] >> 2);
    auto [it, added] = cells.try_emplace(key, buckets_.size());
    if (added) {
      Bucket bucket;
      for (int c = 0; c < 3; ++c) bucket.key[c] = px[c] >> 2;
      buckets_.push_back(bucket);
    }
    Bucket &bucket = buckets_[it->second];
    ++bucket.count;
    for (int c = 0; c < 3; ++c) bucket.sum[c] += px[c];
  }
  // Deterministic order whatever the hash map did.
  std::sort(buckets_.begin(), buckets_.end(), [](const Bucket &a, const Bucket &b) {
    return std::lexicographical_compare(a.key, a.key + 3, b.key, b.key + 3);
  });
}

// Call only with at most 256 distinct colours, as both callers check; beyond that the 8-bit index
// would wrap. The map's order makes the palette ascend by red, green, blue.
IndexedPicture Quantizer::Exact() const {
  std::map<uint32_t, uint8_t> index;
  const size_t pixels = size_t{image_.width} * image_.height;
  for (size_t p = 0; p < pixels; ++p) index.emplace(Pack(&image_.rgb[p * 3]), 0);
  IndexedPicture out{image_.width, image_.height, {}, {}, true};
  for (auto &[colour, i] : index) {
    i = static_cast<uint8_t>(out.palette.size());
    out.palette.push_back({uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
  }
  out.pixels.resize(pixels);
  for (size_t p = 0; p < pixels; ++p) out.pixels[p] = index.at(Pack(&image_.rgb[p * 3]));
  return out;
}

std::vector<gif::Rgb> Quantizer::MedianCut(size_t colours) const {
  struct Box {
    std::vector<const Bucket *> cells;
    uint64_t count = 0;
    int channel = 0;  // widest
    int range = 0;
  };
  auto measure = [](Box &box) {
    box.count = 0;
    int lo[3] = {63, 63, 63}, hi[3] = {0, 0, 0};
    for (const Bucket *cell : box.cells) {
      box.count += cell->count;
      for (int c = 0; c < 3; ++c) lo[c] = std::min<int>(lo[c], cell->key[c]), hi[c] = std::max<int>(hi[c], cell->key[c]);
    }
    // Weighted as the eye is: green matters most, blue least.
    const int weighted[3] = {(hi[0] - lo[0]) * 3, (hi[1] - lo[1]) * 4, (hi[2] - lo[2]) * 2};
    box.channel = int(std::max_element(weighted, weighted + 3) - weighted);
    box.range = weighted[box.channel];
  };

  std::vector<Box> boxes(1);
  for (const Bucket &bucket : buckets_) boxes[0].cells.push_back(&bucket);
  measure(boxes[0]);
  while (boxes.size() < colours) {
    // Split the box whose spread, weighted by its pixels, is largest.
    size_t pick = boxes.size();
    double pickScore = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      // A single cell cannot be divided. When no box has two, pick keeps its initial value and the
      // palette ends up smaller than asked for.
      if (boxes[i].cells.size() < 2) continue;
      // The root damps sheer size: range 40 with 100 pixels scores 400, range 10 with 900 pixels
      // only 300.
      const double score = boxes[i].range * std::sqrt(double(boxes[i].count));
      if (pick == boxes.size() || score > pickScore) pick = i, pickScore = score;
    }
    if (pick == boxes.size()) break;
    Box &box = boxes[pick];
    const int c = box.channel;
    std::sort(box.cells.begin(), box.cells.end(),
              [c](const Bucket *a, const Bucket *b) { return a->key[c] < b->key[c]; });
    uint64_t half = 0;
    size_t cut = 0;
    while (cut < box.cells.size() - 1 && half + box.cells[cut]->count <= box.count / 2)
      half += box.cells[cut++]->count;
    // Both halves need a cell. With counts 5, 1, 1, 1 the first cell already exceeds half of 8, so
    // cut stays 0 and is raised to 1.
    cut = std::clamp<size_t>(cut, 1, box.cells.size() - 1);
    Box upper;
    upper.cells.assign(box.cells.begin() + cut, box.cells.end());
    box.cells.resize(cut);
    measure(box);
    measure(upper);
    // Comes last because growing the vector may move the boxes and leave the reference box
    // dangling.
    boxes.push_back(std::move(upper));
  }

  std::vector<gif::Rgb> palette;
  for (const Box &box : boxes) {
    uint64_t sum[3] = {0, 0, 0};
    for (const Bucket *cell : box.cells)
      for (int c = 0; c < 3; ++c) sum[c] += cell->sum[c];
    auto mean = [&](int c) { return static_cast<uint8_t>((sum[c] + box.count / 2) / box.count); };
    palette.push_back({mean(0), mean(1), mean(2)});
  }
  std::sort(palette.begin(), palette.end(), [](const gif::Rgb &a, const gif::Rgb &b) {
    return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
  });
  palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
  return palette;
}

// May shorten the palette, since two entries can round to the same colour.
void Quantizer::Refine(std::vector<gif::Rgb> &palette) const {
  // k-means over the histogram cells: each entry moves to the mean of the
  // pixels nearest to it, which median cut's box means are not.
  for (int round = 0; round < 3; ++round) {
    // Rebuilt each round, as the entries moved and the sorted greens are stale.
    const NearestColour nearest(palette);
    std::vector<std::array<uint64_t, 4>> sums(palette.size(), {0, 0, 0, 0});
    for (const Bucket &bucket : buckets_) {
      const int mean[3] = {int(bucket.sum[0] / bucket.count), int(bucket.sum[1] / bucket.count),
                           int(bucket.sum[2] / bucket.count)};
      // A whole cell goes to one entry, chosen by the cell's mean, so a round costs one search per
      // cell rather than per pixel.
      auto &sum = sums[nearest.Find(mean[0], mean[1], mean[2])];
      for (int c = 0; c < 3; ++c) sum[c] += bucket.sum[c];
      sum[3] += bucket.count;
    }
    bool moved = false;
    for (size_t i = 0; i < palette.size(); ++i) {
      if (sums[i][3] == 0) continue;  // an entry nobody uses keeps its place
      auto mean = [&](int c) { return static_cast<uint8_t>((sums[i][c] + sums[i][3] / 2) / sums[i][3]); };
      const gif::Rgb next{mean(0), mean(1), mean(2)};
      moved |= !(next == palette[i]);
      palette[i] = next;
    }
    if (!moved) break;
  }
  std::sort(palette.begin(), palette.end(), [](const gif::Rgb &a, const gif::Rgb &b) {
    return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
  });
  palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
}

std::vector<gif::Rgb> Quantizer::Palette(size_t maxColours) const {
  maxColours = std::clamp<size_t>(maxColours, 1, 256);
  if (distinct_ <= maxColours) return Exact().palette;
  std::vector<gif::Rgb> palette = MedianCut(maxColours);
  Refine(palette);
  return palette;
}

IndexedPicture Quantizer::Quantize(size_t maxColours, bool dither) const {
  maxColours = std::clamp<size_t>(maxColours, 1, 256);
  // With few enough colours there is no error to spread, so dither has no effect.
  if (distinct_ <= maxColours) return Exact();
  return Remap(image_, Palette(maxColours), dither);
}

IndexedPicture Remap(const RgbImage &image, const std::vector<gif::Rgb> &palette, bool dither) {
  IndexedPicture out{image.width, image.height, {}, palette, false};
  const NearestColour nearest(out.palette);
  const size_t width = image.width, height = image.height;
  out.pixels.resize(width * height);
  if (!dither) {
    // Neighbouring pixels often repeat: remember the last answer.
    uint32_t last = UINT32_MAX;
    uint8_t lastIndex = 0;
    bool exact = true;
    for (size_t p = 0; p < width * height; ++p) {
      const uint8_t *px = &image.rgb[p * 3];
      const uint32_t colour = Pack(px);
      if (colour != last) {
        last = colour;
        lastIndex = static_cast<uint8_t>(nearest.Find(px[0], px[1], px[2]));
        const gif::Rgb &got = out.palette[lastIndex];
        exact &= got.r == px[0] && got.g == px[1] && got.b == px[2];
      }
      out.pixels[p] = lastIndex;
    }
    out.exact = exact;
    return out;
  }
  // Floyd-Steinberg, serpentine so that the error does not drift to one side.
  // The wanted colours repeat a great deal even so: a small cache of answers.
  constexpr int kCacheBits = 16;
  std::vector<uint32_t> cachedColour(size_t{1} << kCacheBits, UINT32_MAX);
  std::vector<uint8_t> cachedIndex(size_t{1} << kCacheBits);
  std::vector<std::array<float, 3>> current(width + 2), next(width + 2);
  for (size_t y = 0; y < height; ++y) {
    std::fill(next.begin(), next.end(), std::array<float, 3>{0, 0, 0});
    const bool leftToRight = y % 2 == 0;
    for (size_t i = 0; i < width; ++i) {
      const size_t x = leftToRight ? i : width - 1 - i;
      const long dir = leftToRight ? 1 : -1;
      const uint8_t *px = &image.rgb[(y * width + x) * 3];
      int want[3];
      // Rounds half up as lround does; anything below 0 clamps to 0 either way.
      for (int c = 0; c < 3; ++c)
        want[c] = std::clamp(static_cast<int>(double(px[c] + current[x + 1][c]) + 0.5), 0, 255);
      const uint32_t colour = uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | uint32_t(want[2]);
      const size_t slot = (colour * 2654435761u) >> (32 - kCacheBits);
      if (cachedColour[slot] != colour) {
        cachedColour[slot] = colour;
        cachedIndex[slot] = static_cast<uint8_t>(nearest.Find(want[0], want[1], want[2]));
      }
      const int index = cachedIndex[slot];
      out.pixels[y * width + x] = static_cast<uint8_t>(index);
      const gif::Rgb &got = out.palette[index];
      const int got3[3] = {got.r, got.g, got.b};
      for (int c = 0; c < 3; ++c) {
        const float error = float(want[c] - got3[c]);
        current[x + 1 + dir][c] += error * 7 / 16;
        next[x + 1 - dir][c] += error * 3 / 16;
        next[x + 1][c] += error * 5 / 16;
        next[x + 1 + dir][c] += error * 1 / 16;
      }
    }
    std::swap(current, next);
  }
  return out;
}

}  // namespace splash::logo
