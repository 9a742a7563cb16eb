// Shared by the boot fuzzers: input splitting, the checks every boot must
// pass, and outcome counters for libFuzzer.
//
// A simulated boot maps a fresh copy of the driver's shared object, which
// carries no coverage instrumentation, so libFuzzer would see none of the
// driver's branches. The fuzzers feed back what they can observe instead
// (statuses, what was registered and drawn, how much stayed allocated): a
// new combination counts as new coverage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sim/Machine.h"

namespace splash::fuzz {

// Reads the input front to back; past its end everything reads as zero.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  // A field of up to `limit` bytes: a 16-bit length, then that many bytes
  // (cut short at the end of the input).
  std::vector<uint8_t> Field(size_t limit = 0xFFFF) {
    size_t length = U16();
    if (length > limit) length = limit;
    if (length > size_ - pos_) length = size_ - pos_;
    std::vector<uint8_t> field(data_ + pos_, data_ + pos_ + length);
    pos_ += length;
    return field;
  }
  // Everything not read yet.
  std::vector<uint8_t> Rest() {
    std::vector<uint8_t> rest(data_ + pos_, data_ + size_);
    pos_ = size_;
    return rest;
  }
  bool AtEnd() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Outcome counters: libFuzzer reads this section as extra coverage.
inline constexpr size_t kOutcomeCounters = 1 << 14;
// Defined once per fuzzer with SPLASH_DEFINE_OUTCOME_COUNTERS.
extern uint8_t gOutcomeCounters[kOutcomeCounters];

inline void NoteOutcome(uint64_t outcome) {
  outcome *= 0x9E3779B97F4A7C15ull;
  uint8_t& counter = gOutcomeCounters[(outcome >> 40) % kOutcomeCounters];
  if (counter < 255) ++counter;
}

inline uint64_t Mix(uint64_t a, uint64_t b) { return (a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2))); }

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

// What every boot must leave, at any point: no misuse of the firmware's
// services, the frame buffers' guard zones intact, and nothing allocated
// beyond the driver's permanent buffers (font raster, logo image record and
// its bitmap, and the BMP of a BGRT of its own).
// The guard scan reads the whole frame buffer, so callers that check after
// many small steps leave it to the last check: a damaged guard stays damaged.
inline void CheckMachine(sim::Machine& machine, const char* when, bool guards = true) {
  if (!machine.firmware().Errors().empty())
    Fail(std::string(when) + ": firmware misuse: " + machine.firmware().Errors().front());
  if (guards && !machine.GuardsIntact())
    Fail(std::string(when) + ": frame buffer guard zone written");
  const size_t bgrts = machine.acpi().WithSignature(EFI_ACPI_BGRT_SIGNATURE).size();
  if (bgrts > 1) Fail(std::string(when) + ": more than one BGRT");
  if (machine.firmware().OutstandingAllocations() > 3 + bgrts)
    Fail(std::string(when) + ": pool left allocated:\n" + machine.firmware().DescribeOutstanding());
}

// The whole-boot fuzzers boot on a thin platform (its AddPackages forwards
// the array to the HII database unchecked), so every custom logo meets the
// database's EDK II walks. A walk that would hang or read out of bounds on
// real firmware ends the run (abort with its message, a crash to libFuzzer):
// the driver checks custom logos before registering them, so none may reach
// such a walk. SPLASH_FUZZ_PLATFORM_FAULTS=record keeps runs going (the
// faults still count as outcomes); "fatal" or unset: kPlatformFaultsFatal.
inline constexpr bool kPlatformFaultsFatal = true;

inline sim::PlatformFaultAction PlatformFaultsForRun() {
  static const sim::PlatformFaultAction action = [] {
    const char* setting = std::getenv("SPLASH_FUZZ_PLATFORM_FAULTS");
    bool fatal = kPlatformFaultsFatal;
    if (setting != nullptr && std::string(setting) == "fatal") fatal = true;
    if (setting != nullptr && std::string(setting) == "record") fatal = false;
    return fatal ? sim::PlatformFaultAction::Abort : sim::PlatformFaultAction::Record;
  }();
  return action;
}

inline void UseThinPlatform(sim::Machine::Config& config) {
  config.registration = sim::ImageDisplay::Registration::Thin;
  config.platformFaults = PlatformFaultsForRun();
}

// Screens cheap under ASan that still reach every drawing path: the font
// prompt needs a height of 1080 or more (font 0 up to 1439, font 1 from
// 1440), the text console any height. The prompt (405 pixels wide in font 0,
// 562 in font 1) fits exactly on the 405 x 1080 screen and with room on the
// 570 x 1440 one, and overhangs the narrow ones; the smallest built-in logo
// image (546 x 182) fits the first screen and overhangs most others. The
// larger built-in images, chosen from a width of 1600 on, are fixed data the
// unit tests cover, so no screen here is that wide.
struct Screen {
  uint32_t width, height;
};
inline constexpr Screen kScreens[] = {
    {560, 200}, {97, 1080}, {570, 1440}, {48, 1079}, {1, 1}, {405, 1080}, {97, 1440}, {97, 13},
};

}  // namespace splash::fuzz

#define SPLASH_DEFINE_OUTCOME_COUNTERS \
  __attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t \
      splash::fuzz::gOutcomeCounters[splash::fuzz::kOutcomeCounters]
