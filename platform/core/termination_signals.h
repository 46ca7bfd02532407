// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) turned into a byte on a pipe, so
// that the program ends in order from its event loop instead of inside a signal handler.
#pragma once

namespace vh {

struct TerminationSignalOptions {
    // Run inside the signal handler before the byte is written: async-signal-safe calls only.
    void (*inHandler)() = nullptr;
    // A second signal ends the process at once, by the signal's default action, for a program
    // whose orderly end may itself hang.
    bool secondSignalEndsAtOnce = false;
};

// Installs the handlers and returns the pipe's read end (non-blocking, close-on-exec) for the
// event loop to watch; the same pipe on a second call, with the new options. -1 when no pipe could
// be made: the signals then keep their default action.
int watchTerminationSignals(TerminationSignalOptions options = {});

// Empties the pipe; call when its read end is readable.
void drainTerminationSignals();

} // namespace vh
