// varnholt-office: the office automation service, started by bus activation.
#include "office/install_root.h"
#include "office/office_service.h"
#include "platform/core/program_info.h"
#include "platform/printer/cups_printer_layer.h"
#include "platform/registry/registry_store.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "varnholt-office",
            "usage: varnholt-office\n"
            "The office automation service. The session bus starts it when a program asks for\n"
            "org.varnholt.Office; it opens, converts and prints documents in a headless office suite\n"
            "and ends when its last client is gone.\n");
    QCoreApplication app(argc, argv);
    // Programs that add to Word find its start-up folder through the installation folder; the
    // service keeps one of its own. Without it the service still prints.
    if (auto registered
        = vh::office::registerInstallRoot(vh::reg::defaultStore(), vh::office::defaultOfficeFolder());
        !registered)
        std::fprintf(stderr, "varnholt-office: %s\n", registered.error().description.c_str());
    auto printers = vh::printer::makeSystemPrinterLayer(vh::reg::defaultStore());
    return vh::office::runOfficeService(vh::office::serviceOptionsFromEnvironment(), *printers);
}
