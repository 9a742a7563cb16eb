#include "tools/cli/CommandLine.h"

#include <charconv>

#ifndef SPLASH_TOOLS_VERSION
#define SPLASH_TOOLS_VERSION "unknown"
#endif

namespace splash::cli {

std::string_view Version() { return SPLASH_TOOLS_VERSION; }

CommandLine::CommandLine(std::string tool, std::vector<std::string> args)
    : tool_(std::move(tool)), args_(std::move(args)) {}

bool CommandLine::Next() {
  // Without this reset, the value of an earlier "--opt=value" would be taken for the new item's.
  hasInline_ = false;
  inlineValue_.clear();
  if (next_ >= args_.size()) return false;
  name_ = args_[next_++];
  if (!optionsEnded_ && name_ == "--") {
    optionsEnded_ = true;
    // The "--" itself is not delivered. As optionsEnded_ is now set, this recurses once at most,
    // and a second "--" comes out as a positional argument.
    return Next();
  }
  isOption_ = !optionsEnded_ && name_.size() > 1 && name_[0] == '-';
  if (isOption_ && name_.starts_with("--")) {
    // Only the first "=" splits: "--a=b=c" gives the name "--a" and the value "b=c". Short options
    // are not split.
    const size_t equals = name_.find('=');
    if (equals != std::string::npos) {
      inlineValue_ = name_.substr(equals + 1);
      hasInline_ = true;
      name_.resize(equals);
    }
  }
  return true;
}

bool CommandLine::Is(std::initializer_list<std::string_view> names) const {
  if (!isOption_) return false;
  for (std::string_view n : names)
    if (name_ == n) return true;
  return false;
}

std::string CommandLine::Value() {
  if (hasInline_) return inlineValue_;
  if (next_ >= args_.size()) throw UsageError(name_ + ": missing value");
  // Taken as it stands, even with a leading "-", so that "-" can name a standard stream. Each call
  // consumes an item, so call it once per option.
  return args_[next_++];
}

void CommandLine::Flag() const {
  if (hasInline_) throw UsageError(name_ + ": takes no value");
}

bool CommandLine::Common() {
  if (Is({"-h", "--help"})) {
    help = true;
  } else if (Is({"--version"})) {
    version = true;
  } else if (Is({"-q", "--quiet"})) {
    verbosity = Verbosity::Quiet;
  } else if (Is({"-v", "--verbose"})) {
    verbosity = Verbosity::Verbose;
  } else {
    return false;
  }
  Flag();
  return true;
}

void CommandLine::Unknown() const {
  throw UsageError("unknown " + std::string(isOption_ ? "option" : "argument") + " \"" + name_ +
                   "\"");
}

std::pair<uint32_t, uint32_t> ParseSize(std::string_view text, std::string_view option,
                                        uint32_t max, std::string_view form) {
  // A second "x" stays in the height part and is refused there, as in "1x2x3".
  const size_t x = text.find_first_of("xX");
  const std::string message = std::string(option) + ": expected " + std::string(form) +
                              " with both numbers from 1 to " + std::to_string(max) +
                              ", such as 1920x1080, got \"" + std::string(text) + "\"";
  if (x == std::string_view::npos) throw UsageError(message);
  auto side = [&](std::string_view part) {
    uint32_t value = 0;
    // from_chars stops at the first character that does not fit, so the end check is what refuses
    // "80a"; overflow arrives as an error.
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || value == 0 ||
        value > max)
      throw UsageError(message);
    return value;
  };
  return {side(text.substr(0, x)), side(text.substr(x + 1))};
}

uint64_t ParseNumber(std::string_view text, std::string_view option, uint64_t max) {
  int base = 10;
  // A bare "0x" is too short for this branch and fails as decimal, because parsing stops at the
  // "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max)
    throw UsageError(std::string(option) + ": expected a number from 0 to " + std::to_string(max) +
                     " (decimal or 0x hex)");
  return value;
}

}  // namespace splash::cli
