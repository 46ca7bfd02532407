// The command lines of prinzo-spooler, prinzo-setup and prinzo-print, and what they read from the
// environment.
#include "prinzo/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

using namespace vh::prinzo;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Builds a Getenv from a fixed table, so the parsers read a made-up environment instead of the
// process's. A name missing from the table gives nullptr. A name mapped to "" gives an empty
// string, which lets the cases below tell unset apart from set but empty.
Getenv tableEnvironment(std::map<std::string, std::string> values)
{
    // The map is moved into the lambda, so the pointers it returns point into the lambda's own
    // strings and stay valid as long as the returned Getenv lives.
    return [values = std::move(values)](const char* name) -> const char* {
        auto found = values.find(name);
        return found == values.end() ? nullptr : found->second.c_str();
    };
}

TEST(SpoolerCommandLine, Forms)
{
    // The action defaults to Queue and the ticket to empty, so Usage rows and rows for a named
    // action list only what they check.
    struct Case {
        const char* name;
        Args args;
        Parsed parsed;
        SpoolerAction action = SpoolerAction::Queue;
        std::string ticket = "";
    };
    // The ticket may stand before or after --install. Exactly one of a ticket or an action flag is
    // taken, --install needs a value, and any other option is a usage error.
    const Case cases[] = {
        {"ticket", {"--install", "/i/", "/spool/job.ticket"}, Parsed::Run, SpoolerAction::Queue,
            "/spool/job.ticket"},
        {"ticket first", {"/spool/t", "--install", "/i/"}, Parsed::Run, SpoolerAction::Queue, "/spool/t"},
        {"regen", {"--install", "/i/", "--regen"}, Parsed::Run, SpoolerAction::Regenerate},
        {"text", {"--install", "/i/", "--text"}, Parsed::Run, SpoolerAction::Text},
        {"char", {"--install", "/i/", "--char"}, Parsed::Run, SpoolerAction::Char},
        {"stationery", {"--install", "/i/", "--stationery"}, Parsed::Run, SpoolerAction::Stationery},
        {"nothing", {}, Parsed::Usage},
        {"no install folder", {"--regen"}, Parsed::Usage},
        {"install without value", {"/spool/t", "--install"}, Parsed::Usage},
        {"neither ticket nor action", {"--install", "/i/"}, Parsed::Usage},
        {"ticket and action", {"--install", "/i/", "/spool/t", "--text"}, Parsed::Usage},
        {"two tickets", {"--install", "/i/", "/spool/a", "/spool/b"}, Parsed::Usage},
        {"unknown option", {"--install", "/i/", "--pdf"}, Parsed::Usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpoolerCommand command = parseSpoolerCommand(c.args);
        // ASSERT_EQ returns from the whole test body, so a wrong outcome here also skips every
        // later row.
        ASSERT_EQ(command.parsed, c.parsed);
        if (c.parsed != Parsed::Run)
            continue;
        // Every Run row passes "/i/" as the install folder, so it is checked as a constant.
        EXPECT_EQ(command.installFolder, "/i/");
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.ticket, c.ticket);
    }
}

// Empty values count as absent. A display needs a non-empty DISPLAY or WAYLAND_DISPLAY, and a
// desktop session needs a non-empty DBUS_SESSION_BUS_ADDRESS; the two are judged apart.
TEST(SpoolerCommandLine, DisplayFromEnvironment)
{
    EXPECT_FALSE(displayAvailable(tableEnvironment({})));
    EXPECT_FALSE(displayAvailable(tableEnvironment({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}})));
    EXPECT_TRUE(displayAvailable(tableEnvironment({{"DISPLAY", ":0"}})));
    EXPECT_TRUE(displayAvailable(tableEnvironment({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}})));
    // A session bus without a display: PDFs are shown and mailed through it, nobody is asked.
    const auto busOnly = tableEnvironment({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}});
    EXPECT_FALSE(displayAvailable(busOnly));
    EXPECT_TRUE(desktopSessionAvailable(busOnly));
    EXPECT_FALSE(desktopSessionAvailable(tableEnvironment({{"DBUS_SESSION_BUS_ADDRESS", ""}})));
}

