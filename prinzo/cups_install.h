// prinzo-setup --cups: PRINZO as a CUPS queue for every user of the machine. Installs the
// backend (root's, mode 0700, so that cupsd runs it as root and it can become each job's user),
// creates the queue "PRINZO" with lpadmin and writes the machine hive every user reads (the
// install folder default, the programs a user's installation runs, the notifier's path).
#pragma once

#include "platform/core/result.h"
#include "prinzo/command_line.h"

#include <optional>
#include <string>
#include <string_view>

namespace vh::prinzo {

struct CupsSetup {
    std::string backend; // the backend program to install; "" keeps the one in place
    std::string ppd; // the printer description the queue is created with
    std::string serverBin = "/usr/lib/cups"; // cupsd's ServerBin: the backend goes to backend/prinzo
    std::string serverRoot = "/etc/cups"; // cupsd's ServerRoot: its printers.conf and ppd/
    std::string machineRegistry; // the machine hive's folder (reg::machineRegistryFolder())
    std::string spooler; // absolute paths of the programs every user's installation runs
    std::string belltap;
    std::string splash;
};

// The install folder default every user sees: each user's own data folder.
inline constexpr std::string_view kMachineInstallFolder = "%HOME%/.local/share/prinzo/";

// Installs or refreshes backend, machine values and queue; needs root. lpadmin talks to the cupsd
// that CUPS_SERVER names (the machine's otherwise).
Result<void> installCupsQueue(const CupsSetup& setup);

// Removes the queue, the backend and the machine values installCupsQueue wrote. A queue or file
// that is already gone is no error. When the scheduler does not answer (CUPS stopped), the queue
// is taken out of its configuration in serverRoot, so that it is gone when CUPS starts; `said`
// then gets a line telling so.
Result<void> removeCupsQueue(const CupsSetup& setup, std::string* said = nullptr);

// printers.conf without the queue `name` (its <Printer NAME> or <DefaultPrinter NAME> section,
// the name compared as CUPS does, without regard to case); nullopt when the queue is not in it.
std::optional<std::string> withoutPrinter(std::string_view printersConf, std::string_view name);

// Why `program` is unfit to be run for every user's jobs, "" when it is fit: every user must be
// able to run it (no folder on its path closed to them), and only root able to change it (each
// part of its path root's and writable by nobody else, bar a sticky folder such as /tmp), or a
// user could make every user's jobs run what they like.
std::string unfitForEveryUser(const std::string& program);

// The queue a parsed "prinzo-setup --cups" command asks for. `programFolder` is where
// prinzo-setup lies: the programs and the backend default to the ones installed beside it.
CupsSetup cupsSetup(const SetupCommand& command, const std::string& programFolder);
// Installs or removes the queue as `command` says, reporting on standard output and error.
// Returns the exit status (0 done, 1 failed).
int cupsSetupCommand(const SetupCommand& command, const std::string& programFolder);

} // namespace vh::prinzo
