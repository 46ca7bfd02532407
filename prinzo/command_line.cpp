// The prinzo programs' command lines and environment.
#include "prinzo/command_line.h"

#include "platform/core/process.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace vh::prinzo {

namespace fs = std::filesystem;

namespace {

SetupCommand usageError(bool cups)
{
    // Only the cups flag is kept; every other field stays at its default, including parsed.
    SetupCommand command;
    command.cups = cups;
    return command;
}

// "--help" or "-h" among the options (not after "--", where a file may have any name).
bool asksForHelp(const std::vector<std::string>& arguments)
{
    // Options end at the first "--"; a "-h" after it is a file name.
    auto options = std::find(arguments.begin(), arguments.end(), "--");
    return std::any_of(
        arguments.begin(), options, [](const std::string& a) { return a == "--help" || a == "-h"; });
}

std::string absolute(const std::string& path)
{
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    // On error the path is returned unchanged. Otherwise it is made absolute and normalised, so
    // "a/../b" run from /home gives "/home/b".
    return ec ? path : p.lexically_normal().string();
}

std::string inFolder(const std::string& folder, const std::string& name)
{
    // An empty folder leaves the bare name.
    return folder.empty() ? name : (fs::path(folder) / name).string();
}

} // namespace

Getenv processEnvironment()
{
    // Reads the real process environment; other Getenv functions can be passed in its place.
    return [](const char* name) { return static_cast<const char*>(std::getenv(name)); };
}

std::vector<std::string> argumentsOf(int argc, char** argv)
{
    // Drops argv[0].
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

// Any error gives a default-constructed command. For example, "--install F T" queues ticket T,
// "--install F --text" gives Text, and "--install F --text T" is rejected. When several actions
// are given, the last one wins.
SpoolerCommand parseSpoolerCommand(const std::vector<std::string>& arguments)
{
    SpoolerCommand command;
    bool actionGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // A trailing "--install" with no value falls through to the final else and is rejected, as
        // is a second ticket.
        if (arg == "--install" && i + 1 < arguments.size()) {
            command.installFolder = arguments[++i];
        } else if (arg == "--regen" || arg == "--text" || arg == "--char" || arg == "--stationery") {
            actionGiven = true;
            command.action = arg == "--regen" ? SpoolerAction::Regenerate
                : arg == "--text"             ? SpoolerAction::Text
                : arg == "--char"             ? SpoolerAction::Char
                                              : SpoolerAction::Stationery;
        } else if (!arg.empty() && arg[0] != '-' && command.ticket.empty()) {
            command.ticket = arg;
        } else {
            return {};
        }
    }
    // Either a ticket or an action, never both.
    if (command.installFolder.empty() || actionGiven == !command.ticket.empty())
        return {};
    if (!actionGiven)
        command.action = SpoolerAction::Queue;
    command.parsed = Parsed::Run;
    return command;
}

bool displayAvailable(const Getenv& getenv)
{
    // Empty values count as unset.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = getenv(name); v && *v)
            return true;
    return false;
}

bool desktopSessionAvailable(const Getenv& getenv)
{
    const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    // A session bus address is enough even when there is no display.
    return displayAvailable(getenv) || (bus && *bus);
}

std::string saveAsProgram(const std::string& programFolder, const Getenv& getenv)
{
    std::string sibling = inFolder(programFolder, "prinzo-saveas");
    // The sibling next to the program is used only when VARNHOLT_TOOL_PRINZO_SAVEAS is unset and
    // the sibling is executable; otherwise toolPath decides.
    if (!getenv("VARNHOLT_TOOL_PRINZO_SAVEAS") && !programFolder.empty()
        && ::access(sibling.c_str(), X_OK) == 0)
        return sibling;
    return toolPath("prinzo-saveas");
}

std::string systemProgram(const std::string& programFolder, const std::string& name)
{
    if (!programFolder.empty()) {
        // First tries the program folder joined with VH_BIN_TO_LIBEXEC, normalised; it is used
        // only if it is executable.
        std::string installed
            = (fs::path(programFolder) / VH_BIN_TO_LIBEXEC / name).lexically_normal().string();
        if (::access(installed.c_str(), X_OK) == 0)
            return installed;
    }
    // Otherwise falls back to the name in the program folder itself.
    return inFolder(programFolder, name);
}

SetupCommand parseSetupCommand(const std::vector<std::string>& arguments)
{
    SetupCommand command;
    if (asksForHelp(arguments)) {
        command.parsed = Parsed::Help;
        return command;
    }
    // "--cups" is looked for first, so options before it are checked against cups mode. For
    // example, "--folder X --cups" is rejected because --folder is allowed only outside cups mode.
    command.cups = std::find(arguments.begin(), arguments.end(), "--cups") != arguments.end();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        bool hasValue = i + 1 < arguments.size();
        std::string* value = arg == "--spooler"         ? &command.spooler
            : arg == "--belltap"                        ? &command.belltap
            : arg == "--folder" && !command.cups        ? &command.folder
            : arg == "--backend" && command.cups        ? &command.backend
            : arg == "--ppd" && command.cups            ? &command.ppd
            : arg == "--cups-serverbin" && command.cups ? &command.serverBin
                                                        : nullptr;
        if (arg == "--cups")
            continue;
        // --remove takes no value; any other option needs a value allowed in the current mode.
        if (arg == "--remove")
            command.remove = true;
        else if (value && hasValue)
            *value = arguments[++i];
        else
            return usageError(command.cups);
    }
    command.parsed = Parsed::Run;
    return command;
}

SetupOptions setupOptions(const SetupCommand& command, const std::string& programFolder)
{
    SetupOptions options;
    // A relative folder is made absolute and given a trailing '/', which later code relies on when
    // joining names.
    options.folder = command.folder.empty() ? defaultInstallFolder() : absolute(command.folder);
    if (options.folder.back() != '/')
        options.folder += '/';
    options.spooler = command.spooler.empty() ? systemProgram(programFolder, "prinzo-spooler")
                                              : absolute(command.spooler);
    // belltap is looked for only in the program folder itself, not through systemProgram.
    options.belltap
        = command.belltap.empty() ? inFolder(programFolder, "belltap") : absolute(command.belltap);
    options.splash = systemProgram(programFolder, "prinzo-splash");
    return options;
}

// Unknown options and options missing their value give a default command. A second file gives a
// command carrying only the "one file at a time" problem.
PrintCommand parsePrintCommand(const std::vector<std::string>& arguments)
{
    PrintCommand command;
    if (asksForHelp(arguments)) {
        command.parsed = Parsed::Help;
        return command;
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        bool hasValue = i + 1 < arguments.size();
        if ((arg == "-P" || arg == "-d") && hasValue)
            command.printer = arguments[++i];
        else if ((arg == "-T" || arg == "-t") && hasValue)
            command.title = arguments[++i];
        else if (arg == "--")
            command.file = hasValue ? arguments[++i] : "";
        else if (!arg.empty() && arg[0] == '-' && arg != "-")
            return {};
        else if (command.file.empty())
            command.file = arg;
        else {
            PrintCommand wrong;
            wrong.problem = "one file at a time";
            return wrong;
        }
    }
    command.parsed = Parsed::Run;
    return command;
}

// Uses the explicit title if there is one, then "stdin" for standard input, then the file name
// without its folders, so "/tmp/a/Plan.odt" gives "Plan.odt".
std::string printTitle(const PrintCommand& command)
{
    if (!command.title.empty())
        return command.title;
    if (command.fromStandardInput())
        return "stdin";
    return fs::path(command.file).filename().string();
}

} // namespace vh::prinzo
