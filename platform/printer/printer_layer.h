// The printer layer: installed printers and each user's default printer, kept in the registry
// store, and submitting a PostScript job to a printer. A printer's spooler runs on its own:
// submitting returns once the job is handed over, not when the output is made.
#pragma once

#include "core/result.h"
#include "registry/registry_store.h"

#include <string>
#include <vector>

namespace vh::printer {

struct PrintJob {
    std::string printer;         // device name, e.g. "PRINZO"; "" means the default printer
    std::string title;           // the document's name, as the spooler shows and uses it
    std::string postscriptFile;  // the job; the layer copies it, the caller keeps its file
};

// The interface the system prints through; the registry-backed layer below is the real one,
// tests may give their own twin.
class PrinterLayer {
public:
    virtual ~PrinterLayer() = default;
    virtual std::vector<std::string> installedPrinters() = 0;
    virtual std::string defaultPrinter() = 0;              // "" when the user has none
    virtual Result<void> setDefaultPrinter(const std::string& name) = 0;
    virtual Result<void> submit(const PrintJob& job) = 0;
};

// The printers registered in `store` (by prinzo-setup and the like).
std::unique_ptr<PrinterLayer> makeRegistryPrinterLayer(reg::RegistryStore& store);

} // namespace vh::printer
