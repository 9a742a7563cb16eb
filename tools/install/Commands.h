// The installer's subcommands of splashlogo: install-driver, remove-driver,
// status, install and remove.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace splash::install {

bool IsInstallCommand(std::string_view command);
// argv without the program name; returns the exit status.
int RunInstallCommand(const std::vector<std::string> &argv);
void PrintInstallHelp(std::ostream &out);

}  // namespace splash::install
