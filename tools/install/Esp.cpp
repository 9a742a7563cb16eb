#include "tools/install/Esp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

extern "C" {
#include <efivar/efiboot.h>
#include <efivar/efivar.h>
}

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/cli/CommandLine.h"

namespace splash::install {

std::string FirstLine(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

namespace {

using cli::Error;

constexpr uint8_t kEspType[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                  0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
constexpr uint32_t kMsdosMagic = 0x4d44;

uint64_t Le(const uint8_t *p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; i--) value = value << 8 | p[i];
  return value;
}

bool ReadAt(int fd, uint64_t offset, std::vector<uint8_t> &out) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The GPT entry `number` of `disk`; a partition without a valid GPT entry is
// returned with only disk and number set.
Partition ReadGptEntry(const std::string &disk, const std::string &sysDisk, uint32_t number) {
  Partition partition;
  partition.disk = disk;
  partition.number = number;
  uint64_t block = std::strtoull(FirstLine(sysDisk + "/queue/logical_block_size").c_str(), nullptr, 10);
  if (block < 512 || block > 65536) block = 512;
  const int fd = open(disk.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return partition;
  std::vector<uint8_t> header(92);
  if (ReadAt(fd, block, header) && std::memcmp(header.data(), "EFI PART", 8) == 0) {
    const uint64_t entries = Le(&header[72], 8);
    const uint32_t count = static_cast<uint32_t>(Le(&header[80], 4));
    const uint32_t entrySize = static_cast<uint32_t>(Le(&header[84], 4));
    std::vector<uint8_t> entry(128);
    if (number >= 1 && number <= count && entrySize >= 128 && entrySize <= 4096 &&
        ReadAt(fd, entries * block + uint64_t{number - 1} * entrySize, entry)) {
      partition.systemPartition = std::memcmp(entry.data(), kEspType, 16) == 0;
      std::memcpy(partition.guid.data(), &entry[16], 16);
      partition.start = Le(&entry[32], 8);
      partition.size = Le(&entry[40], 8) - partition.start + 1;
    }
  }
  close(fd);
  return partition;
}

// The partition behind a block device number, through sysfs.
std::optional<Partition> PartitionOf(unsigned major, unsigned minor) {
  const std::string sys = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  const std::string number = FirstLine(sys + "/partition");
  if (number.empty()) return std::nullopt;
  char resolved[PATH_MAX];
  if (realpath(sys.c_str(), resolved) == nullptr) return std::nullopt;
  std::string path = resolved;
  const std::string sysDisk = path.substr(0, path.rfind('/'));
  const std::string disk = "/dev/" + sysDisk.substr(sysDisk.rfind('/') + 1);
  return ReadGptEntry(disk, sysDisk, static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 10)));
}

std::string Unescape(const std::string &field) {  // mountinfo writes " " as \040
  std::string out;
  for (size_t i = 0; i < field.size(); i++) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      out += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<uint8_t> ParseGuid(const std::string &text) {
  efi_guid_t guid;
  if (text.size() != 36 || efi_str_to_guid(text.c_str(), &guid) < 0)
    throw cli::UsageError("--esp-partition: \"" + text + "\" is not a GUID");
  std::vector<uint8_t> bytes(16);
  std::memcpy(bytes.data(), &guid, 16);
  return bytes;
}

struct Mount {
  std::string device, root, mount, type;
};

std::vector<Mount> Mounts() {
  std::vector<Mount> mounts;
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, word;
    Mount mount;
    fields >> id >> parent >> mount.device >> mount.root >> mount.mount;
    while (fields >> word && word != "-") {
    }
    fields >> mount.type;
    mount.root = Unescape(mount.root);
    mount.mount = Unescape(mount.mount);
    mounts.push_back(mount);
  }
  return mounts;
}

}  // namespace

std::vector<Esp> FindEsps() {
  std::vector<Esp> found;
  for (const Mount &mount : Mounts()) {
    // A bind mount of a folder inside the partition is not its root.
    if (mount.type != "vfat" || mount.root != "/") continue;
    unsigned major = 0, minor = 0;
    if (std::sscanf(mount.device.c_str(), "%u:%u", &major, &minor) != 2) continue;
    const std::optional<Partition> partition = PartitionOf(major, minor);
    if (partition && partition->systemPartition) found.push_back({mount.mount, *partition, false});
  }
  return found;
}

Esp EspAt(const std::string &folder) {
  struct statfs fs {};
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) throw Error(folder + " is not a folder");
  if (statfs(folder.c_str(), &fs) != 0 || static_cast<uint32_t>(fs.f_type) != kMsdosMagic)
    throw Error(folder + " is not on a FAT file system, so no EFI system partition; for a folder "
                "standing in for one, give --esp-partition NUMBER:GUID:START:SIZE");
  // The firmware's path starts at the partition's root: a folder below it,
  // or a bind mount of one, would put the files elsewhere than the path says.
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) == nullptr) throw Error(folder + ": " + std::strerror(errno));
  bool root = false;
  for (const Mount &mount : Mounts()) root = root || (mount.mount == resolved && mount.root == "/");
  if (!root)
    throw Error(folder + " is not where the partition's root is mounted; give the mount point "
                "(for example /boot/efi)");
  const std::optional<Partition> partition = PartitionOf(major(info.st_dev), minor(info.st_dev));
  if (!partition || partition->start == 0)
    throw Error(folder + " is not on a GPT partition the firmware can name");
  return {folder, *partition, false};
}

