// Starting programs through one seam. Every part that runs another program (the spooler, the
// office engine, Inkrest's pages) takes a Launcher, so that its tests can see what would have run,
// answer for it, or let chosen programs run for real (recording_launcher.h).
#pragma once

#include "platform/core/process.h"
#include "platform/core/result.h"

#include <chrono>
#include <memory>

namespace vh {

// What a launch is made of lives in SpawnOptions (process.h): the program (a path, or a name
// looked up in PATH), its arguments, the working folder, environment additions and removals,
// hidden or shown, and where its output goes. The calls differ in whether anyone waits, and in
// who keeps the child.
class Launcher {
public:
    virtual ~Launcher() = default;

    // Detached: starts the program and returns at once; nobody waits for it or keeps a handle to
    // it. An error means it did not start (a missing program gives errno ENOENT as its number).
    virtual Result<void> start(const SpawnOptions& options) = 0;

    // Waited for: starts the program and waits at most `timeout`; when the time passes, its whole
    // process group is ended and the status says timedOut. An error means it did not start.
    virtual Result<ExitStatus> run(const SpawnOptions& options, std::chrono::milliseconds timeout) = 0;

    // Kept: starts the program as a child that the caller watches and ends (a server it talks
    // to); the child dies with the calling thread (KeptChild, process.h). An error means it did
    // not start (ENOENT for a missing program).
    virtual Result<std::unique_ptr<KeptChild>> keep(const SpawnOptions& options) = 0;
};

// Real processes (vh::Process): a new process group, our environment with the options' changes,
// no inherited descriptors beyond the standard three.
class SystemLauncher : public Launcher {
public:
    Result<void> start(const SpawnOptions& options) override;
    Result<ExitStatus> run(const SpawnOptions& options, std::chrono::milliseconds timeout) override;
    Result<std::unique_ptr<KeptChild>> keep(const SpawnOptions& options) override;
};

// The launcher of a process that was handed none: a SystemLauncher that lives as long as the
// program.
Launcher& systemLauncher();

} // namespace vh
