// ferrox-convert: converts documents to PDF through the Ferrox server on the session bus.
#include "platform/core/program_info.h"
#include "server/client/convert_cli.h"
#include "server/client/ferrox_client.h"

#include <QCoreApplication>
#include <filesystem>

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Info requests are answered before QCoreApplication exists, so they need no bus or client.
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "ferrox-convert", vh::ferrox::kConvertUsage);
    QCoreApplication app(argc, argv);
    // Installed before FerroxClient::create, so owner notes raised while the converter is being
    // created are filtered too.
    vh::ferrox::installQuietBusMessages();
    // The program name is dropped, as parseConvertArguments expects.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto request = vh::ferrox::parseConvertArguments(arguments, std::filesystem::current_path().string());
    if (!request.ok()) {
        std::cerr << "ferrox-convert: " << request.error().description << "\n" << vh::ferrox::kConvertUsage;
        // Usage errors exit with 2, distinct from 1 (a document failed) and 3 (no server).
        return 2;
    }
    auto client = vh::ferrox::FerroxClient::create();
    if (!client.ok()) {
        std::cerr << "ferrox-convert: " << client.error().description << "\n";
        return 3;
    }
    // The redrawn status line is used only when stderr is a terminal, so redirected logs get no
    // escape sequences.
    const auto progress
        = ::isatty(STDERR_FILENO) ? vh::ferrox::Progress::Terminal : vh::ferrox::Progress::None;
    return vh::ferrox::runConvert(*request, **client, std::cout, std::cerr, progress);
}
