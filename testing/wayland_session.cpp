// The headless weston of a test: started, waited for, screenshots taken, ended.
#include "testing/wayland_session.h"

#include "platform/core/files.h"
#include "testing/wait_until.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <pwd.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vh::testing {

namespace {

// Whether a compositor answers on the socket at `path`.
bool acceptsConnections(const std::string& path)
{
    // A socket file alone proves nothing, since a dead compositor can leave it behind; only a
    // successful connect counts.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address is zeroed, so a path shorter than sun_path stays null-terminated; a path that
    // would fill it exactly is refused.
    if (path.size() >= sizeof(address.sun_path)) {
        ::close(fd);
        return false;
    }
    path.copy(address.sun_path, path.size());
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

} // namespace

// owner_all replaces any other permission bits, leaving the folder at 0700.
WaylandSession::WaylandSession(WaylandSessionOptions options)
    : m_options(options)
{
    // A runtime folder is private to its user, as the protocol's libraries insist.
    std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
}

WaylandSession::~WaylandSession()
{
    stop();
}

// An invalid QTemporaryDir means there is no folder for the socket, so nothing is started.
Result<void> WaylandSession::start()
{
    if (!m_dir.isValid())
        return makeError("no temporary folder for the Wayland session");
    return m_options.compositor == Compositor::Sway ? startSway() : startWeston();
}

Result<void> WaylandSession::startWeston()
{
    const std::string log = folder() + "/weston.log";
    // The socket is named so that it is created inside the session folder given as
    // XDG_RUNTIME_DIR, where waitForSocket looks for it.
    std::vector<std::string> arguments {"--backend=headless-backend.so", "--use-pixman",
        "--width=" + std::to_string(m_options.width), "--height=" + std::to_string(m_options.height),
        "--socket=" + socketName(), "--idle-time=0", "--no-config", "--shell=desktop-shell.so", "--debug"};
    // The scale argument is passed only when it is not 1.
    if (m_options.scale != 1)
        arguments.push_back("--scale=" + std::to_string(m_options.scale));
    // The desktop's display variables are removed so the compositor runs only on the headless
    // backend and cannot attach to the caller's session.
    auto weston = startKeptChild({.program = "weston",
        .arguments = arguments,
        .workingDirectory = folder(),
        .output = Output::ToFile,
        .outputFile = log,
        .environment = {{"XDG_RUNTIME_DIR", folder()}},
        .unsetEnvironment = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY"}});
    if (!weston.ok())
        return makeError("weston: " + weston.error().description);
    // Stored before waiting so that waitForSocket can watch for an early exit and stop() can kill
    // it.
    m_compositor = std::move(*weston);
    return waitForSocket(log);
}

Result<void> WaylandSession::startSway()
{
    const std::string log = folder() + "/sway.log";
    const std::string config = folder() + "/sway.config";
    m_socketName = "wayland-1"; // sway takes the first free name; the folder is empty
    {
        std::ofstream out(config);
        // The output's pixel size is the logical size times the scale, e.g. 800x600 at scale 2
        // gives resolution 1600x1200 scale 2.
        out << "output HEADLESS-1 resolution " << m_options.width * m_options.scale << "x"
            << m_options.height * m_options.scale << " scale " << m_options.scale << "\n"
            << "focus_on_window_activation focus\n";
        if (!out)
            return makeError("cannot write " + config);
    }
    std::string program = "sway";
    std::vector<std::string> arguments {"-c", config};
    // As root, sway is run through setpriv as user nobody; the folder and config change owner
    // first so that nobody can use them.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
            return makeError("sway does not run as root, and there is no user \"nobody\"");
        for (const std::string& path : {folder(), config})
            if (::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                return makeError("cannot give " + path + " to nobody");
        program = "setpriv";
        // Inserted in front of "-c config", so the command becomes setpriv … --pdeathsig=KILL sway
        // -c config, and sway is killed when this process dies.
        arguments.insert(arguments.begin(),
            {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                "--clear-groups", "--pdeathsig=KILL", "sway"});
    }
    // The headless backend, no input devices and the pixman renderer let sway run without a
    // screen; SWAYSOCK is unset so no other sway's IPC socket is inherited.
    auto sway = startKeptChild({.program = program,
        .arguments = arguments,
        .workingDirectory = folder(),
        .output = Output::ToFile,
        .outputFile = log,
        .environment = {{"XDG_RUNTIME_DIR", folder()}, {"HOME", folder()}, {"WLR_BACKENDS", "headless"},
            {"WLR_LIBINPUT_NO_DEVICES", "1"}, {"WLR_RENDERER", "pixman"}},
        .unsetEnvironment = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "SWAYSOCK"}});
    if (!sway.ok())
        return makeError("sway: " + sway.error().description);
    m_compositor = std::move(*sway);
    return waitForSocket(log);
}

Result<void> WaylandSession::waitForSocket(const std::string& log)
{
    const std::string socket = folder() + "/" + socketName();
    // Waits up to 20 seconds, ending early if the compositor exits; ended() is checked again
    // afterwards because a compositor that answered and then died also fails.
    if (!waitUntil(
            [&] { return m_compositor->ended() || acceptsConnections(socket); }, std::chrono::seconds(20))
        || m_compositor->ended()) {
        auto text = readFile(log);
        // The log is read before stop() kills the compositor, so the error carries everything it
        // wrote.
        stop();
        return makeError("the compositor did not start: " + (text.ok() ? *text : std::string()));
    }
    return {};
}

// Does nothing when no compositor runs, so the destructor can call it after a failed start.
void WaylandSession::stop()
{
    if (m_compositor)
        m_compositor->kill();
    m_compositor.reset();
}

std::vector<std::pair<std::string, std::string>> WaylandSession::clientEnvironment() const
{
    // QT_QPA_PLATFORM makes Qt clients use this compositor through the Wayland platform plugin.
    return {{"XDG_RUNTIME_DIR", folder()}, {"WAYLAND_DISPLAY", socketName()}, {"QT_QPA_PLATFORM", "wayland"}};
}

Result<void> WaylandSession::screenshot(const std::string& pngPath) const
{
    // The screenshooter writes "wayland-screenshot-<time>.png" into its working folder.
    const std::string shots = folder() + "/shots";
    // The folder is emptied first so that the only file found afterwards is this screenshot.
    std::error_code ec;
    std::filesystem::remove_all(shots, ec);
    std::filesystem::create_directories(shots, ec);
    auto environment = clientEnvironment();
    auto run = runProcess({.program = "weston-screenshooter",
                              .workingDirectory = shots,
                              .output = Output::Discard,
                              .environment = environment,
                              .unsetEnvironment = {"DISPLAY"}},
        std::chrono::seconds(20));
    if (!run.ok())
        return makeError("weston-screenshooter: " + run.error().description);
    if (!run->success())
        return makeError("weston-screenshooter failed (exit " + std::to_string(run->code) + ")");
    // Only the first entry is used; when rename fails, for example across file systems, a copy is
    // tried instead.
    for (const auto& entry : std::filesystem::directory_iterator(shots, ec)) {
        std::filesystem::rename(entry.path(), pngPath, ec);
        if (ec)
            std::filesystem::copy_file(
                entry.path(), pngPath, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            return makeError("cannot keep the screenshot as " + pngPath + ": " + ec.message());
        return {};
    }
    // Reached when the screenshooter succeeded but its folder holds no file.
    return makeError("weston-screenshooter wrote no picture");
}

// A shot is taken every 500 ms and compared with the previous one; the first round can never
// settle, because before is still null.
Result<QImage> WaylandSession::settledDesktop(std::chrono::milliseconds limit) const
{
    const std::string path = folder() + "/desktop.png";
    QImage before;
    const bool settled = waitUntil(
        [&] {
            if (!screenshot(path).ok())
                return false;
            QImage now(QString::fromStdString(path));
            // Rows above panelHeight() are skipped, so a changing panel does not keep the desktop
            // from counting as settled.
            const bool same = !before.isNull() && !now.isNull() && before.size() == now.size()
                && changedPixels(before, now, panelHeight()).count == 0;
            before = now;
            return same;
        },
        limit, std::chrono::milliseconds(500));
    // A failed screenshot counts as unsettled, so persistent failures end here after limit.
    if (!settled)
        return makeError("the desktop did not settle: screenshots kept changing or failed");
    return before;
}

Result<std::string> WaylandSession::activationToken() const
{
#ifdef VH_ACTIVATION_TOKEN_EXE
    const std::string out = folder() + "/token.txt";
    auto environment = clientEnvironment();
    auto run = runProcess({.program = VH_ACTIVATION_TOKEN_EXE,
                              .output = Output::ToFile,
                              .outputFile = out,
                              .environment = environment,
                              .unsetEnvironment = {"DISPLAY"}},
        std::chrono::seconds(20));
    auto text = readFile(out);
    if (!run.ok() || !run->success() || !text.ok())
        return makeError("no activation token: " + (text.ok() ? *text : std::string()));
    std::string token = *text;
    // Trailing line ends are stripped, so output "abc\r\n" gives the token "abc".
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r'))
        token.pop_back();
    return token;
#else
    return makeError("built without the Wayland client library: no activation tokens");
#endif
}

Result<std::string> WaylandSession::swayMessage(const std::vector<std::string>& arguments) const
{
    std::string ipc;
    std::error_code ec;
    // Any file starting with "sway-ipc." counts; if several exist, the last one listed wins.
    for (const auto& entry : std::filesystem::directory_iterator(folder(), ec))
        if (entry.path().filename().string().starts_with("sway-ipc."))
            ipc = entry.path().string();
    if (ipc.empty())
        return makeError("no sway IPC socket in " + folder());
    const std::string out = folder() + "/swaymsg.json";
    // SWAYSOCK tells swaymsg which IPC socket to use; its reply is kept in a file and returned as
    // text.
    auto run = runProcess({.program = "swaymsg",
                              .arguments = arguments,
                              .output = Output::ToFile,
                              .outputFile = out,
                              .environment = {{"SWAYSOCK", ipc}}},
        std::chrono::seconds(20));
    auto text = readFile(out);
    if (!run.ok() || !run->success() || !text.ok())
        return makeError("swaymsg failed: " + (text.ok() ? *text : std::string()));
    return *text;
}

PixelChange changedPixels(const QImage& before, const QImage& shot, int panelHeight)
{
    // Converting both images to ARGB32 lets every pixel compare as one QRgb, whatever the images'
    // original formats.
    const QImage a = before.convertToFormat(QImage::Format_ARGB32);
    const QImage b = shot.convertToFormat(QImage::Format_ARGB32);
    const int width = std::min(a.width(), b.width());
    PixelChange change;
    // left starts at width so that std::min takes the first match; top is set on the first changed
    // row and bottom on the last, since rows run top to bottom. Changes at (3,10) and (7,12) give
    // count 2 and bounds from (3,10) to (7,12), a 5x3 QRect.
    int left = width, right = -1, top = -1, bottom = -1;
    // Only the area both images share is compared, starting below the panel; a negative
    // panelHeight counts as 0.
    for (int y = std::max(panelHeight, 0); y < std::min(a.height(), b.height()); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (rowA[x] != rowB[x]) {
                ++change.count;
                left = std::min(left, x);
                right = std::max(right, x);
                if (top < 0)
                    top = y;
                bottom = y;
            }
    }
    // bounds is set only when some pixel changed; otherwise it keeps PixelChange's default.
    if (change.count > 0)
        change.bounds = QRect(QPoint(left, top), QPoint(right, bottom));
    return change;
}

} // namespace vh::testing
