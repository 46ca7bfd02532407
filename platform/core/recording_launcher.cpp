// The recording twin of the launcher.
#include "platform/core/recording_launcher.h"

namespace vh {

PlayedChild::PlayedChild(std::optional<ExitStatus> exit, std::shared_ptr<std::atomic<bool>> killed)
    : m_exit(exit)
    , m_killed(std::move(killed))
{ }

bool PlayedChild::ended() const
{
    // Killing counts as ending, so a child that runs until killed reports ended() once kill() has
    // been called.
    return m_exit || *m_killed;
}

std::optional<ExitStatus> PlayedChild::collect()
{
    // The status is handed out at most once, and never after kill(), even for a child that had
    // ended with a status from the start.
    if (!m_exit || m_collected || *m_killed)
        return std::nullopt;
    m_collected = true;
    return m_exit;
}

void PlayedChild::kill()
{
    *m_killed = true;
}

Result<void> RecordingLauncher::start(const SpawnOptions& options)
{
    Call call;
    call.options = options;
    record(call);
    // Every call is recorded before any answer is chosen, so calls that fail or pass through still
    // appear in `calls`; startError is checked before passThrough and so fails real programs too.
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
    Call call;
    call.options = options;
    call.waited = true;
    call.timeout = timeout;
    record(call);
    if (startError)
        return *startError;
    if (passThrough && passThrough(options))
        return m_system.run(options, timeout);
    if (onRun)
        return onRun(options);
    return runResult;
}

Result<std::unique_ptr<KeptChild>> RecordingLauncher::keep(const SpawnOptions& options)
{
    Call call;
    call.options = options;
    call.kept = true;
    record(call);
    if (startError)
        return *startError;
    if (passThrough && passThrough(options))
        return m_system.keep(options);
    // Without onKeep, exit stays nullopt and the played child runs until killed.
    std::optional<ExitStatus> exit;
    if (onKeep) {
        auto answer = onKeep(options);
        if (!answer)
            return answer.error();
        exit = *answer;
    }
    // The killed flag is shared with the newest kept call of the same program that has no flag
    // yet, so a test can still read from `calls` whether that child was killed after the
    // PlayedChild itself is gone.
    auto killed = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(m_mutex);
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kept && !it->killed && it->options.program == options.program) {
                it->killed = killed;
                break;
            }
    }
    return std::unique_ptr<KeptChild>(std::make_unique<PlayedChild>(exit, killed));
}

std::vector<RecordingLauncher::Call> RecordingLauncher::callsOf(std::string_view program) const
{
    std::lock_guard lock(m_mutex);
    // The matching calls are copied under the lock, so the result stays usable while other threads
    // go on recording.
    std::vector<Call> found;
    for (const auto& call : calls)
        if (call.options.program == program)
            found.push_back(call);
    return found;
}

void RecordingLauncher::record(const Call& call)
{
    std::lock_guard lock(m_mutex);
    calls.push_back(call);
}

} // namespace vh
