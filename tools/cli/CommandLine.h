// The command-line conventions splashlogo and splash-preview share: options
// as "--opt value" or "--opt=value", "-" for standard input or output,
// --help/--version/-q/-v, one set of limits, and the error types whose exit
// codes both tools use (1 fault, 2 bad arguments).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace splash::cli {

// A failure the user can act on: the message is shown as it stands. Exit 1.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Wrong arguments: the message, then a pointer to --help, on standard error. Exit 2.
class UsageError : public Error {
 public:
  using Error::Error;
};

inline constexpr int kExitFault = 1;
inline constexpr int kExitUsage = 2;

// Screens both tools accept: a side up to 8192 (8K and a little more).
inline constexpr uint32_t kMaxScreenSide = 8192;
inline constexpr uint32_t kMaxTextSide = 1024;

// The version the tools report.
std::string_view Version();

enum class Verbosity { Quiet, Normal, Verbose };

// Walks argv one item at a time. Items starting with "-" (other than "-"
// alone) are options; "--" ends the options.
class CommandLine {
 public:
  CommandLine(std::string tool, std::vector<std::string> args);

  // Moves to the next item; false after the last.
  bool Next();
  bool IsOption() const { return isOption_; }
  // The current option is one of these names.
  bool Is(std::initializer_list<std::string_view> names) const;
  const std::string &Name() const { return name_; }
  // The current item as a positional argument.
  const std::string &Positional() const { return name_; }

  // The value of the current option: after "=" or the next item.
  std::string Value();
  // The current option takes no value: refuses "--flag=x".
  void Flag() const;
  // Handles --help, --version, -q/--quiet and -v/--verbose; true when the
  // current option was one of them.
  bool Common();
  [[noreturn]] void Unknown() const;

  bool help = false;
  bool version = false;
  Verbosity verbosity = Verbosity::Normal;

 private:
  std::string tool_;
  std::vector<std::string> args_;
  size_t next_ = 0;
  bool optionsEnded_ = false;
  bool isOption_ = false;
  std::string name_;
  std::string inlineValue_;
  bool hasInline_ = false;
};

// "WxH" (or "COLSxROWS") with both numbers in 1..max.
std::pair<uint32_t, uint32_t> ParseSize(std::string_view text, std::string_view option,
                                        uint32_t max, std::string_view form = "WxH");
// Decimal or 0x hex, at most max.
uint64_t ParseNumber(std::string_view text, std::string_view option, uint64_t max);

}  // namespace splash::cli
