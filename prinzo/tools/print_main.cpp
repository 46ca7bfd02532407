// prinzo-print: submits a PostScript or PDF job to a printer, as lp does. The command line is read by
// command_line.h.
#include "platform/core/files.h"
#include "platform/core/program_info.h"
#include "platform/printer/cups_printer_layer.h"
#include "platform/registry/registry_store.h"
#include "prinzo/command_line.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    using namespace vh::prinzo;
    // Only a version request is answered before parsing; any other request goes on to
    // parsePrintCommand.
    if (vh::infoRequest(argc, argv) == vh::InfoRequest::Version)
        return vh::answerInfo(vh::InfoRequest::Version, "prinzo-print", {});
    PrintCommand command = parsePrintCommand(argumentsOf(argc, argv));
    if (command.parsed == Parsed::Help)
        return std::fputs(kPrintHelp.data(), stdout), 0;
    if (command.parsed == Parsed::Usage) {
        // A usage error with no problem text prints the short usage, and one with a problem prints
        // just that problem; both exit with status 2.
        if (command.problem.empty())
            return std::fputs(kPrintUsage.data(), stderr), 2;
        return std::fprintf(stderr, "prinzo-print: %s\n", command.problem.c_str()), 2;
    }

    // stdinFolder stays empty unless standard input was copied, and that emptiness later decides
    // whether a temporary folder is removed.
    std::string file = command.file, stdinFolder;
    if (command.fromStandardInput()) {
        auto folder = vh::makeTempFolder("prinzo-print-");
        if (!folder)
            return std::fprintf(stderr, "prinzo-print: %s\n", folder.error().description.c_str()), 1;
        stdinFolder = *folder;
        file = stdinFolder + "/stdin.ps";
        // All of standard input is read into memory first, so the job file is written whole, or
        // not at all, before anything is submitted.
        std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        if (!vh::writeFileAtomic(file, bytes, {.mode = 0600, .durability = vh::Durability::Disposable})) {
            // The temporary folder is removed here on a failed write, because the cleanup after
            // submission is not reached on this path.
            std::filesystem::remove_all(stdinFolder);
            return std::fprintf(stderr, "prinzo-print: cannot keep standard input\n"), 1;
        }
    }

    auto layer = vh::printer::makeSystemPrinterLayer(vh::reg::defaultStore());
    auto submitted = layer->submit({command.printer, printTitle(command), file});
    // The copy of standard input is removed once submit returns, whether or not it succeeded,
    // before the result is looked at.
    if (!stdinFolder.empty())
        std::filesystem::remove_all(stdinFolder);
    if (!submitted)
        return std::fprintf(stderr, "prinzo-print: %s\n", submitted.error().description.c_str()), 1;
    return 0;
}
