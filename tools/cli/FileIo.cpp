#include "tools/cli/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/cli/CommandLine.h"

namespace splash::cli {
namespace {

std::string Reason() { return std::strerror(errno); }

class TemporaryFile {
 public:
  // Beside the target, so that the rename is atomic; in the temporary folder
  // when the target is standard output.
  explicit TemporaryFile(const std::string &target) {
    std::string pattern =
        IsStandardStream(target)
            ? (std::filesystem::temp_directory_path() / "splash-out-XXXXXX").string()
            : target + ".tmp-XXXXXX";
    // mkstemp replaces the X's in place, so the pattern must be writable and holds the real name
    // only afterwards.
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0)
      throw Error("cannot create a file next to " + DisplayName(target, true) + ": " + Reason());
    path_ = pattern;
    // mkstemp makes it 0600; give it the mode an ordinary new file gets.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old value is put back at once. A mask of 022
    // gives mode 0644.
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    // Covers every exit without a rename, including output that was copied to standard output.
    if (!kept_) unlink(path_.c_str());
  }
  // A copy would close the same descriptor and unlink the same path a second time.
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;

  int fd() const { return fd_; }
  const std::string &path() const { return path_; }
  void CloseOrThrow(const std::string &target) {
    const int fd = fd_;
    // Given up before anything can throw, so that the destructor does not close the descriptor
    // again.
    fd_ = -1;
    // The data is synced before the rename gives it the target's name. EINVAL means the file does
    // not support syncing, which is no write failure.
    if (fsync(fd) != 0 && errno != EINVAL) {
      close(fd);
      throw Error("cannot write " + target + ": " + Reason());
    }
    if (close(fd) != 0) throw Error("cannot write " + target + ": " + Reason());
  }
  void RenameTo(const std::string &target) {
    if (rename(path_.c_str(), target.c_str()) != 0)
      throw Error("cannot write " + target + ": " + Reason());
    // Set only after success; from here on the old path must not be unlinked.
    kept_ = true;
  }

 private:
  int fd_ = -1;
  std::string path_;
  bool kept_ = false;
};

void WriteAll(int fd, std::span<const uint8_t> bytes, const std::string &name) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying it could loop forever. A short write is no error:
    // the loop goes on from the new offset.
    if (n <= 0) throw Error("cannot write " + name + ": " + Reason());
    done += static_cast<size_t>(n);
  }
}

std::vector<uint8_t> ReadAll(int fd, const std::string &name, size_t maxBytes) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error("cannot read " + name + ": " + Reason());
    if (n == 0) return bytes;
    // Checked before appending, and while reading, because a pipe has no size to ask for
    // beforehand. Exactly maxBytes is still accepted.
    if (bytes.size() + static_cast<size_t>(n) > maxBytes)
      throw Error(name + " is larger than " + std::to_string(maxBytes) +
                  " bytes, too large for a logo");
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

}  // namespace

bool IsStandardStream(const std::string &path) { return path == "-"; }

std::string DisplayName(const std::string &path, bool output) {
  if (IsStandardStream(path)) return output ? "standard output" : "standard input";
  return path;
}

std::vector<uint8_t> ReadWholeFile(const std::string &path, size_t maxBytes) {
  if (IsStandardStream(path)) return ReadAll(STDIN_FILENO, DisplayName(path), maxBytes);
  std::error_code error;
  // Opening a folder for reading can succeed and fail only at the first read, so it is refused
  // here with a clearer message.
  if (std::filesystem::is_directory(path, error))
    throw Error(path + " is a folder, not a file");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error("cannot read " + path + ": " + Reason());
  struct Closer {
    int fd;
    // Closes the descriptor when ReadAll throws as well as when it returns.
    ~Closer() { close(fd); }
  } closer{fd};
  return ReadAll(fd, path, maxBytes);
}

void WriteFileAtomically(const std::string &path, std::span<const uint8_t> bytes) {
  if (IsStandardStream(path)) {
    // Text still buffered in stdout must go out first, as the raw write below bypasses that
    // buffer.
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, bytes, DisplayName(path, true));
    return;
  }
  TemporaryFile file(path);
  WriteAll(file.fd(), bytes, path);
  file.CloseOrThrow(path);
  file.RenameTo(path);
}

void WriteFileAtomically(const std::string &path,
                         const std::function<bool(const std::string &temporary)> &write) {
  TemporaryFile file(path);
  // The writer opens the path itself while fd_ stays open on the file for the later sync.
  if (!write(file.path())) throw Error("cannot write " + DisplayName(path, true));
  if (IsStandardStream(path)) {
    // The size cap is for input; the tool's own output is read back without one.
    const std::vector<uint8_t> bytes = ReadWholeFile(file.path(), SIZE_MAX);
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, bytes, DisplayName(path, true));
    return;
  }
  file.CloseOrThrow(path);
  file.RenameTo(path);
}

void CheckOutputPath(const std::string &path, const std::string &option) {
  if (path.empty()) throw UsageError(option + ": empty file name");
  if (IsStandardStream(path)) {
    // Binary data garbles a terminal (and can reprogram it).
    if (isatty(STDOUT_FILENO))
      throw UsageError(option + " -: standard output is a terminal, and this writes binary data; "
                       "redirect it (> FILE) or give a file name");
    return;
  }
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code error;
  if (!parent.empty() && !std::filesystem::is_directory(parent, error))
    throw UsageError(option + ": folder " + parent.string() + " does not exist; create it first");
  if (std::filesystem::is_directory(path, error))
    throw UsageError(option + ": " + path + " is a folder; give a file name");
}

}  // namespace splash::cli
