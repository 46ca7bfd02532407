// prinzo-print: submits a PostScript job to a printer, as lp does.
//   prinzo-print [-P PRINTER] [-T TITLE] [FILE.ps]     (standard input without FILE)
#include "platform/core/files.h"
#include "platform/printer/cups_printer_layer.h"
#include "platform/registry/registry_store.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string printer, title, file;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "-P" || arg == "-d" || arg == "-T" || arg == "-t") && i + 1 < argc)
            (arg == "-P" || arg == "-d" ? printer : title) = argv[++i];
        else if (arg == "--")
            file = i + 1 < argc ? argv[++i] : "";
        else if (!arg.empty() && arg[0] == '-' && arg != "-")
            return std::fprintf(stderr, "usage: prinzo-print [-P PRINTER] [-T TITLE] [FILE.ps]\n"), 2;
        else if (file.empty())
            file = arg;
        else
            return std::fprintf(stderr, "prinzo-print: one file at a time\n"), 2;
    }

    std::string stdinFolder;
    if (file.empty() || file == "-") {
        auto folder = vh::makeTempFolder("prinzo-print-");
        if (!folder)
            return std::fprintf(stderr, "prinzo-print: %s\n", folder.error().description.c_str()), 1;
        stdinFolder = *folder;
        file = stdinFolder + "/stdin.ps";
        std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        if (!vh::writeFileAtomic(file, bytes, {.mode = 0600, .durability = vh::Durability::Disposable})) {
            std::filesystem::remove_all(stdinFolder);
            return std::fprintf(stderr, "prinzo-print: cannot keep standard input\n"), 1;
        }
        if (title.empty())
            title = "stdin";
    }
    if (title.empty())
        title = std::filesystem::path(file).filename().string();

    auto layer = vh::printer::makeSystemPrinterLayer(vh::reg::defaultStore());
    auto submitted = layer->submit({printer, title, file});
    if (!stdinFolder.empty())
        std::filesystem::remove_all(stdinFolder);
    if (!submitted) {
        std::fprintf(stderr, "prinzo-print: %s\n", submitted.error().description.c_str());
        return 1;
    }
    return 0;
}
