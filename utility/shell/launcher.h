// Starting programs for Inkrest's pages: the printer's scripts (waited for), Ghostscript, and the
// desktop's opener (not waited for). One interface with the real launcher and a recording twin,
// so tests see what would have run without running it.
#pragma once

#include "platform/core/process.h"
#include "platform/core/result.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace vh::inkrest {

class Launcher {
public:
    virtual ~Launcher() = default;

    // Starts the program and returns at once; nobody waits for it or keeps a handle to it.
    virtual Result<void> start(const SpawnOptions& options) = 0;
    // Starts the program and waits for it, at most `timeout`; when the time passes, its whole
    // process group is ended and the status says timedOut. An error means it did not start.
    virtual Result<ExitStatus> run(const SpawnOptions& options, std::chrono::milliseconds timeout) = 0;
};

// Real processes (vh::Process): new process group, our environment, no inherited descriptors
// beyond the standard three.
class SystemLauncher : public Launcher {
public:
    Result<void> start(const SpawnOptions& options) override;
    Result<ExitStatus> run(const SpawnOptions& options, std::chrono::milliseconds timeout) override;
};

// The twin: records every call and answers `run` with `runResult` (exit 0 unless set), or with
// `onRun` when given; `onRun` may also play the program's part (write its output files).
class RecordingLauncher : public Launcher {
public:
    struct Call {
        SpawnOptions options;
        bool waited = false;
        std::chrono::milliseconds timeout {0};
    };

    Result<void> start(const SpawnOptions& options) override;
    Result<ExitStatus> run(const SpawnOptions& options, std::chrono::milliseconds timeout) override;

    std::vector<Call> calls;
    std::optional<Error> startError; // when set, every start and run fails with it
    ExitStatus runResult {};
    std::function<Result<ExitStatus>(const SpawnOptions&)> onRun;
};

} // namespace vh::inkrest
