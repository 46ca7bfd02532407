// inkrest-cli: runs one of Inkrest's tools on the last document printed, without a window. Each
// command calls the same operation as the page's button; its messages go to standard output and
// the exit status says whether the tool did its job.
#pragma once

#include "utility/shell/shell.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vh::inkrest {

enum CliExit : int { kCliSuccess = 0, kCliFailure = 1, kCliUsage = 2 };

struct CliEnvironment {
    std::ostream& out; // messages of the tools, help text
    std::ostream& err; // usage errors, and the progress lines with --verbose
    Launcher& launcher;
    std::function<std::string()> installFolder; // GetInstallFolder in the program
};

// Runs the command line (without the program name). Returns a CliExit value.
int runInkrestCli(const std::vector<std::string>& arguments, const CliEnvironment& environment);

// The usage text.
std::string inkrestCliUsage();

} // namespace vh::inkrest
