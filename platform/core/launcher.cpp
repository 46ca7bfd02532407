// The real launcher.
#include "platform/core/launcher.h"

#include <cerrno>
#include <thread>

#include <sys/wait.h>

namespace vh {

Result<void> SystemLauncher::start(const SpawnOptions& options)
{
    auto process = Process::start(options);
    if (!process)
        return process.error();
    // Nobody waits for it, so a thread of its own collects its end: a program that starts helpers
    // (a splash, the desktop's opener) keeps no finished child while it runs on.
    std::thread([pid = process->pid()] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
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
