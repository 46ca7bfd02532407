// Dropwell as a native Wayland client in a headless weston of the test's own, at 100 % and 200 %:
// its window shows, and a later launch carrying the desktop's activation token hands its document
// over to it. The screenshots, before and after the hand-off, are kept in the build tree
// (frontend/dropwell-wayland-<scale>x*.png) for a person to look at.
#include "frontend/tests/dropwell_test_support.h"

#include "testing/wait_until.h"
#include "testing/wayland_session.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vh::dropwell {
namespace {

QByteArray nextLine(QProcess& p)
{
    if (!p.canReadLine())
        p.waitForReadyRead(60000);
    return p.readLine().trimmed();
}

TEST(DropwellOnWayland, WindowShowsAndALaunchWithATokenHandsOver)
{
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        vh::testing::WaylandSession session({.scale = scale});
        auto started = session.start();
        ASSERT_TRUE(started.ok()) << started.error().description;
        const int panel = session.panelHeight();
        auto desktop = session.settledDesktop();
        ASSERT_TRUE(desktop.ok()) << desktop.error().description;
        const QImage before = *desktop;

        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString go = dir.filePath("go"), stop = dir.filePath("stop");
        test::writeFile(go, {});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("XDG_ACTIVATION_TOKEN");
        for (const auto& [name, value] : session.clientEnvironment())
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        env.insert("VARNHOLT_REGISTRY_DIR", dir.filePath("registry"));
        env.remove("VARNHOLT_MACHINE_REGISTRY_DIR");
        env.insert("DROPWELL_TWIN_GO", go);
        env.insert("DROPWELL_TWIN_STOP", stop);
        env.insert("DROPWELL_TWIN_FOLDER", test::shippedData());
        // The Wayland client library keeps a few allocations of its own at exit: the leak check
        // of a sanitized build is told so, beside the suppressions it already has.
        QByteArray suppressions = "leak:libwayland-client.so\n";
        const QString lsan = env.value("LSAN_OPTIONS");
        if (const auto at = lsan.indexOf("suppressions="); at >= 0)
            suppressions += test::readFile(lsan.mid(at + 13).section(':', 0, 0));
        test::writeFile(dir.filePath("lsan.supp"), suppressions);
        env.insert("LSAN_OPTIONS", "suppressions=" + dir.filePath("lsan.supp"));

        QProcess window;
        window.setProcessEnvironment(env);
        window.start(DROPWELL_LAUNCH_TWIN, {"/docs/a.doc"});
        ASSERT_EQ(nextLine(window), "ready") << window.readAllStandardError().toStdString();
        ASSERT_EQ(nextLine(window), "window") << window.readAllStandardError().toStdString();

        // The window is there once the screen changes by most of its size, and stays.
        const std::string shot
            = std::string(DROPWELL_SHOTS_DIR) + "/dropwell-wayland-" + std::to_string(scale) + "x.png";
        vh::testing::PixelChange change;
        const bool shown = vh::testing::waitUntil(
            [&] {
                if (window.state() == QProcess::NotRunning || !session.screenshot(shot).ok())
                    return window.state() == QProcess::NotRunning;
                change = vh::testing::changedPixels(before, QImage(QString::fromStdString(shot)), panel);
                return change.count > 300 * 200 * scale * scale;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(500));
        ASSERT_EQ(window.state(), QProcess::Running) << window.readAllStandardError().toStdString();
        ASSERT_TRUE(shown) << change.count << " pixels changed";
        const QRect bounds = change.bounds;
        // The skin's 421 x 311 window, at the output's scale.
        EXPECT_GE(bounds.width(), 400 * scale);
        EXPECT_GE(bounds.height(), 290 * scale);

        QProcessEnvironment withToken = env;
        withToken.insert("XDG_ACTIVATION_TOKEN", "dropwell-test-token");
        QProcess later;
        later.setProcessEnvironment(withToken);
        later.start(DROPWELL_LAUNCH_TWIN, {"/docs/b.doc"});
        ASSERT_EQ(nextLine(later), "ready");
        EXPECT_EQ(nextLine(later), "handed-off") << later.readAllStandardError().toStdString();
        EXPECT_TRUE(later.state() == QProcess::NotRunning || later.waitForFinished(60000));

        // The running window takes the document on its next look: its list changes on screen.
        const QImage shownFirst(QString::fromStdString(shot));
        const std::string handedShot = std::string(DROPWELL_SHOTS_DIR) + "/dropwell-wayland-"
            + std::to_string(scale) + "x-handed-off.png";
        QRect listChange;
        EXPECT_TRUE(vh::testing::waitUntil(
            [&] {
                if (!session.screenshot(handedShot).ok())
                    return false;
                listChange = vh::testing::changedPixels(
                    shownFirst, QImage(QString::fromStdString(handedShot)), panel)
                                 .bounds;
                return !listChange.isEmpty();
            },
            std::chrono::seconds(30), std::chrono::milliseconds(500)));
        EXPECT_TRUE(bounds.contains(listChange)) << "only the window changes";

        test::writeFile(stop, {});
        EXPECT_EQ(nextLine(window), "entries 2 refused 0") << window.readAllStandardError().toStdString();
        EXPECT_TRUE(window.state() == QProcess::NotRunning || window.waitForFinished(60000));
    }
}

} // namespace
} // namespace vh::dropwell
