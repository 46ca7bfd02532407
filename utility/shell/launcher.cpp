// The real launcher and its recording twin.
#include "utility/shell/launcher.h"

namespace vh::inkrest {

// Only whether the program started is reported; the process object is a local and is not kept.
Result<void> SystemLauncher::start(const SpawnOptions& options)
{
    auto process = Process::start(options);
    if (!process)
        return process.error();
    return {};
}

Result<ExitStatus> SystemLauncher::run(const SpawnOptions& options, std::chrono::milliseconds timeout)
{
    return runProcess(options, timeout);
}

Result<void> RecordingLauncher::start(const SpawnOptions& options)
{
    // The call is recorded before startError is checked, so a failing start still shows in calls,
    // with waited false.
    calls.push_back({options, false, {}});
    if (startError)
        return *startError;
    return {};
}

Result<ExitStatus> RecordingLauncher::run(const SpawnOptions& options, std::chrono::milliseconds timeout)
{
    // A run is recorded the same way, with its timeout; startError wins over onRun, and onRun wins
    // over runResult.
    calls.push_back({options, true, timeout});
    if (startError)
        return *startError;
    if (onRun)
        return onRun(options);
    return runResult;
}

} // namespace vh::inkrest
