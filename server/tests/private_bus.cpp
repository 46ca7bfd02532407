/*
 * Gives a test its own session bus and its own user folders. The constructor makes the folders
 * under the temporary directory and points HOME, the XDG variables and the registry variable at
 * them. start then runs dbus-daemon on a socket in that directory and exports its address, so it
 * comes after the constructor and after any environment change the started programs should see.
 * The destructor uses startedProcesses, which reads /proc, to stop the daemon's session members
 * before the daemon.
 */
#include "server/tests/private_bus.h"

#include <QDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace vh::ferrox::test {

PrivateBus::PrivateBus()
{
    // m_dir is built before this body runs, so folder() already names the temporary directory
    // here.
    const std::string root = folder();
    for (const char* sub : {"/registry", "/home", "/config", "/data", "/cache", "/runtime"})
        QDir().mkpath(QString::fromStdString(root + sub));
    ::chmod((root + "/runtime").c_str(), 0700);
    ::setenv("VARNHOLT_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    ::setenv("HOME", (root + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

bool PrivateBus::start()
{
    const std::string root = folder();
    const std::string socket = root + "/bus";
    m_address = "unix:path=" + socket;
    // VH_BINARY_DIR is joined to the adjacent literals at compile time, so the config path is
    // fixed when the test is built.
    auto daemon = Process::start({.program = "dbus-daemon",
        .arguments = {"--config-file=" VH_BINARY_DIR "/ferrox-test-session.conf", "--nofork", "--nopidfile",
            "--address=" + m_address},
        .window = Window::Hidden,
        .output = Output::Discard});
    if (!daemon.ok())
        return false;
    m_daemon = *daemon;
    struct stat st { };
    // The daemon makes its socket some time after it starts; this waits up to 500 × 10 ms, about
    // five seconds, for the file.
    for (int i = 0; i < 500 && ::stat(socket.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    // A false result still leaves m_daemon set, so ok() is true and the destructor still stops the
    // daemon.
    return ::stat(socket.c_str(), &st) == 0;
}

namespace {

std::string commandName(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace

std::vector<std::pair<pid_t, std::string>> PrivateBus::startedProcesses() const
{
    // The daemon leads a session of its own; what the bus starts stays in it (the programs may
    // leave the daemon's process tree, not its session).
    std::vector<std::pair<pid_t, std::string>> found;
    if (!m_daemon)
        return found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only numeric entries are processes; "self", "sys" and the like are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name sits in parentheses and may itself hold spaces or ')', so fields are
        // read after the last ')'; a process that ended meanwhile gives an empty line and is
        // skipped.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long ppid = 0, pgrp = 0, session = 0;
        // After the name come state, parent pid, process group and session id, in that order.
        rest >> state >> ppid >> pgrp >> session;
        const auto pid = static_cast<pid_t>(std::stol(name));
        // A session's id is its leader's pid, so the daemon's pid names its session; the daemon
        // itself is left out.
        if (session == m_daemon->pid() && pid != m_daemon->pid())
            found.emplace_back(pid, commandName(pid));
    }
    return found;
}

PrivateBus::~PrivateBus()
{
    if (m_daemon) {
        // The programs the bus started end first, so that they can end what they started.
        std::vector<pid_t> started;
        for (const auto& [pid, name] : startedProcesses())
            started.push_back(pid);
        for (pid_t pid : started)
            ::kill(pid, SIGTERM);
        // Waits up to 200 × 10 ms, about two seconds; signal 0 only tests whether each pid still
        // exists.
        for (int i = 0; i < 200; ++i) {
            bool alive = false;
            for (pid_t pid : started)
                alive = alive || ::kill(pid, 0) == 0;
            if (!alive)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_daemon->kill();
        m_daemon->wait(std::chrono::seconds(5));
    }
}

} // namespace vh::ferrox::test
