// A session bus of a test's own: a dbus-daemon on a socket in a temporary folder that starts
// only the services of the folders it is given. Programs it starts inherit the environment this
// process has when the bus starts, plus the bus's own additions, never the desktop's.
#pragma once

#include "platform/core/process.h"

#include <QTemporaryDir>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vh::testing {

struct PrivateBusOptions {
    // The folders of .service files the bus may start ("" in the list stands for the build
    // tree's own folder). Nothing installed elsewhere is started.
    std::vector<std::string> serviceFolders {""};
    // Added to the environment of the bus, and so of every program it starts.
    std::vector<std::pair<std::string, std::string>> environment;
    // Point this process at the bus (DBUS_SESSION_BUS_ADDRESS) once it runs. A second bus beside
    // the test's own leaves this off and is reached through address().
    bool becomeSessionBus = true;
    // Give this process (and so the bus) a home of its own inside the bus's folder: HOME, the
    // XDG folders and VARNHOLT_REGISTRY_DIR, and no display. Done when the bus object is made,
    // so make it before anything touches the registry or the bus.
    bool isolateHome = true;
};

class PrivateBus {
public:
    explicit PrivateBus(PrivateBusOptions options = {});
    ~PrivateBus(); // stop()

    // Starts the daemon and waits for its socket. False when it cannot be started.
    bool start();
    // Ends every program the bus started (and theirs), then the bus. Safe to call twice.
    void stop();

    bool ok() const { return m_daemon.has_value(); }
    // "unix:path=..." of the running bus.
    std::string address() const { return m_address; }
    // The temporary folder of the bus, removed with it.
    std::string folder() const { return m_dir.path().toStdString(); }
    // Every process the bus started, and theirs, with its command name ("soffice.bin", ...).
    std::vector<std::pair<pid_t, std::string>> startedProcesses() const;

private:
    PrivateBusOptions m_options;
    QTemporaryDir m_dir;
    std::string m_address;
    std::optional<Process> m_daemon;
};

} // namespace vh::testing
