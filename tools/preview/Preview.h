// Runs one simulated boot as the options describe and reports it.
#pragma once

#include <ostream>

#include "tools/preview/Options.h"

namespace splash::preview {

// Returns the exit code: 0, or 1 when a PNG cannot be written, the driver
// cannot be loaded, or (with --strict) start-up or ShowSplash fails.
int RunPreview(const Options& options, std::ostream& out);

}  // namespace splash::preview
