// What the desktop tests share: the application object, a wait that turns the event loop, and
// ferrox-desktop run as a child while this process's notification twin answers.
#pragma once

#include "platform/core/files.h"
#include "platform/core/process.h"
#include "testing/turn_events.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace vh::desktop::testing {

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "desktop_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

inline bool turnUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    return vh::testing::turnEventsUntil(done, std::chrono::milliseconds(limitMs));
}

struct ChildRun {
    int exitCode = -1;
    bool finished = false;
    std::string err; // its standard output and error
};

// Runs `argv` (bytes as given, no conversion on the way) with the event loop turning, so that a
// notification server in this process answers the child. The child inherits this process's
// environment; its output goes to `outputFile`.
inline ChildRun runChild(const std::vector<std::string>& argv, int limitMs,
    const std::string& workingDirectory, const std::string& outputFile)
{
    ChildRun run;
    auto child = vh::startKeptChild({.program = argv.front(),
        .arguments = std::vector<std::string>(argv.begin() + 1, argv.end()),
        .workingDirectory = workingDirectory,
        .output = vh::Output::ToFile,
        .outputFile = outputFile});
    if (!child.ok()) {
        run.err = child.error().description;
        return run;
    }
    run.finished = turnUntil([&] { return (*child)->ended(); }, limitMs);
    if (!run.finished) {
        (*child)->kill();
    } else if (auto status = (*child)->collect()) {
        run.exitCode = status->signaled ? 128 + status->code : status->code;
    }
    auto text = vh::readFile(outputFile);
    run.err = text.ok() ? *text : std::string();
    return run;
}

} // namespace vh::desktop::testing
