// Termination signals arrive as a byte on a pipe; a second one ends the program when asked to.
// Each case runs in a child process, so that this process keeps its own signal handlers.
#include "platform/core/termination_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_hookRan = 0;
void hook()
{
    g_hookRan = 1;
}

bool readable(int fd, int waitMs = 1000)
{
    pollfd p {fd, POLLIN, 0};
    return ::poll(&p, 1, waitMs) == 1;
}

// The child's exit code, or 100 + the signal that ended it.
int inChild(int (*body)())
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 100 + WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace

TEST(TerminationSignals, EachSignalIsAByteOnThePipeAndTheProgramGoesOn)
{
    EXPECT_EQ(inChild([] {
        const int fd = vh::watchTerminationSignals({.inHandler = hook});
        if (fd < 0)
            return 1;
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGTERM}) {
            std::raise(signal);
            if (!readable(fd))
                return 2;
            vh::drainTerminationSignals();
            if (readable(fd, 0))
                return 3; // drained means empty
        }
        return g_hookRan ? 0 : 4;
    }),
        0);
}

TEST(TerminationSignals, ASecondSignalEndsTheProgramWhenAskedTo)
{
    EXPECT_EQ(inChild([] {
        const int fd = vh::watchTerminationSignals({.secondSignalEndsAtOnce = true});
        std::raise(SIGTERM);
        if (!readable(fd))
            return 2;
        std::raise(SIGTERM);
        return 0; // not reached: the second signal ends it
    }),
        100 + SIGTERM);
}
