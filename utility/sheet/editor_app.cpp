// Start-up of Inkrest.
#include "utility/sheet/editor_app.h"

#include "common/prinzo_install.h"
#include "office/client/office_client.h"
#include "office/install_root.h"
#include "platform/registry/registry_store.h"
#include "utility/pipeline/stationery.h"
#include "utility/sheet/editor_sheet.h"
#include "utility/sheet/tool_pages.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <thread>

namespace vh::inkrest {
namespace {

bool hasDisplay()
{
    // A variable that is set but empty counts as absent. With DISPLAY="" and the other two unset,
    // this returns false.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

// The splash pause, used: the font database, the sheet's font and the window icon are loaded
// while the splash is up, so the sheet appears sooner once the pause is over. The pause still
// lasts its full time and nothing the user sees comes earlier.
void splashPause(std::chrono::milliseconds duration)
{
    // The deadline is fixed before the loading work, so that work happens inside the pause instead
    // of adding to it.
    const auto until = std::chrono::steady_clock::now() + duration;
    QFontMetrics(QFont(QStringLiteral("Sans Serif"), 8)).height();
    CEditorPropertySheet::programIcon().pixmap(32);
    std::this_thread::sleep_until(until);
}

QString chooseOfficeDocument(QWidget* parent)
{
    // The first filter, covering all three Office types, is the one selected. Cancelling returns
    // an empty string, which addFile ignores.
    return QFileDialog::getOpenFileName(parent, QString(), QString(),
        QStringLiteral(
            "Office Files (*.doc *.xls *.ppt);;Word Files (*.doc);;Excel Files (*.xls);;PowerPoint "
            "Files (*.ppt)"));
}

} // namespace

void pauseInEventLoop(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    // The timer's context is the loop itself, so the single shot ends exactly this loop.
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::string CEditorApp::commandLineOf(int argc, char** argv)
{
    std::string line;
    // Arguments are joined without quoting. For example, argv {"inkrest","stationery"} gives
    // "stationery", a single argument "a b" reads the same as two arguments a and b, and argc 1
    // gives "".
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

int CEditorApp::run(const Startup& startup) const
{
    SheetEnvironment& environment = startup.environment;
    if (!isStationery()) {
        // The splash is the printer's; nobody waits for it or ends it.
        std::string splash = environment.installFolder() + std::string(prinzo::kSplash);
        RunCommandLine(environment.launcher, shellQuote(splash), Window::Hidden);
        startup.pause(kSplashPause);
    }
    CEditorPropertySheet sheet(environment);
    // The stationery run still builds every page, but it never shows the sheet.
    if (isStationery())
        return sheet.stationeryPage().AutoImposeStationery() == Outcome::Success ? 0 : 1;
    startup.showModal(sheet);
    return 0;
}

int inkrestMain(int argc, char** argv)
{
    CEditorApp app(CEditorApp::commandLineOf(argc, argv));
    vh::SystemLauncher launcher;
    std::function<std::string()> installFolder = [] { return GetInstallFolder(); };
    // This is checked before a QApplication exists, so the windowless run creates no Qt
    // application at all.
    if (app.isStationery() && !hasDisplay()) {
        StreamPageUi ui(std::cerr);
        PageContext context {ui, launcher, installFolder};
        return AutoImposeStationery(context) == Outcome::Success ? 0 : 1;
    }

    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Inkrest"));
    QApplication::setDesktopFileName(QStringLiteral("inkrest"));
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 8));
    // This is declared outside the environment so the lambda can capture it by reference. The
    // factory is made on the first automation() call, reused afterwards, and lives until
    // inkrestMain returns.
    std::unique_ptr<automation::ObjectFactory> office;
    SheetEnvironment environment {
        .launcher = launcher,
        .installFolder = installFolder,
        .registry = reg::defaultStore(),
        .automation = [&office]() -> automation::ObjectFactory& {
            if (!office)
                office = automation::makeOfficeServiceFactory();
            return *office;
        },
        .pause = pauseInEventLoop,
        .chooseDocument = chooseOfficeDocument,
        .officeServiceFolder = [] { return office::defaultOfficeFolder(); },
    };
    // The splash waits with splashPause, which sleeps the thread. The batch waits with
    // environment.pause, which runs the event loop.
    return app.run({
        .environment = environment,
        .pause = splashPause,
        .showModal = [](CEditorPropertySheet& sheet) { sheet.exec(); },
    });
}

} // namespace vh::inkrest
