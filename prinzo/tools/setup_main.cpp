// prinzo-setup: creates the PRINZO installation and registers the printer; with --cups, the
// machine's CUPS queue. The command line is read by command_line.h.
#include "platform/core/program_info.h"
#include "platform/registry/registry_store.h"
#include "prinzo/command_line.h"
#include "prinzo/cups_install.h"
#include "prinzo/installer.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace vh::prinzo;
    // Only a version request is answered before parsing; any other request goes on to
    // parseSetupCommand.
    if (vh::infoRequest(argc, argv) == vh::InfoRequest::Version)
        return vh::answerInfo(vh::InfoRequest::Version, "prinzo-setup", {});
    SetupCommand command = parseSetupCommand(argumentsOf(argc, argv));
    if (command.parsed == Parsed::Help)
        return std::fputs(kSetupHelp.data(), stdout), 0;
    // The usage text depends on whether --cups was seen, so the parser sets cups even when it
    // reports a usage error.
    if (command.parsed == Parsed::Usage)
        return std::fputs((command.cups ? kSetupCupsUsage : kSetupUsage).data(), stderr), 2;

    std::error_code ec;
    // The folder of the running program comes from /proc/self/exe; on failure ec is set and the
    // path is empty, so programFolder becomes "".
    std::string programFolder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    // With --cups the CUPS setup does all the work and its result is the exit status; the registry
    // store is not opened on this path.
    if (command.cups)
        return cupsSetupCommand(command, programFolder);

    SetupOptions options = setupOptions(command, programFolder);
    auto& store = vh::reg::defaultStore();
    if (command.remove) {
        auto kept = uninstall(store, options);
        if (!kept)
            return std::fprintf(stderr, "prinzo-setup: %s\n", kept.error().description.c_str()), 1;
        // uninstall succeeds with the paths it left because they were not empty, and each one is
        // reported.
        for (const auto& path : *kept)
            std::printf("kept %s (not empty)\n", path.c_str());
        std::printf("PRINZO removed from %s\n", options.folder.c_str());
        return 0;
    }
    // A missing or non-executable spooler or belltap only warns, and installation goes on, so
    // those programs can be put in place afterwards.
    for (const std::string* program : {&options.spooler, &options.belltap})
        if (::access(program->c_str(), X_OK) != 0)
            std::fprintf(stderr, "prinzo-setup: warning: %s is not there yet\n", program->c_str());
    if (auto done = install(store, options); !done)
        return std::fprintf(stderr, "prinzo-setup: %s\n", done.error().description.c_str()), 1;
    std::printf("PRINZO installed in %s\n", options.folder.c_str());
    return 0;
}
