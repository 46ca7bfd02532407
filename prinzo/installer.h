// prinzo-setup's work: a PRINZO installation in a folder, the printer "PRINZO" registered with
// its spooler, and the machine values the programs read (the install folder, the notifier).
#pragma once

#include "platform/core/result.h"
#include "platform/registry/registry_store.h"

#include <string>
#include <vector>

namespace vh::prinzo {

struct SetupOptions {
    std::string folder; // the install folder (the one holding "prinzo/"); "/" added
    std::string spooler; // absolute path of prinzo-spooler
    std::string belltap; // absolute path of belltap, for "EndProcessExe"
    std::string splash; // absolute path of prinzo-splash ("" for none)
};

// $XDG_DATA_HOME/prinzo/, else ~/.local/share/prinzo/.
std::string defaultInstallFolder();

// Creates or refreshes the installation. Files the user or Inkrest may have changed (prinzo.ini,
// gs_init.ps, gs_pdfwr.ps, stop.txt) are kept when present; the programs' own files are
// rewritten. Makes "PRINZO" the default printer when the user has none.
Result<void> install(reg::RegistryStore& store, const SetupOptions& options);

// Takes away what install made and what the printer left in the installation (job files, log,
// spool). PDFs in prinzo/output stay, and so does every folder that still holds something;
// the paths kept are returned.
Result<std::vector<std::string>> uninstall(reg::RegistryStore& store, const SetupOptions& options);

} // namespace vh::prinzo
