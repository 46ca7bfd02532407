// The "Run" marker with the process that holds it.
#include "frontend/run_lock.h"

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace vh::dropwell {

namespace {

constexpr const char* kRun = "Run";
constexpr const char* kRunProcess = "RunProcess";

// Field 22 of /proc/<pid>/stat: the process's start time in clock ticks since boot. The command
// name (field 2) may hold blanks and parentheses, so fields are counted after its last ")".
std::string startTimeOf(long pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            return field;
    return {};
}

} // namespace

std::string currentProcessTag()
{
    const long pid = static_cast<long>(::getpid());
    return std::to_string(pid) + " " + startTimeOf(pid);
}

bool processTagAlive(const std::string& tag)
{
    std::istringstream in(tag);
    long pid = 0;
    std::string started;
    if (!(in >> pid >> started) || pid <= 0)
        return false;
    return startTimeOf(pid) == started;
}

bool primaryInstanceRunning(Registry& registry)
{
    if (registry.GetAppData(kRun) != "1")
        return false;
    return processTagAlive(registry.GetAppData(kRunProcess));
}

void claimRun(Registry& registry)
{
    // The owner first: a launch that sees "1" always finds the process that set it.
    registry.SetAppData(kRunProcess, currentProcessTag());
    registry.SetAppData(kRun, "1");
}

void releaseRun(Registry& registry)
{
    registry.SetAppData(kRun, "0");
    registry.SetAppData(kRunProcess, "");
}

} // namespace vh::dropwell
