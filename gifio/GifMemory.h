// giflib over a byte buffer: the reader, the handle's owner and error text,
// for the simulator's decoder, the custom-logo tool and the tests.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace splash::gif {

struct GifCloser {
  void operator()(GifFileType *gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Position in the buffer giflib reads; must outlive the handle.
struct GifMemoryReader {
  std::span<const uint8_t> bytes;
  size_t offset = 0;
};

// Opens a GIF in memory; null with *error set when giflib refuses its header.
GifHandle OpenGifInMemory(GifMemoryReader &reader, int *error);

// giflib's text for an error code, or a plain fallback.
std::string GifErrorText(int code);

}  // namespace splash::gif
