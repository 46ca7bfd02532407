/*
 * Turns SIGTERM, SIGINT and SIGHUP into a byte on a non-blocking pipe whose read end the event
 * loop watches and empties with drainTerminationSignals. The handler reads its options from
 * atomics that watchTerminationSignals sets, so a later call changes them but reuses the pipe.
 */
#include "termination_signals.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vh {

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<void (*)()> g_inHandler {nullptr};
std::atomic<bool> g_secondEnds {false};
std::atomic<int> g_received {0};

void onSignal(int signal)
{
    if (auto hook = g_inHandler.load())
        hook();
    // Every signal is counted; from the second on, with secondEnds set, the default action is
    // restored and the signal raised again, ending the process.
    if (g_received.fetch_add(1) > 0 && g_secondEnds.load()) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1); // a full pipe already says the same
}

} // namespace

int watchTerminationSignals(TerminationSignalOptions options)
{
    g_inHandler = options.inHandler;
    g_secondEnds = options.secondSignalEndsAtOnce;
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return g_pipe[0];
}

void drainTerminationSignals()
{
    char bytes[64];
    // Reading stops when the non-blocking pipe is empty, at which point read fails with EAGAIN.
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], bytes, sizeof bytes) > 0) { }
}

} // namespace vh
