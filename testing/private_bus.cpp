// The private test bus: its configuration, the daemon, and the processes it started.
#include "testing/private_bus.h"

#include <QDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace vh::testing {

namespace {

// First line of /proc/<pid>/comm; empty when the process has already gone.
std::string commandName(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Escapes only what element text needs, since the result goes only between tags: "a<b&c" becomes
// "a&lt;b&amp;c".
std::string xmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

} // namespace

// The variables are set in this process so that the daemon, started later in start(), inherits
// them and passes them on to what it starts.
PrivateBus::PrivateBus(PrivateBusOptions options)
    : m_options(std::move(options))
{
    if (!m_options.isolateHome)
        return;
    const std::string root = folder();
    // After the folders are made, the runtime folder is narrowed to 0700, the mode the XDG base
    // directory rules demand of XDG_RUNTIME_DIR.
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
    const std::string config = root + "/bus.conf";
    {
        // The stream lives in its own scope so the file is flushed and closed before the daemon
        // reads it; !out catches any failed write.
        std::ofstream out(config);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <keep_umask/>\n"
               "  <listen>unix:tmpdir=/tmp</listen>\n  <auth>EXTERNAL</auth>\n";
        // An empty entry stands for the build tree's dbus-services folder, so the default options
        // allow only services built with the tests.
        for (const std::string& serviceFolder : m_options.serviceFolders)
            out << "  <servicedir>"
                << xmlEscaped(serviceFolder.empty() ? VH_BINARY_DIR "/dbus-services" : serviceFolder)
                << "</servicedir>\n";
        // The default policy lets any client send, own any name and eavesdrop, so tests can watch
        // and claim every name on their own bus.
        out << "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
               "  <limit name=\"service_start_timeout\">120000</limit>\n</busconfig>\n";
        if (!out)
            return false;
    }
    // The --address given below overrides the config's listen element, so the bus listens on this
    // socket inside its own folder.
    const std::string socket = root + "/bus";
    m_address = "unix:path=" + socket;
    auto daemon = Process::start({.program = "dbus-daemon",
        .arguments = {"--config-file=" + config, "--nofork", "--nopidfile", "--address=" + m_address},
        .window = Window::Hidden,
        .output = Output::Discard,
        .environment = m_options.environment});
    if (!daemon.ok())
        return false;
    // Kept before the socket wait so that stop() ends the daemon even when start() then returns
    // false.
    m_daemon = *daemon;
    struct stat st { };
    // Polls up to 500 times at 10 ms, about five seconds, for the socket file to appear.
    for (int i = 0; i < 500 && ::stat(socket.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (m_options.becomeSessionBus)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    return ::stat(socket.c_str(), &st) == 0;
}

std::vector<std::pair<pid_t, std::string>> PrivateBus::startedProcesses() const
{
    // The daemon leads a session of its own; what the bus starts stays in it (the programs may
    // leave the daemon's process tree, not its session).
    std::vector<std::pair<pid_t, std::string>> found;
    if (!m_daemon)
        return found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only numeric entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name in parentheses may itself hold spaces or ')', so the fields are read
        // after the last ')': state, parent, process group, session.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long ppid = 0, pgrp = 0, session = 0;
        rest >> state >> ppid >> pgrp >> session;
        const auto pid = static_cast<pid_t>(std::stol(name));
        // A session's id is its leader's pid, so matching the daemon's pid finds everything in its
        // session; the daemon itself is left out.
        if (session == m_daemon->pid() && pid != m_daemon->pid())
            found.emplace_back(pid, commandName(pid));
    }
    return found;
}

void PrivateBus::stop()
{
    // A second call, or one on a bus that never started, returns here.
    if (!m_daemon)
        return;
    // The programs the bus started end first, so that they can end what they started.
    std::vector<pid_t> started;
    for (const auto& [pid, name] : startedProcesses())
        started.push_back(pid);
    for (pid_t pid : started)
        ::kill(pid, SIGTERM);
    // Waits up to 200 rounds of 10 ms, two seconds in all; kill with signal 0 only tests whether
    // the pid still exists.
    for (int i = 0; i < 200; ++i) {
        bool alive = false;
        for (pid_t pid : started)
            alive = alive || ::kill(pid, 0) == 0;
        if (!alive)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A fresh scan, so whatever ignored SIGTERM or appeared meanwhile is killed outright.
    for (const auto& [pid, name] : startedProcesses())
        ::kill(pid, SIGKILL);
    m_daemon->kill();
    m_daemon->wait(std::chrono::seconds(5));
    // Reset last, so ok() turns false and a later stop() returns at once.
    m_daemon.reset();
}

PrivateBus::~PrivateBus()
{
    stop();
}

} // namespace vh::testing
