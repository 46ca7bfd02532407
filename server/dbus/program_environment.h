// What the server program takes from its environment, read in one place so that tests can feed
// it a table instead of the process's environment.
#pragma once

#include "server/dbus/ferrox_server.h"

#include <functional>

namespace vh::ferrox {

// Reads one environment variable: nullptr when it is not set (getenv in the program).
using EnvironmentLookup = std::function<const char*(const char*)>;

// Applies the settings the environment gives, each a positive number (a fraction is allowed),
// anything else keeping the value `options` has:
//   FERROX_END_CONVERT_TIMEOUT  seconds a document's PDF is waited for
//   FERROX_PAUSE_MS             the pause after each document
//   FERROX_LINGER_MS            how long the server stays up with no converter
void applyEnvironment(ServerOptions& options, const EnvironmentLookup& variable);

// Whether message boxes can be shown (DISPLAY or WAYLAND_DISPLAY set and not empty); without
// them the server runs windowless and logs its boxes.
bool hasDisplay(const EnvironmentLookup& variable);

} // namespace vh::ferrox
