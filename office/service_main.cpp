// varnholt-office: the office automation service, started by bus activation.
#include "office/office_service.h"
#include "platform/printer/cups_printer_layer.h"
#include "platform/registry/registry_store.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    auto printers = vh::printer::makeSystemPrinterLayer(vh::reg::defaultStore());
    return vh::office::runOfficeService(vh::office::serviceOptionsFromEnvironment(), *printers);
}
