// ferrox-desktop: converts documents chosen in a file manager to PDF through Ferrox, with
// desktop notifications instead of a window.
#include "desktop/convert/desktop_convert.h"
#include "desktop/notify/desktop_notifier.h"
#include "platform/core/launcher.h"
#include "platform/core/program_info.h"
#include "server/client/convert_cli.h"
#include "server/client/ferrox_client.h"

#include <QCoreApplication>

#include <filesystem>
#include <iostream>

// Runs ferrox-desktop: an info request is answered before any Qt object exists, then the
// application object is made so the D-Bus notifier has an event loop. The arguments are read
// against the current folder, or an empty path if that cannot be found. A bad command line prints
// the error and the usage and exits with 2; otherwise runDesktopConvert's own status is returned,
// and the Ferrox client is made only when it calls the factory.
int main(int argc, char** argv)
{
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "ferrox-desktop", vh::desktop::kDesktopConvertUsage);
    QCoreApplication app(argc, argv);
    vh::ferrox::installQuietBusMessages();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::error_code ec;
    auto request = vh::desktop::parseDesktopArguments(arguments, std::filesystem::current_path(ec).string());
    if (!request.ok()) {
        std::cerr << "ferrox-desktop: " << request.error().description << "\n"
                  << vh::desktop::kDesktopConvertUsage;
        return 2;
    }
    vh::desktop::DesktopNotifier notifier(
        QStringLiteral("Dropwell"), QStringLiteral("org.varnholt.Dropwell"));
    const vh::desktop::DesktopOptions options {.language = vh::desktop::languageOfEnvironment()};
    return vh::desktop::runDesktopConvert(
        *request, [] { return vh::ferrox::FerroxClient::create(); }, notifier, vh::systemLauncher(),
        std::cerr, options);
}
