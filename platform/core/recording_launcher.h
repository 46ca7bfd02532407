// The launcher's twin for tests: records every call, answers for the program, or lets chosen
// programs run for real.
#pragma once

#include "platform/core/launcher.h"

#include <functional>
#include <optional>
#include <vector>

namespace vh {

// Each call is recorded first. Then, in this order: `startError` fails every call; a call that
// `passThrough` accepts goes to a SystemLauncher (the real gs of an integration test, say);
// `run` is answered by `onRun` when set (it may play the program's part, writing its output
// files), else with `runResult`; `start` is answered by `onStart` when set, else succeeds.
class RecordingLauncher : public Launcher {
public:
    struct Call {
        SpawnOptions options;
        bool waited = false; // run, not start
        std::chrono::milliseconds timeout {0}; // with run
    };

    Result<void> start(const SpawnOptions& options) override;
    Result<ExitStatus> run(const SpawnOptions& options, std::chrono::milliseconds timeout) override;

    // The recorded calls of one program (compared with SpawnOptions::program as given).
    std::vector<Call> callsOf(std::string_view program) const;

    std::vector<Call> calls;
    std::optional<Error> startError;
    std::function<bool(const SpawnOptions&)> passThrough;
    ExitStatus runResult {};
    std::function<Result<ExitStatus>(const SpawnOptions&)> onRun;
    std::function<Result<void>(const SpawnOptions&)> onStart;

private:
    SystemLauncher m_system;
};

} // namespace vh
