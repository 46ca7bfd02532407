// varnreg: query, add, delete and export registry keys and values from the command line, with
// the verbs and switches of the platform's own registry tool.
#pragma once

#include "platform/registry/registry_store.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

// Runs one command (arguments without the program name) on `store`; returns the exit status
// (0 done, 1 failed, 2 usage). Output goes to `out`, messages to `err`.
int runVarnreg(
    const std::vector<std::string>& args, reg::RegistryStore& store, std::ostream& out, std::ostream& err);

// The usage text --help prints.
std::string_view varnregUsage();

} // namespace vh
