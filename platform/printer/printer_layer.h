// The printer layer: installed printers and each user's default printer, kept in the registry
// store, and submitting a job (PostScript, or a PDF the printer's side renders) to a printer. A printer's
// spooler runs on its own: submitting returns once the job is handed over, not when the output is made.
//
// Registry layout:
//   HKEY_LOCAL_MACHINE "Software\Varnholt\Printers\<device name>"
//       "Spooler"       the spooler's command line (shell word rules, never run by a shell);
//                       the layer appends the path of the job's ticket as the last argument
//       "Spool Folder"  where jobs wait for the spooler (see spool_folder.h)
//   HKEY_CURRENT_USER "Software\Varnholt\Printers" "Default"   the user's default printer
#pragma once

#include "platform/core/result.h"
#include "platform/printer/spool_folder.h"
#include "platform/registry/registry_store.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vh::printer {

inline constexpr std::string_view kPrintersKey = "Software\\Varnholt\\Printers";
inline constexpr std::string_view kSpoolerValue = "Spooler";
inline constexpr std::string_view kSpoolFolderValue = "Spool Folder";
inline constexpr std::string_view kDefaultValue = "Default";

struct PrintJob {
    std::string printer; // device name, e.g. "PRINZO"; "" means the default printer
    std::string title; // the document's name, as the spooler shows and uses it
    // The job: PostScript, or a PDF (told apart by its first bytes, "%PDF-"), which the printer's
    // side turns into PostScript, as a print system renders a spooled job for its printer. The
    // layer copies it; the caller keeps its file.
    std::string document;
};

struct PrinterEntry {
    std::string name; // device name, compared exactly
    std::string spooler; // command line; the ticket path is appended
    std::string spoolFolder; // absolute folder, created on demand
};

// The interface the system prints through; the registry-backed layer below is the real one,
// FakePrinterLayer (fake_printer_layer.h) its twin for tests.
class PrinterLayer {
public:
    virtual ~PrinterLayer() = default;
    virtual std::vector<std::string> installedPrinters() = 0;
    virtual std::string defaultPrinter() = 0; // "" when the user has none
    virtual Result<void> setDefaultPrinter(const std::string& name) = 0;
    // Copies the job into the printer's spool folder and starts its spooler detached (its own
    // session, standard files on /dev/null; nobody has to wait for it). Fails when the printer is unknown (or
    // there is no default printer), the file cannot be read, or the spooler cannot be started; a failed
    // submission leaves nothing behind in the spool folder.
    virtual Result<void> submit(const PrintJob& job) = 0;
};

// The printers registered in `store` (by prinzo-setup and the like). The store must outlive the
// layer.
std::unique_ptr<PrinterLayer> makeRegistryPrinterLayer(reg::RegistryStore& store);
// Submits as that layer does, for a caller that then waits for the job's result (the print
// system's backend, which reports it): AwaitedJob::wait.
Result<AwaitedJob> submitAwaited(reg::RegistryStore& store, const PrintJob& job);

// Installers' side of the registry layout. Registering again replaces the entry.
Result<void> registerPrinter(reg::RegistryStore& store, const PrinterEntry& entry);
// Removes the printer and, when it was the user's default, the default.
Result<void> unregisterPrinter(reg::RegistryStore& store, const std::string& name);
// The entry of an installed printer; the name must match exactly (the registry compares without
// regard to case, device names do not).
Result<PrinterEntry> findPrinter(reg::RegistryStore& store, const std::string& name);

} // namespace vh::printer
