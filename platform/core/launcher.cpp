// The real launcher.
#include "platform/core/launcher.h"

namespace vh {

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

Result<std::unique_ptr<KeptChild>> SystemLauncher::keep(const SpawnOptions& options)
{
    return startKeptChild(options);
}

Launcher& systemLauncher()
{
    static SystemLauncher launcher;
    return launcher;
}

} // namespace vh
