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

// The pixels of `shot` that differ from `before` below the shell's panel (whose clock moves), and
// the box around them.
int changedPixels(const QImage& before, const QImage& shot, int panel, QRect* bounds)
{
    int changed = 0;
    QRect box;
    for (int y = panel; y < std::min(before.height(), shot.height()); ++y)
        for (int x = 0; x < std::min(before.width(), shot.width()); ++x)
            if (before.pixel(x, y) != shot.pixel(x, y)) {
                ++changed;
                box |= QRect(x, y, 1, 1);
            }
    *bounds = box;
    return changed;
}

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
        const int panel = 40 * scale;

        // The empty desktop once the shell has drawn it: two pictures in a row the same.
        const std::string desktop = session.folder() + "/desktop.png";
        QImage before;
        ASSERT_TRUE(vh::testing::waitUntil(
            [&] {
                if (!session.screenshot(desktop).ok())
                    return false;
                QImage now(QString::fromStdString(desktop));
                QRect ignored;
                const bool settled = !before.isNull() && changedPixels(before, now, panel, &ignored) == 0;
                before = now;
                return settled;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(500)));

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
        QRect bounds;
        int changed = 0;
        const bool shown = vh::testing::waitUntil(
            [&] {
                if (window.state() == QProcess::NotRunning || !session.screenshot(shot).ok())
                    return window.state() == QProcess::NotRunning;
                changed = changedPixels(before, QImage(QString::fromStdString(shot)), panel, &bounds);
                return changed > 300 * 200 * scale * scale;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(500));
        ASSERT_EQ(window.state(), QProcess::Running) << window.readAllStandardError().toStdString();
        ASSERT_TRUE(shown) << changed << " pixels changed";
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
                changedPixels(shownFirst, QImage(QString::fromStdString(handedShot)), panel, &listChange);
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
