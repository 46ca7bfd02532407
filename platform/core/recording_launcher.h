// The launcher's twin for tests: records every call, answers for the program, or lets chosen
// programs run for real.
#pragma once

#include "platform/core/launcher.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vh {

// A kept child that the twin plays: no process. It has ended with `exit` from the start when one
// is given, else it runs until killed; `killed` is set when it is, and outlives the child.
class PlayedChild : public KeptChild {
public:
    PlayedChild(std::optional<ExitStatus> exit, std::shared_ptr<std::atomic<bool>> killed);
    pid_t pid() const override { return 0; }
    bool ended() const override;
    std::optional<ExitStatus> collect() override;
    void kill() override;

private:
    std::optional<ExitStatus> m_exit;
    bool m_collected = false;
    std::shared_ptr<std::atomic<bool>> m_killed;
};

// Each call is recorded first. Then, in this order: `startError` fails every call; a call that
// `passThrough` accepts goes to a SystemLauncher (the real gs of an integration test, say);
// `run` is answered by `onRun` when set (it may play the program's part, writing its output
// files), else with `runResult`; `start` is answered by `onStart` when set, else succeeds; `keep`
// gives a PlayedChild that `onKeep`, when set, may refuse (an error), have ended at once (a
// status) or keep running (nullopt); without `onKeep` it runs. Calls may come from several threads
// at once (the answers must allow it); read `calls` once they are done.
class RecordingLauncher : public Launcher {
public:
    struct Call {
        SpawnOptions options;
        bool waited = false; // run, not start
        std::chrono::milliseconds timeout {0}; // with run
        bool kept = false; // keep
        // With keep, of a child the twin played: whether it has been killed.
        std::shared_ptr<const std::atomic<bool>> killed;
    };

    Result<void> start(const SpawnOptions& options) override;
    Result<ExitStatus> run(const SpawnOptions& options, std::chrono::milliseconds timeout) override;
    Result<std::unique_ptr<KeptChild>> keep(const SpawnOptions& options) override;

    // The recorded calls of one program (compared with SpawnOptions::program as given).
    std::vector<Call> callsOf(std::string_view program) const;

    std::vector<Call> calls;
    std::optional<Error> startError;
    std::function<bool(const SpawnOptions&)> passThrough;
    ExitStatus runResult {};
    std::function<Result<ExitStatus>(const SpawnOptions&)> onRun;
    std::function<Result<void>(const SpawnOptions&)> onStart;
    std::function<Result<std::optional<ExitStatus>>(const SpawnOptions&)> onKeep;

private:
    void record(const Call& call);

    SystemLauncher m_system;
    mutable std::mutex m_mutex;
};

} // namespace vh
