// The command lines of prinzo-spooler, prinzo-setup and prinzo-print, and what they take from the
// environment, parsed apart from the programs so that every form can be tested without running one.
#pragma once

#include "prinzo/installer.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vh::prinzo {

// What a parsed command line asks for.
enum class Parsed {
    Run, // do the work
    Help, // print the help text to standard output, exit 0
    Usage, // print the usage (or `problem`) to standard error, exit 2
};

// Looks up an environment variable; nullptr when it is not set. Tests pass a table.
using Getenv = std::function<const char*(const char* name)>;
Getenv processEnvironment();

// The program's arguments without its own name.
std::vector<std::string> argumentsOf(int argc, char** argv);

// --- prinzo-spooler --install FOLDER (TICKET | --regen | --text | --char | --stationery)

inline constexpr std::string_view kSpoolerUsage
    = "usage: prinzo-spooler --install FOLDER (TICKET | --regen | --text | --char | --stationery)\n";

enum class SpoolerAction { Queue, Regenerate, Text, Char, Stationery };

struct SpoolerCommand {
    Parsed parsed = Parsed::Usage;
    std::string installFolder;
    SpoolerAction action = SpoolerAction::Queue;
    std::string ticket; // with Queue: a ticket in the spool folder to work through
};
SpoolerCommand parseSpoolerCommand(const std::vector<std::string>& arguments);

// A Save As dialog can be shown: DISPLAY or WAYLAND_DISPLAY is set and not empty.
bool displayAvailable(const Getenv& getenv);

// The user has a desktop session to show or mail a PDF from: a display, or a session bus (the
// print system's backend passes one on only for a user who is logged in).
bool desktopSessionAvailable(const Getenv& getenv);

// The Save As program: prinzo-saveas beside the spooler (`programFolder`) when it is there and
// VARNHOLT_TOOL_PRINZO_SAVEAS does not point elsewhere, else the one toolPath finds.
std::string saveAsProgram(const std::string& programFolder, const Getenv& getenv);

// A program that only the system runs (the spooler, the splash), for programs installed in
// `programFolder`: the toolkit's libexec folder of that installation when the program is there,
// else the one in `programFolder` itself (a build tree).
std::string systemProgram(const std::string& programFolder, const std::string& name);

// --- prinzo-setup

inline constexpr std::string_view kSetupUsage
    = "usage: prinzo-setup [--folder DIR] [--spooler PATH] [--belltap PATH] [--remove]\n";
inline constexpr std::string_view kSetupCupsUsage
    = "usage: prinzo-setup --cups [--remove] [--backend FILE] [--ppd FILE] [--cups-serverbin DIR]\n"
      "                    [--spooler PATH] [--belltap PATH]\n";
inline constexpr std::string_view kSetupHelp
    = "usage: prinzo-setup [--folder DIR] [--spooler PATH] [--belltap PATH] [--remove]\n"
      "       prinzo-setup --cups [--remove] [--backend FILE] [--ppd FILE] [--cups-serverbin DIR]\n"
      "                    [--spooler PATH] [--belltap PATH]\n"
      "Creates (or removes) the user's PRINZO installation; with --cups (root) the CUPS queue PRINZO\n"
      "for every user. Exit status: 0 done, 1 failed, 2 usage.\n";

struct SetupCommand {
    Parsed parsed = Parsed::Usage;
    bool cups = false; // the machine's CUPS queue instead of the user's installation
    bool remove = false;
    // As given ("" when not): the user's installation takes the first three, the queue the rest.
    std::string folder, spooler, belltap;
    std::string backend, ppd, serverBin;
};
// Without --cups the queue's options are usage errors, and with it --folder is.
SetupCommand parseSetupCommand(const std::vector<std::string>& arguments);

// The user's installation a parsed command asks for: given paths made absolute, the folder
// defaulting to defaultInstallFolder() (ending in "/"), the programs to those in `programFolder`.
SetupOptions setupOptions(const SetupCommand& command, const std::string& programFolder);

// --- prinzo-print [-P PRINTER] [-T TITLE] [FILE.ps]

inline constexpr std::string_view kPrintUsage = "usage: prinzo-print [-P PRINTER] [-T TITLE] [FILE.ps]\n";
inline constexpr std::string_view kPrintHelp
    = "usage: prinzo-print [-P PRINTER] [-T TITLE] [FILE.ps]\n"
      "Hands a PostScript job to a printer (PRINZO's spooler or a CUPS queue), standard input without\n"
      "FILE. Exit status: 0 handed over, 1 failed, 2 usage.\n";

struct PrintCommand {
    Parsed parsed = Parsed::Usage;
    std::string problem; // a usage error's own message, "" for the usage text
    std::string printer; // "" = the default printer
    std::string title; // "" = the file's name, "stdin" for standard input
    std::string file; // "" or "-" = standard input
    bool fromStandardInput() const { return file.empty() || file == "-"; }
};
// -d and -t are taken for -P and -T, as lp spells them; "--" ends the options.
PrintCommand parsePrintCommand(const std::vector<std::string>& arguments);

// The job's title: the one given, else "stdin" for standard input, else the file's name.
std::string printTitle(const PrintCommand& command);

} // namespace vh::prinzo
