// Inkrest as a native Wayland client: started in a headless weston of the test's own on a fresh
// PRINZO installation, its window is on the screenshot. The picture is kept in the build tree
// (desktop/inkrest-wayland.png) for a person to look at.
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "testing/prinzo_install.h"
#include "testing/wait_until.h"
#include "testing/wayland_session.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

using vh::testing::WaylandSession;

namespace {

// The pixels of `shot` that differ from `before` below the shell's panel (whose clock moves).
int changedPixels(const QImage& before, const QImage& shot, QRect* bounds)
{
    int changed = 0;
    QRect box;
    for (int y = 40; y < std::min(before.height(), shot.height()); ++y)
        for (int x = 0; x < std::min(before.width(), shot.width()); ++x)
            if (before.pixel(x, y) != shot.pixel(x, y)) {
                ++changed;
                box |= QRect(x, y, 1, 1);
            }
    *bounds = box;
    return changed;
}

} // namespace

TEST(InkrestOnWayland, ItsWindowShowsInAWaylandSession)
{
    WaylandSession session;
    auto started = session.start();
    ASSERT_TRUE(started.ok()) << started.error().description;
    const std::filesystem::path root = session.folder() + "/home";
    auto install = vh::testing::PrinzoInstall::make(PRINZO_SETUP_EXE, root, "inst");
    ASSERT_TRUE(install.ok()) << install.error().description;

    // The empty desktop once the shell has drawn it: two pictures in a row the same.
    const std::string desktop = session.folder() + "/desktop.png";
    QImage before;
    ASSERT_TRUE(vh::testing::waitUntil(
        [&] {
            if (!session.screenshot(desktop).ok())
                return false;
            QImage now(QString::fromStdString(desktop));
            QRect ignored;
            const bool settled = !before.isNull() && changedPixels(before, now, &ignored) == 0;
            before = now;
            return settled;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(500)));

    auto environment = vh::testing::prinzoTestEnvironment(root);
    for (const auto& variable : session.clientEnvironment())
        environment.push_back(variable);
    const std::string log = session.folder() + "/inkrest.log";
    auto inkrest = vh::startKeptChild({.program = INKREST_EXE,
        .output = vh::Output::ToFile,
        .outputFile = log,
        .environment = environment,
        .unsetEnvironment = {"DISPLAY"}});
    ASSERT_TRUE(inkrest.ok()) << inkrest.error().description;

    // The window is there once the screen changes by more than a cursor's worth, and stays.
    const std::string shot = std::string(VH_BINARY_DIR) + "/desktop/inkrest-wayland.png";
    QRect window;
    int changed = 0;
    const bool shown = vh::testing::waitUntil(
        [&] {
            if ((*inkrest)->ended() || !session.screenshot(shot).ok())
                return (*inkrest)->ended();
            changed = changedPixels(before, QImage(QString::fromStdString(shot)), &window);
            return changed > 200 * 200;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(500));
    ASSERT_FALSE((*inkrest)->ended()) << "inkrest ended: " << vh::readFile(log).value();
    ASSERT_TRUE(shown) << changed << " pixels changed";
    EXPECT_GE(window.width(), 300);
    EXPECT_GE(window.height(), 200);
    (*inkrest)->kill();
}
