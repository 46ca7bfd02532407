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

bool claimRun(Registry& registry)
{
    const std::string self = currentProcessTag();
    bool claimed = false;
    registry.ExchangeAppData(kRunProcess, [&](const std::string& holder) {
        claimed = !processTagAlive(holder);
        return claimed ? self : holder;
    });
    if (const Error& e = registry.lastError(); e.number != 0 || !e.description.empty())
        claimed = true;
    // The owner first: a launch that sees "1" always finds the process that set it.
    if (claimed)
        registry.SetAppData(kRun, "1");
    return claimed;
}

void releaseRun(Registry& registry)
{
    // Only this process's own claim: another that took over a stale marker keeps its own.
    const std::string self = currentProcessTag();
    std::string holder = registry.ExchangeAppData(
        kRunProcess, [&](const std::string& current) { return current == self ? std::string() : current; });
    if (holder == self || holder.empty())
        registry.SetAppData(kRun, "0");
}

} // namespace vh::dropwell
