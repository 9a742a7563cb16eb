// 128 bytes of battery-backed CMOS RAM behind the index port 0x70 and the
// data port 0x71, with a log of every port access.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace splash::sim {

class Cmos {
 public:
  static constexpr uint16_t kIndexPort = 0x70;
  static constexpr uint16_t kDataPort = 0x71;
  static constexpr uint8_t kNmiMask = 0x80;

  // Direct access, as a test bench would program the RAM (no log entry).
  uint8_t Read(uint8_t index) const { return bytes_[index & 0x7F]; }
  void Write(uint8_t index, uint8_t value) { bytes_[index & 0x7F] = value; }
  std::array<uint8_t, 128>& Bytes() { return bytes_; }
  const std::array<uint8_t, 128>& Bytes() const { return bytes_; }

  // Port access as the driver performs it. The index port is write-only:
  // reading it returns 0xFF as a floating bus would; ports other than 0x70
  // and 0x71 read 0xFF and ignore writes. Bit 7 of an index write is the
  // NMI mask, not part of the index.
  uint8_t InPort(uint16_t port);
  void OutPort(uint16_t port, uint8_t value);

  uint8_t SelectedIndex() const { return index_; }
  bool NmiMasked() const { return nmiMasked_; }

  struct Access {
    uint16_t port;
    bool write;
    uint8_t value;  // written, or returned by the read
    bool operator==(const Access&) const = default;
  };
  const std::vector<Access>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }

 private:
  std::array<uint8_t, 128> bytes_{};
  uint8_t index_ = 0;
  bool nmiMasked_ = false;
  std::vector<Access> log_;
};

}  // namespace splash::sim
