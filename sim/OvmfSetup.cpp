#include "sim/OvmfSetup.h"

#include "include/SplashVariables.h"

namespace splash::sim {

std::pair<uint32_t, uint32_t> OvmfTextMode(uint32_t width, uint32_t height) {
  if (width >= 80 * 8 && height >= 50 * 19) return {80, 50};
  if (width >= 100 * 8 && height >= 31 * 19) return {100, 31};
  return {80, 25};
}

std::pair<uint32_t, uint32_t> UseOvmfTextModes(Machine::Config &config,
                                               std::optional<std::pair<uint32_t, uint32_t>> mode) {
  const auto [columns, rows] = mode.value_or(OvmfTextMode(config.width, config.height));
  config.textModes = {{80, 25}, {80, 50}, {100, 31}};
  size_t index = 0;
  while (index < config.textModes.size() &&
         !(config.textModes[index].columns == columns && config.textModes[index].rows == rows))
    ++index;
  if (index == config.textModes.size()) config.textModes.push_back({columns, rows});
  config.textMode = static_cast<int32_t>(index);
  return {columns, rows};
}

std::vector<uint8_t> PromptConfig(bool fallback) {
  std::vector<uint8_t> config(SPLASH_PLATFORM_CONFIG_SIZE, 0);
  config[39] = 1;
  if (fallback) config[41] = 1;
  return config;
}

}  // namespace splash::sim
