// The server program's environment.
#include "server/dbus/program_environment.h"

#include <cmath>
#include <sstream>

namespace vh::ferrox {

namespace {

// A positive number written in the classic locale ("2", "0.5"), scaled to milliseconds.
void readDuration(
    const EnvironmentLookup& variable, const char* name, double unitMs, std::chrono::milliseconds& value)
{
    // A variable that is unset or empty leaves the value as it was.
    const char* text = variable(name);
    if (!text || !*text)
        return;
    std::istringstream in(text);
    // With the classic locale a dot is the decimal point whatever locale the process uses.
    in.imbue(std::locale::classic());
    double number = 0;
    in >> number;
    // Rejects trailing text ("2s" or "2 " leave the stream short of its end), NaN, infinity, zero
    // and negatives; the upper bound keeps the rounded value within long long. Example: "0.5" for
    // the time-out gives 500 ms.
    if (in.fail() || !in.eof() || !std::isfinite(number) || number <= 0 || number * unitMs > 1e12)
        return;
    value = std::chrono::milliseconds(static_cast<long long>(std::llround(number * unitMs)));
}

} // namespace

void applyEnvironment(ServerOptions& options, const EnvironmentLookup& variable)
{
    readDuration(variable, "FERROX_END_CONVERT_TIMEOUT", 1000, options.converter.endConvertTimeout);
    readDuration(variable, "FERROX_PAUSE_MS", 1, options.converter.pauseBetweenDocuments);
    readDuration(variable, "FERROX_LINGER_MS", 1, options.linger);
}

// Returns true on the first of the two names that is set and not empty.
bool hasDisplay(const EnvironmentLookup& variable)
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = variable(name); value && *value)
            return true;
    return false;
}

} // namespace vh::ferrox
