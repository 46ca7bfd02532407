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

TEST(InkrestOnWayland, ItsWindowShowsInAWaylandSession)
{
    WaylandSession session;
    auto started = session.start();
    ASSERT_TRUE(started.ok()) << started.error().description;
    const std::filesystem::path root = session.folder() + "/home";
    auto install = vh::testing::PrinzoInstall::make(PRINZO_SETUP_EXE, root, "inst");
    ASSERT_TRUE(install.ok()) << install.error().description;

    auto desktop = session.settledDesktop();
    ASSERT_TRUE(desktop.ok()) << desktop.error().description;
    const QImage before = *desktop;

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
    vh::testing::PixelChange change;
    const bool shown = vh::testing::waitUntil(
        [&] {
            if ((*inkrest)->ended() || !session.screenshot(shot).ok())
                return (*inkrest)->ended();
            change = vh::testing::changedPixels(
                before, QImage(QString::fromStdString(shot)), session.panelHeight());
            return change.count > 200 * 200;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(500));
    ASSERT_FALSE((*inkrest)->ended()) << "inkrest ended: " << vh::readFile(log).value();
    ASSERT_TRUE(shown) << change.count << " pixels changed";
    EXPECT_GE(change.bounds.width(), 300);
    EXPECT_GE(change.bounds.height(), 200);
    (*inkrest)->kill();
}
