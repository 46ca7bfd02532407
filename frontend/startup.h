// Dropwell's start-up: the checks that end the program with a box, the probe of the conversion
// server, and the single-instance hand-off of launches with documents through the registry
// values "Run" and "File".
#pragma once

#include "common/registry.h"
#include "frontend/converter.h"
#include "frontend/dialogs.h"
#include "frontend/frm_main.h"

#include <memory>
#include <string>
#include <vector>

namespace vh::dropwell {

struct StartupServices {
    reg::RegistryStore& store;
    Dialogs& dialogs;
    ConverterFactory createConverter;
    std::string programFolder; // ends with "/"
    std::string workingDirectory; // the launch's, for a relative command line
    // The token the desktop gave this launch to raise a window with (XDG_ACTIVATION_TOKEN); handed
    // to the running window with the documents.
    std::string activationToken {};
    WindowSystem* windowSystem = nullptr; // the desktop's when null
};

class ModMain {
public:
    explicit ModMain(StartupServices services);
    ~ModMain();

    enum class Outcome {
        WindowShown, // the program runs on the window's events
        HandedOff, // a primary instance runs: the documents went to "File"
        Ended, // a fatal box was shown
    };
    // `arguments` without the program name.
    Outcome Main(const std::vector<std::string>& arguments);

    Registry& registry() { return *m_registry; }
    frmMain* window() { return m_window.get(); }

private:
    bool fatal(const char* text);
    bool loadWindow();

    StartupServices m_services;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<frmMain> m_window;
};

} // namespace vh::dropwell

namespace vh::dropwell {

// Runs `handler` on the event loop when the process gets SIGTERM, SIGINT or SIGHUP (the session
// ending, a task manager): the window then closes in order even while busy.
void onTerminationSignal(QObject* context, std::function<void()> handler);

// Runs `handler` once, after the window's first paint (the moment it is on screen).
void onFirstPaint(QWidget* window, std::function<void()> handler);

// The program's folder (ending with "/"): "<prefix>/share/dropwell/" beside the executable's
// "<prefix>/bin/", which in the build tree is "<build>/share/dropwell/".
std::string programFolderFor(const std::string& executableFolder);

} // namespace vh::dropwell
