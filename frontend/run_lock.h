// The single-instance marker of launches with a command line: "Run" = "1" while a primary instance
// runs, with "RunProcess" naming that process, so a marker left by a process that is gone (killed,
// crashed) is recognised and taken over instead of swallowing every later launch. "RunProcess" is
// claimed in one read-and-replace of the registry, so of launches at the same moment one wins.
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
// Makes this process the primary instance unless a live one holds the marker: the look and the
// claim are one step. True when this process holds it now (also when the registry cannot be used
// at all, so that a launch still gets its window).
bool claimRun(Registry& registry);
// Clears the marker: "Run" = "0".
void releaseRun(Registry& registry);

} // namespace vh::dropwell
