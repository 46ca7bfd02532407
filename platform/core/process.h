// Starting programs: no shell ever sees a command line. A stored command line is split by POSIX
// shell word rules (splitShellWords) and the program is started directly in a process group of
// its own, so a time-out can end it together with its children.
#pragma once

#include "platform/core/result.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vh {

enum class Window { Hidden, Shown };
enum class Output { Inherit, Discard, ToFile };

// Every member has a default, so a designated initializer names only what it sets.
struct SpawnOptions {
    std::string program {}; // a path, or a name looked up in PATH
    std::vector<std::string> arguments {}; // without argv[0]
    std::string workingDirectory {}; // "" keeps ours
    Window window = Window::Hidden; // Hidden: stdin from /dev/null, no controlling terminal
    Output output = Output::Inherit; // where stdout and stderr go
    std::string outputFile {}; // with Output::ToFile (stdout and stderr both)
    std::vector<std::pair<std::string, std::string>> environment {}; // added to ours (or replacing)
    std::vector<std::string> unsetEnvironment {};
};

struct ExitStatus {
    bool timedOut = false;
    bool signaled = false;
    int code = 0; // exit code, or the signal number when signaled
    bool success() const { return !timedOut && !signaled && code == 0; }
};

// A started child. Destroying it does not end the child.
class Process {
public:
    static Result<Process> start(const SpawnOptions& options);

    pid_t pid() const { return m_pid; }
    // Waits for the child; with a time-out, ends its whole process group when it passes and
    // reports timedOut. Sleeps in the kernel (pidfd), never spins.
    ExitStatus wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // SIGKILL to the child's process group.
    void kill();

private:
    explicit Process(pid_t pid)
        : m_pid(pid)
    { }
    pid_t m_pid = -1;
};

// A child that is kept running for its parent's use (Launcher::keep). It ends when killed here, or
// when the thread that started it ends: Linux sends the parent-death signal when that thread
// exits, so a killed parent leaves no child behind. The object's end does not end the child.
class KeptChild {
public:
    virtual ~KeptChild() = default;
    // The process number; 0 for a child that a test twin plays and that is no process.
    virtual pid_t pid() const = 0;
    // Whether it has ended, without collecting its status, so that its number stays taken until
    // kill() or collect(). Any thread.
    virtual bool ended() const = 0;
    // The status of a child that has ended, collected once; nullopt while it runs (or after
    // kill()). Not at the same time as kill().
    virtual std::optional<ExitStatus> collect() = 0;
    // SIGKILL to its process group, then its status is collected. Any thread; only the first
    // call does anything.
    virtual void kill() = 0;
};

// Starts a kept child: in a process group of its own but in our session (Window::Hidden gives it
// stdin from /dev/null), with the options' environment, output and folder, never through a
// shell. The program is found (PATH for a bare name) and started before
// this returns: a missing one fails with ENOENT, one that may not run with EACCES.
Result<std::unique_ptr<KeptChild>> startKeptChild(const SpawnOptions& options);

// Starts, waits with a time-out, and reports failure to start as an error.
Result<ExitStatus> runProcess(
    const SpawnOptions& options, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Splits a command line by POSIX shell word rules: blanks separate words; '...' keeps everything
// literally; "..." keeps everything but \" \\ \$ \` escapes; a backslash outside quotes escapes
// the next character. No expansion of any kind. Fails on an unterminated quote.
Result<std::vector<std::string>> splitShellWords(std::string_view commandLine);

// Quotes a word so that splitShellWords (and a POSIX shell) gives it back unchanged.
std::string shellQuote(std::string_view word);

// The table of external programs (xdg-open, xdg-email, gs, pdftocairo, soffice, ...). The
// environment variable VARNHOLT_TOOL_<NAME> (upper case, '-' as '_') points a name elsewhere,
// so tests record what would have been started instead of starting it.
std::string toolPath(std::string_view name);

} // namespace vh
