// prinzo-setup's work: a PRINZO installation in a folder, the printer "PRINZO" registered with
// its spooler, and the machine values the programs read (the install folder, the notifier).
#pragma once

#include "platform/core/result.h"
#include "platform/registry/registry_store.h"

#include <string>
#include <string_view>
#include <vector>

namespace vh::prinzo {

struct SetupOptions {
    std::string folder; // the install folder (the one holding "prinzo/"); "/" added
    std::string spooler; // absolute path of prinzo-spooler
    std::string belltap; // absolute path of belltap, for "EndProcessExe"
    std::string splash; // absolute path of prinzo-splash ("" for none)
};

// PRINZO for every user of the machine (prinzo-setup --cups) names, in HKEY_LOCAL_MACHINE
// "Software\Prinzo", the programs each user's installation runs.
inline constexpr std::string_view kMachineSpoolerValue = "Spooler";
inline constexpr std::string_view kMachineSplashValue = "Splash";

// $XDG_DATA_HOME/prinzo/, else ~/.local/share/prinzo/.
std::string defaultInstallFolder();

// The install folder of the user's registered PRINZO; "" when none is registered or its settings
// file is gone.
std::string registeredInstallation(reg::RegistryStore& store);

struct UserInstallation {
    std::string folder; // "" when the user has none and none was made
    bool made = false; // made by this call
};

// The user's installation: the registered one, else one made now in defaultInstallFolder() that
// runs the programs `programs` names (its folder is not used). A registered installation whose
// spooler program is gone while `programs.spooler` is there (the programs moved, as on an upgrade)
// is installed again over itself with `programs`: its settings stay, its printer and scripts name
// the programs anew.
Result<UserInstallation> ensureInstallation(reg::RegistryStore& store, const SetupOptions& programs);

// On a machine with PRINZO for every user (the machine values name its spooler), the user's
// installation, made on first use as the printer's first job would make it, so that a user who
// never printed can convert. Elsewhere nothing is made: a user-only installation is the user's
// own to make or remove.
Result<UserInstallation> ensureMachineInstallation(reg::RegistryStore& store);

// Creates or refreshes the installation. Files the user or Inkrest may have changed (prinzo.ini,
// gs_init.ps, gs_pdfwr.ps, stop.txt) are kept when present; the programs' own files are
// rewritten. Makes "PRINZO" the default printer when the user has none.
Result<void> install(reg::RegistryStore& store, const SetupOptions& options);

// Takes away what install made and what the printer left in the installation (job files, log,
// spool). PDFs in prinzo/output stay, and so does every folder that still holds something;
// the paths kept are returned.
Result<std::vector<std::string>> uninstall(reg::RegistryStore& store, const SetupOptions& options);

} // namespace vh::prinzo
