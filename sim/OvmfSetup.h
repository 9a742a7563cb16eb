// A simulated machine set up as OVMF is when a boot option starts: its
// console's text modes and the current one, and the platform configuration
// that turns the prompt on. splash-preview and splashlogo both boot such
// machines, so that what they render agrees with OVMF and with each other.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sim/Machine.h"

namespace splash::sim {

// The console's text mode OVMF has set when a boot option starts: 80 x 50 at
// 1920 x 1080 and 2560 x 1440, 100 x 31 at 1024 x 768 (seen on OVMF). Other
// screens follow the same rule: the mode 80 x 50 where its 8 x 19 cells fit,
// else 100 x 31 where those fit, else 80 x 25.
std::pair<uint32_t, uint32_t> OvmfTextMode(uint32_t width, uint32_t height);

// Gives the machine OVMF's mode table (0: 80 x 25, 1: 80 x 50, 2: 100 x 31)
// with `mode` current, or OvmfTextMode for the machine's screen when unset.
// A mode outside the table is added after it. Returns the mode made current.
std::pair<uint32_t, uint32_t> UseOvmfTextModes(Machine::Config &config,
                                               std::optional<std::pair<uint32_t, uint32_t>> mode = {});

// "MorvexConfig" with the prompt on (byte 39 = 1) and, when `fallback`, its
// fall-back to the text console allowed (byte 41 = 1); every other byte 0.
std::vector<uint8_t> PromptConfig(bool fallback = false);

}  // namespace splash::sim
