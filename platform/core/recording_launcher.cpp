// The recording twin of the launcher.
#include "platform/core/recording_launcher.h"

namespace vh {

Result<void> RecordingLauncher::start(const SpawnOptions& options)
{
    calls.push_back({options, false, {}});
    if (startError)
        return *startError;
    if (passThrough && passThrough(options))
        return m_system.start(options);
    if (onStart)
        return onStart(options);
    return {};
}

Result<ExitStatus> RecordingLauncher::run(const SpawnOptions& options, std::chrono::milliseconds timeout)
{
    calls.push_back({options, true, timeout});
    if (startError)
        return *startError;
    if (passThrough && passThrough(options))
        return m_system.run(options, timeout);
    if (onRun)
        return onRun(options);
    return runResult;
}

std::vector<RecordingLauncher::Call> RecordingLauncher::callsOf(std::string_view program) const
{
    std::vector<Call> found;
    for (const auto& call : calls)
        if (call.options.program == program)
            found.push_back(call);
    return found;
}

} // namespace vh
