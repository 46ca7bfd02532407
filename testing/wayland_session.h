// A Wayland session of a test's own: a headless weston (CPU rendering, a desktop shell) on a
// socket in a runtime folder of its own, so that a program the test starts shows its windows
// there, natively on Wayland, and the test can take screenshots of them. Nothing of a desktop the
// machine may have is reached.
#pragma once

#include "platform/core/process.h"
#include "platform/core/result.h"

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vh::testing {

struct WaylandSessionOptions {
    int width = 1024;
    int height = 768;
    // Device pixels per logical pixel of the output (weston's --scale): 2 for a high-density
    // screen. Width and height are in logical pixels: the screenshots are `scale` times larger.
    int scale = 1;
};

class WaylandSession {
public:
    explicit WaylandSession(WaylandSessionOptions options = {});
    ~WaylandSession(); // stop()

    // Starts weston and waits until its socket takes connections. Fails with weston's log when
    // it cannot be started (not installed, no headless backend).
    Result<void> start();
    // Ends weston and the clients it started itself (its shell). Safe to call twice.
    void stop();

    // What a client needs to show its windows here: XDG_RUNTIME_DIR, WAYLAND_DISPLAY and
    // QT_QPA_PLATFORM=wayland. Pass DISPLAY in unsetEnvironment too, so no X server is tried.
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;

    // Writes a PNG of the whole output to `pngPath` (weston's screenshooter, which weston offers
    // to clients because it runs with --debug).
    Result<void> screenshot(const std::string& pngPath) const;

    std::string folder() const { return m_dir.path().toStdString(); }
    std::string socketName() const { return "wayland-vh"; }

private:
    WaylandSessionOptions m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<KeptChild> m_weston;
};

} // namespace vh::testing
