// Each DriverImage maps its own copy of the driver: the bytes go into a
// memfd, opened through /proc/self/fd/N. The memfd stays open while the copy
// is mapped, so no other live copy can carry the same path (the dynamic
// loader hands back an already loaded object of the same name or file).
// The mapping is private, so the file keeps the pristine bytes: once its copy
// is wholly unloaded, a memfd serves the next DriverImage of the same path
// instead of being written anew.
#include "sim/DriverImage.h"

#include <filesystem>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "sim/Cmos.h"

namespace splash::sim {
namespace {

std::shared_ptr<const std::vector<uint8_t>> ImageBytes(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = cache.find(path);
  if (found != cache.end()) return found->second;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("driver image: cannot open " + path);
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(file),
                                                      std::istreambuf_iterator<char>());
  if (bytes->empty()) throw std::runtime_error("driver image: " + path + " is empty");
  cache.emplace(path, bytes);
  return bytes;
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Memfds holding a path's bytes whose copies are unloaded, ready for reuse.
class SpareFiles {
 public:
  static SpareFiles& Shared() {
    static SpareFiles* spares = new SpareFiles;  // never destroyed: used until exit
    return *spares;
  }
  int Take(const std::string& path) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mFiles.find(path);
    if (found == mFiles.end() || found->second.empty()) return -1;
    const int fd = found->second.back();
    found->second.pop_back();
    return fd;
  }
  // Keeps `fd` for reuse, or closes it when enough are kept.
  void Give(const std::string& path, int fd) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<int>& files = mFiles[path];
    if (files.size() >= kMaxPerPath) {
      close(fd);
      return;
    }
    files.push_back(fd);
  }

 private:
  static constexpr size_t kMaxPerPath = 4;
  std::mutex mMutex;
  std::map<std::string, std::vector<int>> mFiles;
};

uint8_t CmosRead(void* context, uint16_t port) {
  return static_cast<Cmos*>(context)->InPort(port);
}

void CmosWrite(void* context, uint16_t port, uint8_t value) {
  static_cast<Cmos*>(context)->OutPort(port, value);
}

}  // namespace

std::string DriverImage::DefaultPath() {
  if (const char* path = std::getenv("SPLASH_DRIVER_SO"); path != nullptr && *path != 0) {
    return path;
  }
#ifdef SPLASH_INSTALLED_DRIVER_PATH
  // An installed program finds the driver beside it, wherever the package
  // put both; the build tree's path is for programs run where they were built.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed = self.parent_path() / SPLASH_INSTALLED_DRIVER_PATH;
    if (std::filesystem::is_regular_file(installed, error)) return installed.lexically_normal().string();
  }
#endif
#ifdef SPLASH_DEFAULT_DRIVER_PATH
  return SPLASH_DEFAULT_DRIVER_PATH;
#else
  return "";
#endif
}

std::string DriverImage::PlatformModulePath() {
#ifdef SPLASH_DEFAULT_PLATFORM_PATH
  return SPLASH_DEFAULT_PLATFORM_PATH;
#else
  return "";
#endif
}

DriverImage::DriverImage(const std::string& path, const char* entryName)
    : path_(path), entryName_(entryName) {
  fd_ = SpareFiles::Shared().Take(path);
  bool reused = fd_ >= 0;
  if (!reused) WriteFile();
  // A copy unmapped by an earlier dlclose may linger under this name; move
  // to another descriptor number until the name is free.
  for (void* stale; (stale = dlopen(FdPath(fd_).c_str(), RTLD_NOW | RTLD_NOLOAD)) != nullptr;) {
    dlclose(stale);
    if (reused) {
      // A spare file still loaded after all: a new file instead.
      close(fd_);
      reused = false;
      WriteFile();
      continue;
    }
    int other = fcntl(fd_, F_DUPFD_CLOEXEC, fd_ + 1);
    close(fd_);
    fd_ = other;
    if (fd_ < 0) throw std::runtime_error("driver image: no free descriptor");
  }
  Open();
}

void DriverImage::WriteFile() {
  auto bytes = ImageBytes(path_);
  fd_ = memfd_create("SplashDxe", MFD_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
  size_t written = 0;
  while (written < bytes->size()) {
    ssize_t n = write(fd_, bytes->data() + written, bytes->size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string reason = std::strerror(errno);
      close(fd_);
      throw std::runtime_error("driver image: writing the memfd failed: " + reason);
    }
    written += static_cast<size_t>(n);
  }
}

void DriverImage::Open() {
  const std::string& path = path_;
  handle_ = dlopen(FdPath(fd_).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    close(fd_);
    throw std::runtime_error("driver image: dlopen of " + path + " failed: " +
                             (reason ? reason : "unknown error"));
  }
  entry_ = reinterpret_cast<EntryPoint>(dlsym(handle_, entryName_));
  portIo_ = static_cast<SPLASH_HOST_PORT_IO*>(dlsym(handle_, "gSplashHostPortIo"));
  if (entry_ == nullptr || portIo_ == nullptr) {
    dlclose(handle_);
    close(fd_);
    throw std::runtime_error("driver image: " + path + " lacks " + entryName_ +
                             " or gSplashHostPortIo");
  }
  if (portIo_->Read8 != nullptr || portIo_->Write8 != nullptr) {
    dlclose(handle_);
    close(fd_);
    throw std::runtime_error("driver image: the loader returned a used copy of " + path);
  }
}

DriverImage::~DriverImage() {
  if (handle_ != nullptr) dlclose(handle_);
  if (fd_ < 0) return;
  // Reused only when the loader has let go of the copy altogether: a file
  // still loaded would hand its used copy to the next dlopen.
  if (void* still = dlopen(FdPath(fd_).c_str(), RTLD_NOW | RTLD_NOLOAD); still != nullptr) {
    dlclose(still);
    close(fd_);
    return;
  }
  SpareFiles::Shared().Give(path_, fd_);
}

void DriverImage::ConnectPorts(Cmos* cmos) {
  portIo_->Context = cmos;
  portIo_->Read8 = cmos != nullptr ? CmosRead : nullptr;
  portIo_->Write8 = cmos != nullptr ? CmosWrite : nullptr;
}

EFI_STATUS DriverImage::CallEntryPoint(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
  return entry_(imageHandle, systemTable);
}

void* DriverImage::Symbol(const char* name) const { return dlsym(handle_, name); }

bool DriverImage::Contains(const void* address) const {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr(address, &info) == 0 || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0) return false;
  // dli_fbase is the mapping's start; l_addr the load bias, equal for a
  // shared object linked at 0.
  return map != nullptr && reinterpret_cast<uintptr_t>(info.dli_fbase) == map->l_addr;
}

std::string DriverImage::Describe(const void* address) const {
  char text[64];
  link_map* map = nullptr;
  if (Contains(address) && dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0) {
    std::snprintf(text, sizeof text, "SplashDxe+0x%zx",
                  static_cast<size_t>(reinterpret_cast<uintptr_t>(address) - map->l_addr));
  } else {
    std::snprintf(text, sizeof text, "%p", address);
  }
  return text;
}

}  // namespace splash::sim
