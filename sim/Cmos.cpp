/*
 * Turns logged port accesses into CMOS RAM accesses: an index write selects the byte that data
 * reads and writes use until the next index write.
 */
#include "sim/Cmos.h"

namespace splash::sim {

uint8_t Cmos::InPort(uint16_t port) {
  uint8_t value = 0xFF;
  if (port == kDataPort) {
    value = bytes_[index_];
  }
  log_.push_back({port, false, value});
  return value;
}

void Cmos::OutPort(uint16_t port, uint8_t value) {
  log_.push_back({port, true, value});
  if (port == kIndexPort) {
    // Writing 0x8F selects byte 15 and sets the NMI mask.
    index_ = value & 0x7F;
    nmiMasked_ = (value & kNmiMask) != 0;
  } else if (port == kDataPort) {
    bytes_[index_] = value;
  }
}

}  // namespace splash::sim
