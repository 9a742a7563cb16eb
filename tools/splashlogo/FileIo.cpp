/*
 * Reads a whole file under a size cap and replaces a file in one step. Both writers fill a
 * TemporaryFile beside the target, then call CloseOrThrow and RenameTo in that order, so the data
 * is synced before the target's name leads to it. If anything throws before the rename, the
 * destructor removes the temporary and the old target stays.
 */
#include "tools/splashlogo/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tools/splashlogo/Picture.h"

namespace splash::logo {
namespace {

std::string Reason() { return std::strerror(errno); }

class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string &target) {
    std::string pattern = target + ".tmp-XXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) throw Error("cannot create a file next to " + target + ": " + Reason());
    // mkstemp has replaced the X's in pattern with the name it chose.
    path_ = pattern;
    // mkstemp makes it 0600; give it the mode an ordinary new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    // A mask of 022 gives 0666 & ~022 = 0644.
    fchmod(fd_, 0666 & ~mask);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    if (!kept_) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;

  int fd() const { return fd_; }
  const std::string &path() const { return path_; }
  void CloseOrThrow(const std::string &target) {
    const int fd = fd_;
    // Given up first, so the destructor cannot close the descriptor a second time.
    fd_ = -1;
    // EINVAL means the descriptor does not support syncing, which is no write failure.
    if (fsync(fd) != 0 && errno != EINVAL) {
      close(fd);
      throw Error("cannot write " + target + ": " + Reason());
    }
    if (close(fd) != 0) throw Error("cannot write " + target + ": " + Reason());
  }
  void RenameTo(const std::string &target) {
    if (rename(path_.c_str(), target.c_str()) != 0)
      throw Error("cannot write " + target + ": " + Reason());
    kept_ = true;
  }

 private:
  int fd_ = -1;
  std::string path_;
  bool kept_ = false;
};

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string &path, size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("cannot read " + path + ": " + Reason());
  std::vector<uint8_t> bytes;
  char chunk[65536];
  // The last read usually comes up short and fails but still has bytes: 70000 bytes arrive as
  // 65536, then 4464.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    if (bytes.size() + static_cast<size_t>(in.gcount()) > maxBytes)
      throw Error(path + " is larger than " + std::to_string(maxBytes) + " bytes, too large for a logo");
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  }
  if (in.bad()) throw Error("cannot read " + path + ": " + Reason());
  return bytes;
}

void WriteFileAtomically(const std::string &path, std::span<const uint8_t> bytes) {
  TemporaryFile file(path);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(file.fd(), bytes.data() + done, bytes.size() - done);
    // An interrupted call is repeated; a write that takes fewer bytes than asked goes on from
    // done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Error("cannot write " + path + ": " + Reason());
    done += static_cast<size_t>(n);
  }
  file.CloseOrThrow(path);
  file.RenameTo(path);
}

void WriteFileAtomically(const std::string &path,
                         const std::function<bool(const std::string &temporary)> &write) {
  TemporaryFile file(path);
  if (!write(file.path())) throw Error("cannot write " + path);
  file.CloseOrThrow(path);
  file.RenameTo(path);
}

}  // namespace splash::logo
