#include "tools/install/Efivarfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/cli/CommandLine.h"

namespace splash::install {
namespace {

using cli::Error;

std::string Reason() { return std::strerror(errno); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// efivarfs marks most variables immutable; the flag has to come off before a
// write or an unlink. Folders that keep no such flags (tmpfs in tests) say so
// with ENOTTY or EOPNOTSUPP, which counts as "not immutable".
bool ClearImmutable(const std::string &path) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  int flags = 0;
  if (ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  if ((flags & FS_IMMUTABLE_FL) == 0) return false;
  flags &= ~FS_IMMUTABLE_FL;
  if (ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0)
    throw Error("cannot clear the immutable flag of " + path + ": " + Reason());
  return true;
}

void SetImmutable(const std::string &path) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  int flags = 0;
  if (fd.get() < 0 || ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return;
  flags |= FS_IMMUTABLE_FL;
  ioctl(fd.get(), FS_IOC_SETFLAGS, &flags);
}

// The kernel's efivarfs replaces a variable on each write and knows no
// truncation; a plain folder needs O_TRUNC for shorter content.
bool IsEfivarfs(const std::string &folder) {
  struct statfs info {};
  return statfs(folder.c_str(), &info) == 0 && static_cast<uint32_t>(info.f_type) == 0xde5e81e4u;
}

bool Exists(const std::string &path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string VariableFile(std::string_view name, std::string_view guid) {
  return std::string(name) + "-" + std::string(guid);
}

EfivarfsStore::EfivarfsStore(std::string folder) : folder_(std::move(folder)) {
  struct stat info {};
  if (stat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw Error(folder_ + " is not a folder of UEFI variables (is efivarfs mounted? "
                "mount -t efivarfs efivarfs /sys/firmware/efi/efivars)");
}

std::optional<Variable> EfivarfsStore::Read(const std::string &file) {
  const std::string path = Path(file);
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw Error("cannot read " + path + ": " + Reason());
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // efivarfs answers EIO for a file whose variable is gone.
    if (n < 0) throw Error("cannot read " + path + ": " + Reason());
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > 16u * 1024 * 1024) throw Error(path + ": larger than any UEFI variable");
  }
  if (bytes.empty()) return std::nullopt;
  if (bytes.size() < 4) throw Error(path + ": " + std::to_string(bytes.size()) +
                                    " bytes, shorter than the 4 attribute bytes");
  Variable variable;
  std::memcpy(&variable.attributes, bytes.data(), 4);
  variable.data.assign(bytes.begin() + 4, bytes.end());
  return variable;
}

void EfivarfsStore::Write(const std::string &file, const Variable &variable) {
  const std::string path = Path(file);
  const bool existed = Exists(path);
  const bool wasImmutable = existed && ClearImmutable(path);
  std::vector<uint8_t> bytes(4 + variable.data.size());
  std::memcpy(bytes.data(), &variable.attributes, 4);
  std::copy(variable.data.begin(), variable.data.end(), bytes.begin() + 4);
  std::string failure;
  {
    // efivarfs takes a variable in one write(); a short write is a refusal.
    const int truncate = IsEfivarfs(folder_) ? 0 : O_TRUNC;
    Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | truncate | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
      failure = "cannot open " + path + " for writing: " + Reason();
    } else {
      ssize_t n;
      do n = write(fd.get(), bytes.data(), bytes.size());
      while (n < 0 && errno == EINTR);
      if (n != static_cast<ssize_t>(bytes.size()))
        failure = "the firmware refused " + file + " (" + (n < 0 ? Reason() : "short write") + ")";
    }
  }
  if (!failure.empty()) {
    // A refused new variable leaves an empty file behind, immutable.
    if (!existed) {
      try {
        ClearImmutable(path);
      } catch (const Error &) {
      }
      unlink(path.c_str());
    }
    else if (wasImmutable) SetImmutable(path);
    throw Error(failure);
  }
  if (wasImmutable) SetImmutable(path);
  const std::optional<Variable> back = Read(file);
  if (!back || *back != variable)
    throw Error(file + " reads back " + (back ? "different content" : "as absent") +
                " after the write");
}

void EfivarfsStore::Delete(const std::string &file) {
  const std::string path = Path(file);
  if (!Exists(path)) return;
  const bool wasImmutable = ClearImmutable(path);
  if (unlink(path.c_str()) != 0) {
    const std::string reason = Reason();
    if (wasImmutable) SetImmutable(path);
    throw Error("cannot delete " + path + ": " + reason);
  }
}

std::vector<std::string> EfivarfsStore::List() {
  std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(folder_.c_str()), closedir);
  if (!dir) throw Error("cannot list " + folder_ + ": " + Reason());
  std::vector<std::string> names;
  while (dirent *entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void Restore(VariableStore &store, const std::string &file, const std::optional<Variable> &before) {
  if (before) store.Write(file, *before);
  else store.Delete(file);
}

}  // namespace splash::install
