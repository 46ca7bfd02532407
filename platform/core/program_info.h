// --help and --version, answered by every program before it starts anything: nothing is opened,
// written or registered for them.
#pragma once

#include <string_view>

namespace vh {

enum class InfoRequest { None, Help, Version };

// What the first argument asks: "--help" or "-h", "--version", or nothing of the kind.
InfoRequest infoRequest(int argc, char** argv);

// The toolkit's version, the same for every program.
std::string_view toolkitVersion();

// Answers `request` on standard output: the help text, or "PROGRAM VERSION". Returns the exit
// status, 0.
int answerInfo(InfoRequest request, std::string_view program, std::string_view help);

} // namespace vh
