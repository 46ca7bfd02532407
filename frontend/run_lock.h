// The single-instance marker of launches with a command line: "Run" = "1" while a primary instance
// runs, with "RunProcess" naming that process, so a marker left by a process that is gone (killed,
// crashed) is recognised and taken over instead of swallowing every later launch.
#pragma once

#include "common/registry.h"

#include <string>

namespace vh::dropwell {

// "<pid> <start time>" of this process (the start time tells a reused process id apart).
std::string currentProcessTag();
// True when the process named by a tag is still running.
bool processTagAlive(const std::string& tag);

// True when "Run" is "1" and the process that set it is alive. `registry` has the front end's
// application parameters.
bool primaryInstanceRunning(Registry& registry);
// Marks this process as the primary instance.
void claimRun(Registry& registry);
// Clears the marker: "Run" = "0".
void releaseRun(Registry& registry);

} // namespace vh::dropwell
