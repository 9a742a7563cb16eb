#include "gifio/GifMemory.h"

#include <algorithm>
#include <cstring>

namespace splash::gif {
namespace {

// Never past the end of the buffer, whatever giflib asks for.
int ReadFromMemory(GifFileType *gif, GifByteType *out, int length) {
  auto *reader = static_cast<GifMemoryReader *>(gif->UserData);
  const size_t count =
      std::min(static_cast<size_t>(std::max(length, 0)), reader->bytes.size() - reader->offset);
  std::memcpy(out, reader->bytes.data() + reader->offset, count);
  reader->offset += count;
  return static_cast<int>(count);
}

}  // namespace

GifHandle OpenGifInMemory(GifMemoryReader &reader, int *error) {
  return GifHandle(DGifOpen(&reader, ReadFromMemory, error));
}

std::string GifErrorText(int code) {
  const char *text = GifErrorString(code);
  return text ? text : "unreadable GIF";
}

}  // namespace splash::gif
