// The EFI system partition: where it is mounted, which disk and GPT entry it
// is, and the device paths and load options that name files on it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace splash::install {

struct Partition {
  std::string disk;                // /dev/vda (empty when given by hand)
  uint32_t number = 0;             // 1-based GPT entry
  uint64_t start = 0, size = 0;    // in logical blocks
  std::array<uint8_t, 16> guid{};  // unique partition GUID, as stored in the GPT
  bool systemPartition = false;    // type C12A7328-F81F-11D2-BA4B-00A0C93EC93B
};

struct Esp {
  std::string mount;
  Partition partition;
  bool givenByHand = false;  // --esp-partition: no disk to read
};

// The mounted vfat file systems that are GPT partitions of the ESP type
// (from /proc/self/mountinfo, /sys/dev/block and the disk's GPT).
std::vector<Esp> FindEsps();
// The partition under a mounted vfat folder; throws Error when it is none.
Esp EspAt(const std::string &folder);
// "NUMBER:GUID:START:SIZE" (blocks), for a folder that only stands in for
// an ESP.
Partition ParsePartition(const std::string &text);

// HD(...)/File(path)/End, the short form efibootmgr writes. `file` uses
// backslashes: \EFI\SPLASH\SplashDxe.efi.
std::vector<uint8_t> FileDevicePath(const Esp &esp, const std::string &file);
// An EFI_LOAD_OPTION with no optional data.
std::vector<uint8_t> LoadOption(uint32_t attributes, const std::vector<uint8_t> &devicePath,
                                const std::string &description);
struct LoadOptionView {
  bool valid = false;
  uint32_t attributes = 0;
  std::string description, path;  // path as text, e.g. HD(1,GPT,...)/\EFI\...
};
LoadOptionView DescribeLoadOption(const std::vector<uint8_t> &option);

// The first line of a file such as a sysfs attribute; "" when it cannot be read.
std::string FirstLine(const std::string &path);

}  // namespace splash::install
