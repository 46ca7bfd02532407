// dropwell-launch-twin DOCUMENT...: one launch of Dropwell as the program makes it, over a scripted
// converter and the registry of $VARNHOLT_REGISTRY_DIR, for tests that start many at once. It
// prints "ready", waits for the file $DROPWELL_TWIN_GO, runs the start-up and prints "window" or
// "handed-off". A window then waits for the file $DROPWELL_TWIN_STOP, takes what later launches
// handed over, prints "entries N refused M" and closes.
#include "frontend/startup.h"

#include "platform/registry/registry_store.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <thread>

using namespace vh::dropwell;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString go = qEnvironmentVariable("DROPWELL_TWIN_GO");
    const QString stop = qEnvironmentVariable("DROPWELL_TWIN_STOP");
    RecordingDialogs dialogs;
    ModMain program({
        .store = vh::reg::defaultStore(),
        .dialogs = dialogs,
        .createConverter = [] { return std::make_unique<FakeConverter>(); },
        .programFolder = qEnvironmentVariable("DROPWELL_TWIN_FOLDER").toStdString(),
        .workingDirectory = "/",
        .activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN").toStdString(),
    });
    std::printf("ready\n");
    std::fflush(stdout);
    while (!QFileInfo::exists(go))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const auto outcome = program.Main(std::vector<std::string>(argv + 1, argv + argc));
    if (outcome != ModMain::Outcome::WindowShown) {
        std::printf("%s\n", outcome == ModMain::Outcome::HandedOff ? "handed-off" : "ended");
        // Before the checks a sanitizer may end the process with at exit.
        std::fflush(stdout);
        return 0;
    }
    std::printf("window\n");
    std::fflush(stdout);
    frmMain* window = program.window();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!QFileInfo::exists(stop))
            return;
        window->session().handOff();
        int refused = 0;
        for (const MessageBox& box : dialogs.boxes)
            if (box.text.startsWith(window->texts()[Text::ErrorTooManyDocuments]))
                refused += int(box.text.count('\n'));
        std::printf("entries %d refused %d\n", window->entryCount(), refused);
        std::fflush(stdout);
        window->close();
        app.quit();
    });
    poll.start(20);
    return app.exec();
}
