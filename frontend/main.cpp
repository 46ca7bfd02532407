// dropwell: the drag-and-drop window that turns documents into PDFs.
#include "frontend/dialogs.h"
#include "frontend/startup.h"

#include "platform/core/program_info.h"
#include "platform/registry/registry_store.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

// The text answerInfo prints for -h or --help.
constexpr const char* kHelp
    = "usage: dropwell [DOCUMENT...]\n"
      "Opens the Dropwell window, which turns office documents into PDFs through the PRINZO printer.\n"
      "Each DOCUMENT is one document for its list, which takes two; more are refused with a message.\n"
      "While a window opened with documents is open, a later launch with documents hands them to it\n"
      "and ends.\n"
      "\n"
      "  -h, --help   show this help and end\n"
      "  --version    show the version and end\n";

} // namespace

// An info request is answered and the program returns before QApplication or the registry exists.
int main(int argc, char** argv)
{
    // Answered before anything starts: no window, no server, no registry.
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "dropwell", kHelp);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Dropwell");
    QGuiApplication::setDesktopFileName("org.varnholt.Dropwell");

    // The documents named on the command line, without the program's own name.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    vh::dropwell::WidgetsDialogs dialogs;
    vh::dropwell::ModMain program({
        .store = vh::reg::defaultStore(),
        .dialogs = dialogs,
        .createConverter = vh::dropwell::createBusConverter,
        .programFolder = vh::dropwell::programFolderFor(QCoreApplication::applicationDirPath().toStdString()),
        .workingDirectory = QDir::currentPath().toStdString(),
        .activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN").toStdString(),
    });
    using Outcome = vh::dropwell::ModMain::Outcome;
    // A hand-off to a running window ends with 0; any other outcome without a window ends with 1.
    if (const Outcome outcome = program.Main(arguments); outcome != Outcome::WindowShown)
        return outcome == Outcome::HandedOff ? 0 : 1;
    vh::dropwell::frmMain* window = program.window();
    // Set only now, because the window exists only after Main has shown it; boxes shown later get
    // it as owner.
    dialogs.owner = window;
    // A terminating signal uses forceClose so the window ends even in the middle of a conversion.
    vh::dropwell::onTerminationSignal(window, [window] { window->forceClose(); });
    // For the launch benchmark: the wall-clock time the window was first on screen, then quit.
    if (const QByteArray marker = qgetenv("DROPWELL_SHOWN_FILE"); !marker.isEmpty()) {
        // Writes the milliseconds since the epoch at the first paint, then closes the window.
        vh::dropwell::onFirstPaint(window, [window, marker] {
            QFile file(QFile::decodeName(marker));
            // If the marker file cannot be opened, nothing is written but the window still closes.
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
            window->forceClose();
        });
    }
    // Runs until the window's close handling ends the application.
    return app.exec();
}
