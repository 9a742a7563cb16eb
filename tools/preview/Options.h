// Command line of splash-preview.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "tools/cli/CommandLine.h"

namespace splash::preview {

// Bad arguments or unreadable input files: reported with exit code 2.
using UsageError = cli::UsageError;

// A later stage, run after start-up and ShowSplash in command-line order.
struct Stage {
  enum class Kind { Prompt, ReadyToBoot, Message, ClearPrompt, PrepareConsole, GetLogoImage, Shot };
  Kind kind;
  std::string argument;      // --message text (UTF-8) or --shot path
  std::u16string message;    // --message text as UCS-2
};

struct Options {
  sim::Machine::Config machine;
  std::string output;  // -o: PNG of the final screen (empty: none)
  std::vector<Stage> stages;
  bool strict = false;
  bool help = false;
  bool version = false;
  bool reportToStderr = false;  // a picture goes to standard output
  cli::Verbosity verbosity = cli::Verbosity::Normal;
};

// Throws UsageError with a message that names the offending argument.
Options ParseOptions(const std::vector<std::string>& args);

extern const char kUsage[];

}  // namespace splash::preview
