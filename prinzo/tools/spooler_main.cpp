// prinzo-spooler: the PRINZO printer's spooler, and the work behind its scripts.
//   prinzo-spooler --install FOLDER TICKET     print the queued jobs (started by the printer layer)
//   prinzo-spooler --install FOLDER --regen | --text | --char | --stationery
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/program_info.h"
#include "prinzo/command_line.h"
#include "prinzo/spooler.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The Save As dialog lives in its own small program, so the spooler starts without a GUI toolkit.
std::optional<std::string> askSaveAs(const std::string& suggestion)
{
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    auto folder = vh::makeTempFolder("prinzo-saveas-");
    if (!folder)
        return std::nullopt;
    std::string answer = *folder + "/answer";
    vh::SpawnOptions dialog;
    dialog.program = vh::prinzo::saveAsProgram(self, vh::prinzo::processEnvironment());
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
    using namespace vh::prinzo;
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "prinzo-spooler",
            std::string(kSpoolerUsage)
                + "The PRINZO printer's spooler: prinzo-print starts it to turn the queued jobs of the\n"
                  "installation FOLDER into PDFs; the installation's scripts run it to make the last PDF\n"
                  "anew, to extract its text or its characters' positions, or to make stationery.\n");
    SpoolerCommand command = parseSpoolerCommand(argumentsOf(argc, argv));
    if (command.parsed != Parsed::Run)
        return std::fputs(kSpoolerUsage.data(), stderr), 2;

    SpoolerOptions options {command.installFolder, {}};
    // The print system's backend starts the spooler without a display or session bus when the
    // user has no desktop session: then there is nothing to show the PDF in or mail it from.
    // Without a display there is nobody to ask for a name either.
    options.desktop = desktopSessionAvailable(processEnvironment());
    if (displayAvailable(processEnvironment()))
        options.askSaveAs = askSaveAs;
    Spooler spooler(std::move(options));

    vh::Result<void> done;
    switch (command.action) {
    case SpoolerAction::Queue:
        spooler.runQueue(std::filesystem::path(command.ticket).parent_path().string());
        return 0;
    case SpoolerAction::Regenerate:
        if (auto pdf = spooler.regenerate(); !pdf)
            done = pdf.error();
        break;
    case SpoolerAction::Text:
        done = spooler.extractText();
        break;
    case SpoolerAction::Char:
        done = spooler.writeCharFile();
        break;
    case SpoolerAction::Stationery:
        done = spooler.makeStationery();
        break;
    }
    if (!done)
        return std::fprintf(stderr, "prinzo-spooler: %s\n", done.error().description.c_str()), 1;
    return 0;
}
