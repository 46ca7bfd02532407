// inkrest_screenshots [--wayland SCALE] INSTALL_FOLDER OUTPUT_FOLDER: a picture of every page of the
// sheet, for a person to look at. Without --wayland each page is grabbed as shown on the display
// the tool runs on (Xvfb in scripts/inkrest-screenshots.sh). With it the tool starts a headless
// weston of its own at that scale, shows the sheet there as a native Wayland client and keeps what
// the compositor shows of the window, its decorations included, in the output's pixels.
#include "utility/sheet/editor_sheet.h"

#include "platform/core/recording_launcher.h"
#include "platform/registry/registry_store.h"
#include "testing/wait_until.h"
#include "testing/wayland_session.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace {

using vh::testing::WaylandSession;

// The compositor's picture of the window once it stops changing, cropped to the window: what
// differs from the empty desktop.
bool keepWindowShot(const WaylandSession& session, const QImage& desktop, const QString& name)
{
    const std::string path = session.folder() + "/page.png";
    QImage previous;
    QImage settled;
    vh::testing::waitUntil(
        [&] {
            QTest::qWait(150);
            if (!session.screenshot(path).ok())
                return false;
            QImage now(QString::fromStdString(path));
            if (!previous.isNull() && now == previous)
                settled = now;
            previous = now;
            return !settled.isNull();
        },
        std::chrono::seconds(10), std::chrono::milliseconds(0));
    if (settled.isNull())
        return false;
    const QRect window = vh::testing::changedPixels(desktop, settled, session.panelHeight()).bounds;
    return !window.isEmpty() && settled.copy(window).save(name);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vh::inkrest;
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool wayland = args.size() == 4 && args[0] == "--wayland";
    const int scale = wayland ? std::atoi(args[1].c_str()) : 1;
    if (wayland)
        args.erase(args.begin(), args.begin() + 2);
    if (args.size() != 2 || scale < 1 || scale > 4) {
        std::cerr << "usage: inkrest_screenshots [--wayland SCALE] INSTALL_FOLDER OUTPUT_FOLDER\n";
        return 2;
    }

    std::optional<WaylandSession> session;
    QImage desktop;
    if (wayland) {
        session.emplace(vh::testing::WaylandSessionOptions {.width = 1600, .height = 1200, .scale = scale});
        auto started = session->start();
        auto settled = started.ok() ? session->settledDesktop() : vh::Result<QImage>(started.error());
        if (!settled.ok()) {
            std::cerr << "inkrest_screenshots: " << settled.error().description << "\n";
            return 1;
        }
        desktop = *settled;
        for (const auto& [name, value] : session->clientEnvironment())
            ::setenv(name.c_str(), value.c_str(), 1);
        ::unsetenv("DISPLAY");
    }

    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 8));
    const std::string folder = args[0];
    const QString out = QString::fromStdString(args[1]);
    QDir().mkpath(out);
    vh::RecordingLauncher launcher;
    auto store = vh::reg::makeMemoryStore();
    SheetEnvironment environment {.launcher = launcher,
        .installFolder = [folder] { return folder; },
        .registry = *store,
        .automation = {},
        .pause = {},
        .chooseDocument = {}};
    CEditorPropertySheet sheet(environment);
    sheet.show();
    if (!QTest::qWaitForWindowExposed(&sheet))
        return 1;
    for (int i = 0; i < sheet.tabs()->count(); ++i) {
        sheet.tabs()->setCurrentIndex(i);
        QTest::qWait(100);
        QString name = QStringLiteral("%1/%2-%3.png")
                           .arg(out)
                           .arg(i + 1, 2, 10, QLatin1Char('0'))
                           .arg(sheet.tabs()->tabText(i).replace(' ', '-'));
        if (session ? !keepWindowShot(*session, desktop, name) : !sheet.grab().save(name))
            return 1;
        std::cout << name.toStdString() << " " << sheet.width() << "x" << sheet.height() << "\n";
    }
    return 0;
}
