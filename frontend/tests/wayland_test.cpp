// Dropwell as a native Wayland client in a headless weston of the test's own, at 100 % and 200 %:
// its window shows, and a later launch carrying the desktop's activation token hands its document
// over to it. The screenshots, before and after the hand-off, are kept in the build tree
// (frontend/dropwell-wayland-<scale>x*.png) for a person to look at. In a headless sway, which
// issues activation tokens and honours them, such a launch brings the window to the front.
#include "frontend/tests/dropwell_test_support.h"

#include "testing/wait_until.h"
#include "testing/wayland_session.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vh::dropwell {
namespace {

// What a launch twin is started with: the session's display, a registry in `folder`, its stop
// file, and no display or token of the machine's desktop.
QProcessEnvironment twinEnvironment(const vh::testing::WaylandSession& session, const QString& folder,
    const QString& registry, const QString& stop)
{
    const QString go = folder + "/go";
    test::writeFile(go, {});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("XDG_ACTIVATION_TOKEN");
    env.remove("VARNHOLT_MACHINE_REGISTRY_DIR");
    for (const auto& [name, value] : session.clientEnvironment())
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    env.insert("VARNHOLT_REGISTRY_DIR", folder + "/" + registry);
    env.insert("DROPWELL_TWIN_GO", go);
    env.insert("DROPWELL_TWIN_STOP", stop);
    env.insert("DROPWELL_TWIN_FOLDER", test::shippedData());
    return env;
}

// The process number of the window that has the focus in sway's tree, 0 for none.
qint64 focusedPid(const QJsonObject& node)
{
    if (node.value("focused").toBool())
        return node.value("pid").toInteger();
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(children).toArray())
            if (const qint64 pid = focusedPid(child.toObject()))
                return pid;
    return 0;
}

qint64 focusedPid(const vh::testing::WaylandSession& session)
{
    auto tree = session.swayMessage({"-t", "get_tree"});
    return tree.ok() ? focusedPid(QJsonDocument::fromJson(QByteArray::fromStdString(*tree)).object()) : 0;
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
        const int panel = session.panelHeight();
        auto desktop = session.settledDesktop();
        ASSERT_TRUE(desktop.ok()) << desktop.error().description;
        const QImage before = *desktop;

        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString stop = dir.filePath("stop");
        const QProcessEnvironment env = twinEnvironment(session, dir.path(), "registry", stop);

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

#ifdef VH_SWAY
// A later launch that the desktop started with an activation token of the compositor's brings the
// running window to the front: it takes the focus from another window. With a token the compositor
// never issued the focus stays where it is.
TEST(DropwellOnWayland, ALaunchWithTheCompositorsTokenFocusesTheWindow)
{
    vh::testing::WaylandSession session({.compositor = vh::testing::Compositor::Sway});
    auto started = session.start();
    ASSERT_TRUE(started.ok()) << started.error().description;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto launch
        = [&](QProcess& p, const QString& registry, const QString& document, const std::string& token) {
              QProcessEnvironment env
                  = twinEnvironment(session, dir.path(), registry, dir.filePath(registry + ".stop"));
              if (!token.empty())
                  env.insert("XDG_ACTIVATION_TOKEN", QString::fromStdString(token));
              p.setProcessEnvironment(env);
              p.start(DROPWELL_LAUNCH_TWIN, {document});
              EXPECT_EQ(nextLine(p), "ready");
              return nextLine(p);
          };
    const auto focusGoesTo = [&](qint64 pid, std::chrono::milliseconds limit) {
        return vh::testing::waitUntil(
            [&] { return focusedPid(session) == pid; }, limit, std::chrono::milliseconds(100));
    };

    // Dropwell's window, then another program's window, which takes the focus.
    QProcess window, other;
    ASSERT_EQ(launch(window, "registry", "/docs/a.doc", {}), "window");
    ASSERT_TRUE(focusGoesTo(window.processId(), std::chrono::seconds(30)));
    ASSERT_EQ(launch(other, "other-registry", "/docs/x.doc", {}), "window");
    ASSERT_TRUE(focusGoesTo(other.processId(), std::chrono::seconds(30)));

    QProcess forged;
    EXPECT_EQ(launch(forged, "registry", "/docs/b.doc", "made-up-token"), "handed-off");
    EXPECT_FALSE(focusGoesTo(window.processId(), std::chrono::seconds(2)));

    auto token = session.activationToken();
    ASSERT_TRUE(token.ok()) << token.error().description;
    QProcess later;
    EXPECT_EQ(launch(later, "registry", "/docs/c.doc", *token), "handed-off");
    EXPECT_TRUE(focusGoesTo(window.processId(), std::chrono::seconds(30)));

    for (QProcess* p : {&window, &other}) {
        test::writeFile(
            p == &window ? dir.filePath("registry.stop") : dir.filePath("other-registry.stop"), {});
        EXPECT_TRUE(nextLine(*p).startsWith("entries"));
        EXPECT_TRUE(p->state() == QProcess::NotRunning || p->waitForFinished(60000));
    }
    for (QProcess* p : {&forged, &later})
        EXPECT_TRUE(p->state() == QProcess::NotRunning || p->waitForFinished(60000));
}
#endif

} // namespace
} // namespace vh::dropwell
