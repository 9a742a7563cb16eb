// The image loader: maps a fresh, private copy of the driver's host shared
// object for each boot, so that module variables start from their initial
// values as on a real machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/HostPortIo.h"
#include "uefi/Uefi.h"

namespace splash::sim {

class Cmos;

class DriverImage {
 public:
  using EntryPoint = EFI_STATUS(EFIAPI*)(EFI_HANDLE, EFI_SYSTEM_TABLE*);

  // The driver the simulator boots: $SPLASH_DRIVER_SO, else the build's own.
  static std::string DefaultPath();
  // The host build of SplashPlatformDxe's launch side (entry
  // SplashPlatformEntry), for the boots that go through EDK II's
  // platform-logo protocol; empty when the build has none.
  static std::string PlatformModulePath();

  // Maps a fresh copy of the shared object at `path`. Its bytes are read
  // once per process and path. Throws std::runtime_error with the reason
  // when the file cannot be read or mapped or lacks the driver's exports.
  explicit DriverImage(const std::string& path = DefaultPath(),
                       const char* entryName = "_ModuleEntryPoint");
  ~DriverImage();
  DriverImage(const DriverImage&) = delete;
  DriverImage& operator=(const DriverImage&) = delete;

  // Routes the driver's port I/O to `cmos` (nullptr: an empty bus).
  void ConnectPorts(Cmos* cmos);
  EFI_STATUS CallEntryPoint(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);

  // Looks up an exported symbol of this copy (nullptr when absent).
  void* Symbol(const char* name) const;
  // Whether `address` lies in this copy, and a "symbol+offset" name for it.
  bool Contains(const void* address) const;
  std::string Describe(const void* address) const;

 private:
  // Writes the bytes of path_ into a new memfd, fd_.
  void WriteFile();
  // Maps fd_ and finds the driver's exports.
  void Open();

  std::string path_;
  const char* entryName_;
  int fd_ = -1;
  void* handle_ = nullptr;
  EntryPoint entry_ = nullptr;
  SPLASH_HOST_PORT_IO* portIo_ = nullptr;
};

}  // namespace splash::sim
