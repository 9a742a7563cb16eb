// splash-preview: boots the simulated firmware with the driver, runs the
// requested boot stages and renders the screen to PNG (see --help).

#include <exception>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "tools/preview/Options.h"
#include "tools/preview/Preview.h"

namespace {

// Discards the report under -q.
class NullBuffer : public std::streambuf {
 protected:
  // Returning the character means success to the stream, so it stays good however much is written.
  int overflow(int c) override { return c; }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace splash::preview;
  const std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  try {
    options = ParseOptions(args);
  } catch (const UsageError& error) {
    std::cerr << "splash-preview: " << error.what()
              << "\nrun \"splash-preview --help\" for usage\n";
    return splash::cli::kExitUsage;
  }
  // Version is tested before help, so it wins when both are given.
  if (options.version) {
    std::cout << "splash-preview " << splash::cli::Version() << '\n';
    return 0;
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  // Must outlive the stream below, which keeps a pointer to it.
  NullBuffer nothing;
  std::ostream quiet(&nothing);
  // -q beats the switch to standard error, and errors go to std::cerr in either case.
  std::ostream& report = options.verbosity == splash::cli::Verbosity::Quiet ? quiet
                         : options.reportToStderr                            ? std::cerr
                                                                             : std::cout;
  try {
    return RunPreview(options, report);
  } catch (const std::exception& error) {
    // Puts the report written so far ahead of the error message when both reach one terminal.
    std::cout.flush();
    std::cerr << "splash-preview: " << error.what() << '\n';
    return splash::cli::kExitFault;
  }
}