TEST(SpoolerCommandLine, SaveAsProgramBesideTheSpoolerUnlessPointedElsewhere)
{
    // The process id in the folder name keeps parallel runs from sharing the folder.
    fs::path folder = fs::temp_directory_path() / ("vh-saveas-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string sibling = (folder / "prinzo-saveas").string();

    // Not there: the one on PATH.
    EXPECT_EQ(saveAsProgram(folder.string(), tableEnvironment({})), "prinzo-saveas");
    // The sibling is written as a shell script and given owner read, write and execute, so a
    // runnable program exists before the second lookup.
    std::ofstream(sibling) << "#!/bin/sh\n";
    fs::permissions(sibling, fs::perms::owner_all);
    EXPECT_EQ(saveAsProgram(folder.string(), tableEnvironment({})), sibling);
    // A test's own program wins over the sibling.
    EXPECT_NE(
        saveAsProgram(folder.string(), tableEnvironment({{"VARNHOLT_TOOL_PRINZO_SAVEAS", "/x"}})), sibling);
    fs::remove_all(folder);
}

TEST(SetupCommandLine, Forms)
{
    // The strings run folder, spooler, backend, serverBin in that order, so the "queue" row sets
    // spooler "s", backend "b" and serverBin "/sb".
    struct Case {
        const char* name;
        Args args;
        Parsed parsed;
        bool cups = false;
        bool remove = false;
        std::string folder = "", spooler = "", backend = "", serverBin = "";
    };
    // A help flag wins wherever it stands, and queue options need --cups. --folder is refused with
    // --cups, yet cups is still reported as set. Order is free: --remove before --cups still gives
    // a removing queue run.
    const Case cases[] = {
        {"defaults", {}, Parsed::Run},
        {"user installation", {"--folder", "d", "--spooler", "s", "--remove"}, Parsed::Run, false, true, "d",
            "s"},
        {"queue", {"--cups", "--backend", "b", "--cups-serverbin", "/sb", "--spooler", "s"}, Parsed::Run,
            true, false, "", "s", "b", "/sb"},
        {"queue removed, --cups last", {"--remove", "--cups"}, Parsed::Run, true, true},
        {"help", {"--help"}, Parsed::Help},
        {"help among others", {"--cups", "-h"}, Parsed::Help},
        {"queue option without --cups", {"--backend", "b"}, Parsed::Usage},
        {"folder with --cups", {"--cups", "--folder", "d"}, Parsed::Usage, true},
        {"value missing", {"--folder"}, Parsed::Usage},
        {"unknown", {"--force"}, Parsed::Usage},
        {"stray word", {"here"}, Parsed::Usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupCommand command = parseSetupCommand(c.args);
        ASSERT_EQ(command.parsed, c.parsed);
        EXPECT_EQ(command.cups, c.cups); // picks the usage line as well
        if (c.parsed != Parsed::Run)
            continue;
        EXPECT_EQ(command.remove, c.remove);
        EXPECT_EQ(command.folder, c.folder);
        EXPECT_EQ(command.spooler, c.spooler);
        EXPECT_EQ(command.backend, c.backend);
        EXPECT_EQ(command.serverBin, c.serverBin);
    }
}

TEST(SetupCommandLine, OptionsResolvedAgainstTheProgramFolder)
{
    // With no options, the folder is the default and each program is looked up in the given
    // program folder under its own name.
    SetupOptions defaults = setupOptions(parseSetupCommand({}), "/opt/vh/bin");
    EXPECT_EQ(defaults.folder, defaultInstallFolder());
    EXPECT_EQ(defaults.spooler, "/opt/vh/bin/prinzo-spooler");
    EXPECT_EQ(defaults.belltap, "/opt/vh/bin/belltap");
    EXPECT_EQ(defaults.splash, "/opt/vh/bin/prinzo-splash");

    // With an empty program folder the splash stays a bare name. The folder is normalised and gets
    // a trailing slash: "/data/./x" becomes "/data/x/". A relative spooler is made absolute
    // against the current directory, and an absolute belltap is kept as given.
    SetupOptions given = setupOptions(
        parseSetupCommand({"--folder", "/data/./x", "--spooler", "rel/sp", "--belltap", "/b/bt"}), "");
    EXPECT_EQ(given.folder, "/data/x/");
    EXPECT_EQ(given.spooler, (fs::current_path() / "rel/sp").string());
    EXPECT_EQ(given.belltap, "/b/bt");
    EXPECT_EQ(given.splash, "prinzo-splash");
}

TEST(PrintCommandLine, Forms)
{
    // jobTitle is what printTitle derives: the title when given, otherwise the file's last path
    // component, otherwise "stdin" for no file or "-".
    struct Case {
        const char* name;
        Args args;
        Parsed parsed;
        std::string printer = "", title = "", file = "", problem = "", jobTitle = "";
    };
    // Both -P/-T and lp's -d/-t are accepted, and after "--" every word is a file, even "--help".
    // -h gives Help even after other options. A second file is a usage error with its own problem
    // text; the other usage errors leave problem empty.
    const Case cases[] = {
        {"standard input", {}, Parsed::Run, "", "", "", "", "stdin"},
        {"dash is standard input", {"-"}, Parsed::Run, "", "", "-", "", "stdin"},
        {"file", {"/tmp/a b.ps"}, Parsed::Run, "", "", "/tmp/a b.ps", "", "a b.ps"},
        {"printer and title", {"-P", "PRINZO", "-T", "Report", "r.ps"}, Parsed::Run, "PRINZO", "Report",
            "r.ps", "", "Report"},
        {"lp's spelling", {"-d", "Q", "-t", "T"}, Parsed::Run, "Q", "T", "", "", "T"},
        {"a file named like an option", {"--", "-P"}, Parsed::Run, "", "", "-P", "", "-P"},
        {"--help after -- is a file", {"--", "--help"}, Parsed::Run, "", "", "--help", "", "--help"},
        {"help", {"--help"}, Parsed::Help},
        {"short help", {"-P", "x", "-h"}, Parsed::Help},
        {"two files", {"a.ps", "b.ps"}, Parsed::Usage, "", "", "", "one file at a time"},
        {"printer without name", {"-P"}, Parsed::Usage},
        {"unknown option", {"-x", "a.ps"}, Parsed::Usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintCommand command = parsePrintCommand(c.args);
        ASSERT_EQ(command.parsed, c.parsed);
        EXPECT_EQ(command.problem, c.problem);
        if (c.parsed != Parsed::Run)
            continue;
        EXPECT_EQ(command.printer, c.printer);
        EXPECT_EQ(command.title, c.title);
        EXPECT_EQ(command.file, c.file);
        EXPECT_EQ(printTitle(command), c.jobTitle);
    }
}

// Each option the setup and print parsers accept must appear in their help text; the print help is
// searched with its placeholders, such as "-P PRINTER".
TEST(CommandLines, HelpNamesEveryOptionTheParsersTake)
{
    for (std::string_view option : {"--folder", "--spooler", "--belltap", "--remove", "--cups", "--backend",
             "--ppd", "--cups-serverbin"})
        EXPECT_NE(kSetupHelp.find(option), std::string_view::npos) << option;
    for (std::string_view option : {"-P PRINTER", "-T TITLE", "FILE.ps"})
        EXPECT_NE(kPrintHelp.find(option), std::string_view::npos) << option;
}

} // namespace
