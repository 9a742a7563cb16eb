// splash-preview: boots the simulated firmware with the driver, runs the
// requested boot stages and renders the screen to PNG (see --help).

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/preview/Options.h"
#include "tools/preview/Preview.h"

int main(int argc, char** argv) {
  using namespace splash::preview;
  const std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  try {
    options = ParseOptions(args);
  } catch (const UsageError& error) {
    std::cerr << "splash-preview: " << error.what() << '\n';
    return 2;
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  try {
    return RunPreview(options, std::cout);
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "splash-preview: " << error.what() << '\n';
    return 1;
  }
}
