// Inkrest's start-up: the command line, the splash, the sheet, and the windowless "stationery"
// run that the printer asks for before it makes a PDF.
#pragma once

#include "utility/sheet/property_page.h"

#include <chrono>
#include <functional>
#include <string>

namespace vh::inkrest {

class CEditorPropertySheet;

// How long start-up pauses after starting the splash.
inline constexpr std::chrono::milliseconds kSplashPause {500};

struct Startup {
    SheetEnvironment& environment;
    // The pause after the splash (sleeps in the program).
    std::function<void(std::chrono::milliseconds)> pause;
    // Shows the sheet modally and returns when it has been closed.
    std::function<void(CEditorPropertySheet&)> showModal;
};

class CEditorApp {
public:
    explicit CEditorApp(std::string commandLine)
        : m_commandLine(std::move(commandLine))
    { }

    // The text after the program name: the arguments joined by single blanks.
    static std::string commandLineOf(int argc, char** argv);

    const std::string& commandLine() const { return m_commandLine; }
    // Only the exact text "stationery" (case and blanks count) selects the windowless run.
    bool isStationery() const { return m_commandLine == "stationery"; }

    // Start-up in its order: splash and pause (not for "stationery"), the sheet with its pages,
    // then either the windowless imposition or the sheet shown until it is closed. Needs a
    // QApplication. Returns the exit status: 1 when the imposition failed, 0 otherwise.
    int run(const Startup& startup) const;

private:
    std::string m_commandLine;
};

// The batch's pause in the program: waits in the event loop, painting but taking no input, as
// the batch's pauses have always blocked the sheet.
void pauseInEventLoop(std::chrono::milliseconds duration);

// The whole program: `inkrest [stationery]`. Without a display the "stationery" run writes its
// messages to standard error instead of showing boxes, so the printer can run it anywhere.
int inkrestMain(int argc, char** argv);

} // namespace vh::inkrest
