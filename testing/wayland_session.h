// A Wayland session of a test's own: a headless weston (CPU rendering, a desktop shell) on a
// socket in a runtime folder of its own, so that a program the test starts shows its windows
// there, natively on Wayland, and the test can take screenshots of them. Nothing of a desktop the
// machine may have is reached. Or a headless sway, a compositor that hands out activation tokens
// and focuses the window that brings one (xdg-activation), whose window tree the test can read.
#pragma once

#include "platform/core/process.h"
#include "platform/core/result.h"

#include <QImage>
#include <QRect>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vh::testing {

enum class Compositor {
    Weston, // desktop shell, screenshots
    Sway, // tiling, xdg-activation: a window that brings a token it issued is focused
};

struct WaylandSessionOptions {
    Compositor compositor = Compositor::Weston;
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

    // Starts the compositor and waits until its socket takes connections. Fails with its log when
    // it cannot be started (not installed, no headless backend). sway refuses to run as root: a
    // test run by root has it run as "nobody", with the session's folder given to that user.
    Result<void> start();
    // Ends weston and the clients it started itself (its shell). Safe to call twice.
    void stop();

    // What a client needs to show its windows here: XDG_RUNTIME_DIR, WAYLAND_DISPLAY and
    // QT_QPA_PLATFORM=wayland. Pass DISPLAY in unsetEnvironment too, so no X server is tried.
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;

    // Writes a PNG of the whole output to `pngPath` (weston's screenshooter, which weston offers
    // to clients because it runs with --debug). Weston only.
    Result<void> screenshot(const std::string& pngPath) const;

    // An activation token issued by the compositor, as a launcher asks for one before it starts a
    // program (vh-activation-token). Fails where the compositor has no xdg-activation (weston).
    Result<std::string> activationToken() const;
    // The JSON answer of sway to `swaymsg ARGUMENTS...` ({"-t", "get_tree"}). Sway only.
    Result<std::string> swayMessage(const std::vector<std::string>& arguments) const;

    // Waits until the shell has drawn the empty desktop (two screenshots in a row the same below
    // its panel) and returns that picture, the "before" of a test that then shows a window.
    Result<QImage> settledDesktop(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

    // The height in screenshot pixels of the shell's panel along the top (whose clock moves).
    int panelHeight() const { return 40 * m_options.scale; }

    std::string folder() const { return m_dir.path().toStdString(); }
    std::string socketName() const { return m_socketName; }

private:
    Result<void> startWeston();
    Result<void> startSway();
    Result<void> waitForSocket(const std::string& log);

    WaylandSessionOptions m_options;
    QTemporaryDir m_dir;
    std::string m_socketName = "wayland-vh";
    std::unique_ptr<KeptChild> m_compositor;
};

// How `shot` differs from `before` below the top `panelHeight` rows: the number of pixels that
// changed and the box around them (empty when none did). Pictures of different sizes are compared
// where they overlap.
struct PixelChange {
    int count = 0;
    QRect bounds;
};
PixelChange changedPixels(const QImage& before, const QImage& shot, int panelHeight);

} // namespace vh::testing
