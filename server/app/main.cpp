// ferrox: the conversion server. Started by the session bus when a client asks for
// "org.varnholt.Ferrox"; ends a few seconds after its last converter is released.
#include "office/client/office_client.h"
#include "platform/core/program_info.h"
#include "platform/printer/cups_printer_layer.h"
#include "platform/registry/registry_store.h"
#include "prinzo/installer.h"
#include "server/app/widgets_message_seam.h"
#include "server/converter/office_drivers.h"
#include "server/dbus/ferrox_server.h"
#include "server/dbus/program_environment.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    using namespace vh::ferrox;
    // Any info request is answered before an application object exists, so it works without a
    // display.
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "ferrox",
            "usage: ferrox\n"
            "The Ferrox conversion server. The session bus starts it when a program asks for\n"
            "org.varnholt.Ferrox; it converts documents to PDF through the PRINZO printer and ends a\n"
            "few seconds after its last converter is released. ferrox-convert is its command line.\n");
    // One lookup over getenv is shared by hasDisplay and applyEnvironment, so both read the same
    // process environment.
    const EnvironmentLookup environment = [](const char* name) -> const char* { return std::getenv(name); };
    // Boxes need a display; without one the server runs windowless and logs them.
    const bool haveDisplay = hasDisplay(environment);
    // A QApplication is made only when there is a display, since widgets need one; otherwise a
    // QCoreApplication is used, both held through the base type.
    std::unique_ptr<QCoreApplication> app = haveDisplay ? std::make_unique<QApplication>(argc, argv)
                                                        : std::make_unique<QCoreApplication>(argc, argv);
    app->setApplicationName("ferrox");

    vh::reg::RegistryStore& store = vh::reg::defaultStore();
    auto printers = vh::printer::makeSystemPrinterLayer(store);
    auto office = vh::automation::makeOfficeServiceFactory();
    std::unique_ptr<MessageSeam> messages;
    // The same display test chooses between modal boxes and log lines.
    if (haveDisplay)
        messages = std::make_unique<WidgetsMessageSeam>();
    else
        messages = std::make_unique<LogMessageSeam>();

    // The options keep raw pointers to store, printers, messages and the office factory; all of
    // these are locals declared before server, so they outlive it and app->exec().
    ServerOptions options;
    options.converter.store = &store;
    options.converter.printers = printers.get();
    options.converter.messages = messages.get();
    // Each print session gets its own OfficeDrivers built on the one shared office factory.
    options.converter.makeDrivers = [factory = office.get()](PrintSession& session) {
        return std::make_unique<OfficeDrivers>(session, *factory);
    };
    // A failure to make the installation is only logged and does not stop the server; an
    // installation that already existed prints nothing.
    options.converter.prepareInstallation = [&store] {
        auto installation = vh::prinzo::ensureMachineInstallation(store);
        if (!installation)
            std::fprintf(stderr, "ferrox: cannot make the PRINZO installation: %s\n",
                installation.error().description.c_str());
        else if (installation->made)
            std::fprintf(stderr, "ferrox: PRINZO installed in %s\n", installation->folder.c_str());
    };
    // This is applied after the fields above are filled, to the options the server is built from.
    applyEnvironment(options, environment);

    FerroxServer server(QDBusConnection::sessionBus(), std::move(options));
    // If publishing on the session bus fails, the program exits with status 1 before the event
    // loop starts.
    if (auto published = server.publish(); !published.ok()) {
        std::fprintf(stderr, "ferrox: %s\n", published.error().description.c_str());
        return 1;
    }
    // The server's idle signal quits the event loop, so main returns and the process ends.
    QObject::connect(&server, &FerroxServer::idle, app.get(), &QCoreApplication::quit);
    return app->exec();
}
