// UEFI variables as Linux shows them in efivarfs: one file per variable,
// named "Name-guid", holding the 32-bit attributes and then the content.
// The same code serves the real /sys/firmware/efi/efivars and a plain folder
// standing in for it in tests, which is why it does not go through
// libefivar's variable calls (they accept only a mounted efivarfs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace splash::install {

inline constexpr std::string_view kGlobalGuid = "8be4df61-93ca-11d2-aa0d-00e098032b8c";
inline constexpr uint32_t kNonVolatile = 0x1, kBootService = 0x2, kRuntime = 0x4;
inline constexpr uint32_t kBootVariableAttributes = kNonVolatile | kBootService | kRuntime;

struct Variable {
  uint32_t attributes = 0;
  std::vector<uint8_t> data;
  bool operator==(const Variable &) const = default;
};

// "Name-guid", the efivarfs file name.
std::string VariableFile(std::string_view name, std::string_view guid);

class VariableStore {
 public:
  virtual ~VariableStore() = default;
  // nullopt when absent. An empty file (what a refused write leaves in
  // efivarfs) counts as absent.
  virtual std::optional<Variable> Read(const std::string &file) = 0;
  // Writes, reads back and compares; throws Error naming the variable.
  virtual void Write(const std::string &file, const Variable &variable) = 0;
  // No error when absent.
  virtual void Delete(const std::string &file) = 0;
  // The file names present, sorted.
  virtual std::vector<std::string> List() = 0;
  virtual std::string Where() const = 0;
};

class EfivarfsStore : public VariableStore {
 public:
  explicit EfivarfsStore(std::string folder);
  std::optional<Variable> Read(const std::string &file) override;
  void Write(const std::string &file, const Variable &variable) override;
  void Delete(const std::string &file) override;
  std::vector<std::string> List() override;
  std::string Where() const override { return folder_; }

 private:
  std::string Path(const std::string &file) const { return folder_ + "/" + file; }
  std::string folder_;
};

// Sets a variable to `before`: written when present, deleted when absent.
void Restore(VariableStore &store, const std::string &file, const std::optional<Variable> &before);

}  // namespace splash::install
