// prinzo-spooler: the PRINZO printer's spooler, and the work behind its scripts.
//   prinzo-spooler --install FOLDER TICKET     print the queued jobs (started by the printer layer)
//   prinzo-spooler --install FOLDER --regen | --text | --char | --stationery
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "prinzo/spooler.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr,
        "usage: prinzo-spooler --install FOLDER (TICKET | --regen | --text | --char | --stationery)\n");
    return 2;
}

bool displayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v)
            return true;
    return false;
}

// The Save As dialog lives in its own small program, so the spooler starts without a GUI toolkit.
std::optional<std::string> askSaveAs(const std::string& suggestion)
{
    std::string program = vh::toolPath("prinzo-saveas");
    std::filesystem::path sibling
        = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "prinzo-saveas";
    if (!std::getenv("VARNHOLT_TOOL_PRINZO_SAVEAS") && ::access(sibling.c_str(), X_OK) == 0)
        program = sibling.string();
    auto folder = vh::makeTempFolder("prinzo-saveas-");
    if (!folder)
        return std::nullopt;
    std::string answer = *folder + "/answer";
    vh::SpawnOptions dialog;
    dialog.program = program;
    dialog.arguments = {suggestion, answer};
    dialog.window = vh::Window::Shown;
    dialog.output = vh::Output::Discard;
    auto status = vh::runProcess(dialog);
    auto chosen = vh::readFile(answer);
    std::filesystem::remove_all(*folder);
    if (!status || !status->success() || !chosen || chosen->empty())
        return std::nullopt;
    return *chosen;
}

} // namespace

int main(int argc, char** argv)
{
    std::string install, ticket, action;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--install" && i + 1 < argc)
            install = argv[++i];
        else if (arg == "--regen" || arg == "--text" || arg == "--char" || arg == "--stationery")
            action = arg;
        else if (!arg.empty() && arg[0] != '-' && ticket.empty())
            ticket = arg;
        else
            return usage();
    }
    if (install.empty() || action.empty() == ticket.empty())
        return usage();

    vh::prinzo::SpoolerOptions options {install, {}};
    if (displayAvailable())
        options.askSaveAs = askSaveAs;
    vh::prinzo::Spooler spooler(std::move(options));

    vh::Result<void> done;
    if (action == "--regen") {
        auto pdf = spooler.regenerate();
        done = pdf ? vh::Result<void>() : vh::Result<void>(pdf.error());
    } else if (action == "--text") {
        done = spooler.extractText();
    } else if (action == "--char") {
        done = spooler.writeCharFile();
    } else if (action == "--stationery") {
        done = spooler.makeStationery();
    } else {
        spooler.runQueue(std::filesystem::path(ticket).parent_path().string());
        return 0;
    }
    if (!done) {
        std::fprintf(stderr, "prinzo-spooler: %s\n", done.error().description.c_str());
        return 1;
    }
    return 0;
}
