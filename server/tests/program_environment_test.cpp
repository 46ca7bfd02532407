// The server program's environment.
#include "server/dbus/program_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace vh::ferrox;
using namespace std::chrono_literals;

namespace {

// The lambda owns the map, so the c_str pointers it returns stay valid while the lookup lives; a
// name not in the map gives nullptr, as getenv does.
EnvironmentLookup table(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](const char* name) -> const char* {
        auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    };
}

} // namespace

TEST(ProgramEnvironment, DurationsAreTakenWhenPositiveNumbersAndOtherwiseLeftAlone)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::chrono::milliseconds timeout, pause, linger;
    };
    // Defaults are 300 s, 1000 ms and 5 s; the timeout is read in seconds ("20" gives 20 s, "0.25"
    // gives 250 ms), the other two in milliseconds, and a value that is not wholly a positive,
    // representable number keeps its default.
    const Case cases[] = {
        {"nothing set", {}, 300s, 1000ms, 5s},
        {"all three",
            {{"FERROX_END_CONVERT_TIMEOUT", "20"}, {"FERROX_PAUSE_MS", "100"}, {"FERROX_LINGER_MS", "1000"}},
            20s, 100ms, 1s},
        {"a fraction of a second", {{"FERROX_END_CONVERT_TIMEOUT", "0.25"}}, 250ms, 1000ms, 5s},
        {"zero, negative, words",
            {{"FERROX_END_CONVERT_TIMEOUT", "0"}, {"FERROX_PAUSE_MS", "-5"}, {"FERROX_LINGER_MS", "soon"}},
            300s, 1000ms, 5s},
        {"trailing text and empty", {{"FERROX_PAUSE_MS", "100ms"}, {"FERROX_LINGER_MS", ""}}, 300s, 1000ms,
            5s},
        {"too large to hold", {{"FERROX_END_CONVERT_TIMEOUT", "1e300"}}, 300s, 1000ms, 5s},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh ServerOptions for each case, so every case starts from the defaults.
        ServerOptions options;
        applyEnvironment(options, table(k.environment));
        EXPECT_EQ(options.converter.endConvertTimeout, k.timeout);
        EXPECT_EQ(options.converter.pauseBetweenDocuments, k.pause);
        EXPECT_EQ(options.linger, k.linger);
    }
}

TEST(ProgramEnvironment, BoxesNeedADisplay)
{
    // An empty DISPLAY counts as none; either variable with a non-empty value is enough.
    EXPECT_FALSE(hasDisplay(table({})));
    EXPECT_FALSE(hasDisplay(table({{"DISPLAY", ""}})));
    EXPECT_TRUE(hasDisplay(table({{"DISPLAY", ":1"}})));
    EXPECT_TRUE(hasDisplay(table({{"WAYLAND_DISPLAY", "wayland-0"}})));
}
