// A session bus of the test's own: a dbus-daemon on a socket in a temporary folder, started
// with the build tree's service folder, with this process pointed at it. Programs the bus
// starts inherit the environment the test had when it made the bus (registry folder, tool
// table), never the desktop's.
#pragma once

#include "platform/core/process.h"

#include <QTemporaryDir>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vh::ferrox::test {

class PrivateBus {
public:
    // Sets up the environment: VARNHOLT_REGISTRY_DIR, HOME and the XDG folders inside the
    // temporary folder, no display. Make it before anything touches the bus or the registry.
    PrivateBus();
    ~PrivateBus(); // ends the programs the bus started, then the bus

    // Starts the bus daemon with the environment as it is now and points this process at it.
    bool start();

    bool ok() const { return m_daemon.has_value(); }
    // Every process the bus started, and theirs, with its command name ("soffice.bin", ...).
    std::vector<std::pair<pid_t, std::string>> startedProcesses() const;
    std::string folder() const { return m_dir.path().toStdString(); }
    std::string address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    std::string m_address;
    std::optional<Process> m_daemon;
};

} // namespace vh::ferrox::test
