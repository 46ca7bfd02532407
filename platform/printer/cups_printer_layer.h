// The print system's printers (CUPS queues) beside those of the registry store: the printers a
// program prints to, whatever installed them.
#pragma once

#include "platform/printer/printer_layer.h"

namespace vh::printer {

// The queues of the print system that CUPS_SERVER (or the user's client.conf) names, with its
// default queue. A job is sent to the queue under its title and the call returns once the print
// system holds it. The print system's own default is the user's lpoptions; setDefaultPrinter
// fails here (the composed layer below keeps the user's choice in the registry store).
std::unique_ptr<PrinterLayer> makeCupsPrinterLayer();

// The printers a program sees: those of the registry store first (PRINZO of a user's own
// installation among them), then every queue of `system` of another name. The default is the
// registry store's "Default" when it names a printer of either, else the print system's. Setting
// the default keeps it in the registry store for any printer of either. A job goes to the
// registry store's printer of its name, else to the print system's queue.
std::unique_ptr<PrinterLayer> composePrinterLayers(
    reg::RegistryStore& store, std::unique_ptr<PrinterLayer> system);

// composePrinterLayers(store, makeCupsPrinterLayer()): what the programs print through.
std::unique_ptr<PrinterLayer> makeSystemPrinterLayer(reg::RegistryStore& store);

} // namespace vh::printer