Partition ParsePartition(const std::string &text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, ':')) parts.push_back(part);
  if (parts.size() != 4)
    throw cli::UsageError("--esp-partition: expected NUMBER:GUID:START:SIZE, got " + text);
  Partition partition;
  partition.number = static_cast<uint32_t>(cli::ParseNumber(parts[0], "--esp-partition", 128));
  const std::vector<uint8_t> guid = ParseGuid(parts[1]);
  std::copy(guid.begin(), guid.end(), partition.guid.begin());
  partition.start = cli::ParseNumber(parts[2], "--esp-partition", UINT64_MAX / 2);
  partition.size = cli::ParseNumber(parts[3], "--esp-partition", UINT64_MAX / 2);
  if (partition.number == 0 || partition.size == 0)
    throw cli::UsageError("--esp-partition: partition numbers and sizes start at 1");
  partition.systemPartition = true;
  return partition;
}

std::vector<uint8_t> FileDevicePath(const Esp &esp, const std::string &file) {
  std::vector<uint8_t> path;
  if (esp.givenByHand) {
    // No disk to read: the same nodes from the facts given, by libefivar.
    const Partition &p = esp.partition;
    std::array<uint8_t, 16> guid = p.guid;
    std::vector<char> name(file.begin(), file.end());
    name.push_back('\0');
    const ssize_t hd = efidp_make_hd(nullptr, 0, p.number, p.start, p.size, guid.data(),
                                     EFIDP_HD_FORMAT_GPT, EFIDP_HD_SIGNATURE_GUID);
    const ssize_t node = efidp_make_file(nullptr, 0, name.data());
    const ssize_t end = efidp_make_end_entire(nullptr, 0);
    if (hd < 0 || node < 0 || end < 0) throw Error("libefivar cannot make a path for " + file);
    path.resize(static_cast<size_t>(hd + node + end));
    efidp_make_hd(path.data(), hd, p.number, p.start, p.size, guid.data(), EFIDP_HD_FORMAT_GPT,
                  EFIDP_HD_SIGNATURE_GUID);
    efidp_make_file(path.data() + hd, node, name.data());
    efidp_make_end_entire(path.data() + hd + node, end);
    return path;
  }
  // As efibootmgr does: libefiboot reads the disk and makes the short form.
  const ssize_t size = efi_generate_file_device_path_from_esp(
      nullptr, 0, esp.partition.disk.c_str(), static_cast<int>(esp.partition.number), file.c_str(),
      EFIBOOT_ABBREV_HD);
  if (size <= 0)
    throw Error("libefiboot cannot make a device path for " + file + " on " + esp.partition.disk +
                " partition " + std::to_string(esp.partition.number) + ": " + std::strerror(errno));
  path.resize(static_cast<size_t>(size));
  if (efi_generate_file_device_path_from_esp(path.data(), size, esp.partition.disk.c_str(),
                                             static_cast<int>(esp.partition.number), file.c_str(),
                                             EFIBOOT_ABBREV_HD) != size)
    throw Error("libefiboot made two different device paths for " + file);
  return path;
}

std::vector<uint8_t> LoadOption(uint32_t attributes, const std::vector<uint8_t> &devicePath,
                                const std::string &description) {
  std::vector<unsigned char> text(description.begin(), description.end());
  text.push_back('\0');
  auto *path = reinterpret_cast<efidp>(const_cast<uint8_t *>(devicePath.data()));
  const ssize_t dpSize = static_cast<ssize_t>(devicePath.size());
  const ssize_t size = efi_loadopt_create(nullptr, 0, attributes, path, dpSize, text.data(), nullptr, 0);
  if (size <= 0) throw Error("libefiboot cannot make the load option \"" + description + "\"");
  std::vector<uint8_t> option(static_cast<size_t>(size));
  if (efi_loadopt_create(option.data(), size, attributes, path, dpSize, text.data(), nullptr, 0) != size)
    throw Error("libefiboot made two different load options for \"" + description + "\"");
  return option;
}

LoadOptionView DescribeLoadOption(const std::vector<uint8_t> &bytes) {
  LoadOptionView view;
  std::vector<uint8_t> copy = bytes;
  auto *option = reinterpret_cast<efi_load_option *>(copy.data());
  const ssize_t size = static_cast<ssize_t>(copy.size());
  if (copy.size() < 8 || !efi_loadopt_is_valid(option, copy.size())) return view;
  view.valid = true;
  view.attributes = efi_loadopt_attrs(option);
  if (const unsigned char *desc = efi_loadopt_desc(option, size)) view.description = reinterpret_cast<const char *>(desc);
  const efidp path = efi_loadopt_path(option, size);
  const uint16_t pathLength = efi_loadopt_pathlen(option, size);
  char text[1024] = "";
  if (path != nullptr && efidp_format_device_path(text, sizeof text, path, pathLength) >= 0) view.path = text;
  return view;
}

}  // namespace splash::install
