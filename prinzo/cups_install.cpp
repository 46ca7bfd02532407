// Installing and removing PRINZO as a CUPS queue.
#include "prinzo/cups_install.h"

#include "common/prinzo_install.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/text.h"
#include "platform/registry/registry_store.h"
#include "prinzo/cups/backend.h"
#include "prinzo/installer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vh::prinzo {

namespace {

using namespace std::chrono_literals;
using reg::Hive;

std::string backendPath(const CupsSetup& s)
{
    return s.serverBin + "/backend/" + std::string(cups::kBackendName);
}

struct ToolRun {
    bool success = false;
    int code = -1;
    std::string said; // standard output and error, trailing blanks cut
};

// A CUPS client tool with its output kept (in the C locale, whose words the callers read).
Result<ToolRun> runCupsTool(std::string_view tool, const std::vector<std::string>& arguments)
{
    auto log = makeTempFolder("prinzo-" + std::string(tool) + "-");
    if (!log)
        return log.error();
    std::string file = *log + "/output";
    SpawnOptions run;
    run.program = toolPath(tool);
    run.arguments = arguments;
    run.environment = {{"LC_ALL", "C"}};
    run.output = Output::ToFile;
    run.outputFile = file;
    auto status = runProcess(run, 60s);
    auto said = readFile(file);
    ::unlink(file.c_str());
    ::rmdir(log->c_str());
    if (!status)
        return makeError("cannot run " + std::string(tool) + ": " + status.error().description,
            status.error().number, "prinzo-setup");
    ToolRun ran {status->success(), status->code, said ? *said : std::string()};
    while (!ran.said.empty() && (ran.said.back() == '\n' || ran.said.back() == ' '))
        ran.said.pop_back();
    return ran;
}

// lpadmin with its output kept for the message; fails on a non-zero exit.
Result<void> lpadmin(const std::vector<std::string>& arguments)
{
    auto ran = runCupsTool("lpadmin", arguments);
    if (!ran)
        return ran.error();
    if (!ran->success)
        return makeError(
            "lpadmin failed: " + (ran->said.empty() ? "exit status " + std::to_string(ran->code) : ran->said),
            1, "prinzo-setup");
    return {};
}

// "lpstat -r" ends with status 0 whether or not the scheduler answers: its words tell.
bool schedulerAnswers()
{
    auto ran = runCupsTool("lpstat", {"-r"});
    return ran && ran->said.find("scheduler is running") != std::string::npos;
}

bool queueKnown()
{
    auto ran = runCupsTool("lpstat", {"-p", std::string(kPrinterName)});
    return ran && ran->success;
}

// With the scheduler stopped nothing else writes its configuration: the queue's section goes from
// printers.conf (kept with its owner and mode) and its PPD from ppd/. True when the queue was there.
Result<bool> removeFromStoppedScheduler(const CupsSetup& s)
{
    std::string conf = s.serverRoot + "/printers.conf";
    bool found = false;
    struct stat st { };
    if (::stat(conf.c_str(), &st) == 0) {
        auto text = readFile(conf);
        if (!text)
            return text.error();
        if (auto kept = withoutPrinter(*text, kPrinterName)) {
            if (auto written = writeFileAtomic(conf, *kept, st.st_mode & 07777); !written)
                return written.error();
            if (::chown(conf.c_str(), st.st_uid, st.st_gid) != 0)
                return makeError(conf + ": " + errnoText(errno), errno, "prinzo-setup");
            found = true;
        }
    } else if (errno != ENOENT) {
        return makeError(conf + ": " + errnoText(errno), errno, "prinzo-setup");
    }
    std::string ppd = s.serverRoot + "/ppd/" + std::string(kPrinterName) + ".ppd";
    if (::unlink(ppd.c_str()) != 0 && errno != ENOENT)
        return makeError(ppd + ": " + errnoText(errno), errno, "prinzo-setup");
    return found;
}

Result<void> removeQueue(const CupsSetup& s, std::string* said)
{
    if (schedulerAnswers()) {
        // "lpadmin -x" of a queue that is not there fails; asking first keeps real failures visible.
        return queueKnown() ? lpadmin({"-x", std::string(kPrinterName)}) : Result<void> {};
    }
    auto taken = removeFromStoppedScheduler(s);
    if (!taken)
        return makeError(
            "CUPS is not running, and the queue PRINZO cannot be taken out of its configuration ("
                + taken.error().description + "); once CUPS runs, remove it with 'lpadmin -x PRINZO'",
            taken.error().number, "prinzo-setup");
    if (*taken && said)
        *said = "CUPS is not running: the queue PRINZO is taken out of its configuration in " + s.serverRoot
            + ", and is gone when CUPS starts";
    // A scheduler starting meanwhile may have read the queue before it went.
    if (schedulerAnswers() && queueKnown())
        return lpadmin({"-x", std::string(kPrinterName)});
    return {};
}

Result<void> setValue(reg::RegistryStore& store, std::string_view key, std::string_view name,
    std::string_view data, std::uint32_t type = reg::REG_SZ)
{
    if (auto made = store.createKey(Hive::LocalMachine, std::string(key)); !made)
        return made;
    return store.setValue(
        Hive::LocalMachine, std::string(key), reg::Value {std::string(name), type, std::string(data) + '\0'});
}

Result<void> writeMachineValues(const CupsSetup& s)
{
    if (s.machineRegistry.empty() || s.machineRegistry.front() != '/')
        return makeError("the machine registry folder must be an absolute path", EINVAL, "prinzo-setup");
    // Every user must reach the hive: its folders are made readable for all (the store would
    // make them its owner's alone).
    for (size_t end = 1;; ++end) {
        end = s.machineRegistry.find('/', end);
        std::string part = s.machineRegistry.substr(0, end);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return makeError(part + ": " + errnoText(errno), errno, "prinzo-setup");
        if (end == std::string::npos)
            break;
    }
    {
        // Closed before the files are opened up to everyone: closing folds the write-ahead log
        // into the main file, the one readers see.
        auto store = reg::openSqliteStore(s.machineRegistry);
        for (auto r :
            {setValue(*store, kInstallKey, kInstallValue, kMachineInstallFolder, reg::REG_EXPAND_SZ),
                setValue(*store, kInstallKey, kMachineSpoolerValue, s.spooler),
                setValue(*store, kInstallKey, kMachineSplashValue, s.splash),
                setValue(*store, kFerroxKey, kEndProcessExe, s.belltap)})
            if (!r)
                return r;
    }
    if (::chmod(s.machineRegistry.c_str(), 0755) != 0)
        return makeError(s.machineRegistry + ": " + errnoText(errno), errno, "prinzo-setup");
    std::string hive = s.machineRegistry + "/" + reg::hiveName(Hive::LocalMachine) + ".db";
    if (::chmod(hive.c_str(), 0644) != 0)
        return makeError(hive + ": " + errnoText(errno), errno, "prinzo-setup");
    return {};
}

void removeMachineValues(const CupsSetup& s)
{
    std::string hive = s.machineRegistry + "/" + reg::hiveName(Hive::LocalMachine) + ".db";
    if (s.machineRegistry.empty() || ::access(hive.c_str(), F_OK) != 0)
        return;
    {
        auto store = reg::openSqliteStore(s.machineRegistry);
        // Removal is best effort: a value or key already gone, or one still in use, is left as it is,
        // and whether the hive is empty then decides below.
        for (std::string_view name : {kInstallValue, kMachineSpoolerValue, kMachineSplashValue})
            (void)store->deleteValue(Hive::LocalMachine, std::string(kInstallKey), std::string(name));
        (void)store->deleteValue(Hive::LocalMachine, std::string(kFerroxKey), std::string(kEndProcessExe));
        // Empty keys go, from the deepest up; a key that still holds something stays.
        for (std::string_view key : {kFerroxKey, std::string_view("Software\\Varnholt\\DLLs"),
                 std::string_view("Software\\Varnholt"), kInstallKey})
            if (auto values = store->values(Hive::LocalMachine, std::string(key)); values && values->empty())
                (void)store->deleteKey(Hive::LocalMachine, std::string(key));
        (void)store->deleteKey(Hive::LocalMachine, "Software");
        bool empty = !store->keyExists(Hive::LocalMachine, "Software");
        if (!empty)
            return;
    }
    // Nothing of ours is left: the hive's files and, when empty, its folder go too.
    for (std::string_view suffix : {".db", ".db-wal", ".db-shm"})
        ::unlink((s.machineRegistry + "/" + reg::hiveName(Hive::LocalMachine) + std::string(suffix)).c_str());
    ::rmdir(s.machineRegistry.c_str());
}

} // namespace

Result<void> installCupsQueue(const CupsSetup& s)
{
    if (::geteuid() != 0)
        return makeError(
            "the CUPS queue is installed by root (sudo prinzo-setup --cups)", EPERM, "prinzo-setup");
    // Every user's jobs run these programs as that user: a queue whose programs lie in one user's
    // home folder would take jobs and make no PDF for anyone else.
    for (const std::string* program : {&s.spooler, &s.belltap}) {
        if (::access(program->c_str(), X_OK) != 0)
            return makeError("no program " + *program + ": " + errnoText(errno), errno, "prinzo-setup");
        if (std::string why = unfitForEveryUser(*program); !why.empty())
            return makeError("the queue cannot run " + *program + " for every user (" + why
                    + "): programs installed in a home folder serve their own user only "
                      "(prinzo-setup without --cups). For the queue every user prints to, install the "
                      "programs for the machine, which creates the queue: 'sudo scripts/setup.sh --system' "
                      "in the source folder, or the varnholt-pdf package",
                EACCES, "prinzo-setup");
    }
    if (::access(s.ppd.c_str(), R_OK) != 0)
        return makeError("the printer description " + s.ppd + ": " + errnoText(errno), errno, "prinzo-setup");

    std::string target = backendPath(s);
    if (!s.backend.empty() && s.backend != target) {
        auto bytes = readFile(s.backend);
        if (!bytes)
            return makeError(
                "the backend " + bytes.error().description, bytes.error().number, "prinzo-setup");
        // cupsd runs a backend as root only when root owns it and nobody else may touch it.
        if (auto written = writeFileAtomic(target, *bytes, 0700); !written)
            return written;
    } else if (::access(target.c_str(), X_OK) != 0) {
        return makeError("no backend at " + target, ENOENT, "prinzo-setup");
    }
    if (::chown(target.c_str(), 0, 0) != 0 || ::chmod(target.c_str(), 0700) != 0)
        return makeError(target + ": " + errnoText(errno), errno, "prinzo-setup");

    if (auto written = writeMachineValues(s); !written)
        return written;

    if (auto made = lpadmin({"-p", std::string(kPrinterName), "-E", "-v", std::string(cups::kDeviceUri), "-P",
            s.ppd, "-D", "PRINZO PDF printer", "-L", "Each user's prinzo/output folder"});
        !made)
        return made;
    // Options given with -P are not kept, hence a second call. A job's faults cancel that job
    // (the backend says so) and never stop the queue for everyone. Text in a PDF stays text in
    // the job (the default renderer draws glyphs as shapes), so Inkrest's text tools work on
    // whatever was printed. The whole page is printable, as a PDF's is; text and pictures sent as
    // such get half-inch margins rather than touching the page's edges.
    return lpadmin({"-p", std::string(kPrinterName), "-o", "printer-error-policy=abort-job", "-o",
        "printer-is-shared=false", "-o", "pdftops-renderer-default=pdftocairo", "-o", "page-left-default=36",
        "-o", "page-right-default=36", "-o", "page-top-default=36", "-o", "page-bottom-default=36"});
}

Result<void> removeCupsQueue(const CupsSetup& s, std::string* said)
{
    if (::geteuid() != 0)
        return makeError(
            "the CUPS queue is removed by root (sudo prinzo-setup --cups --remove)", EPERM, "prinzo-setup");
    // The backend and the values go even when the queue cannot: the failure is told all the same.
    auto queue = removeQueue(s, said);
    std::string target = backendPath(s);
    if (::unlink(target.c_str()) != 0 && errno != ENOENT)
        return makeError(target + ": " + errnoText(errno), errno, "prinzo-setup");
    removeMachineValues(s);
    return queue;
}

std::optional<std::string> withoutPrinter(std::string_view conf, std::string_view name)
{
    const auto sameName = text::equalsIgnoringAsciiCase;
    std::string kept;
    bool found = false, inside = false;
    for (size_t at = 0; at < conf.size();) {
        size_t end = conf.find('\n', at);
        end = end == std::string_view::npos ? conf.size() : end + 1;
        std::string_view line = conf.substr(at, end - at);
        at = end;
        std::string_view text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        if (inside) {
            if (text.starts_with("</"))
                inside = false;
            continue;
        }
        for (std::string_view open : {"<Printer ", "<DefaultPrinter "}) {
            if (!text.starts_with(open))
                continue;
            std::string_view rest = text.substr(open.size());
            size_t close = rest.find('>');
            if (close != std::string_view::npos && sameName(rest.substr(0, close), name))
                inside = found = true;
        }
        if (!inside)
            kept.append(line);
    }
    if (!found)
        return std::nullopt;
    return kept;
}

std::string unfitForEveryUser(const std::string& program)
{
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(program, ec);
    if (ec)
        return program + ": " + ec.message();
    std::filesystem::path part;
    for (const auto& name : real) {
        part /= name;
        struct stat st { };
        if (::stat(part.c_str(), &st) != 0)
            return part.string() + ": " + errnoText(errno);
        if (!(st.st_mode & S_IXOTH))
            return part.string() + " is closed to other users";
        bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
        if (st.st_uid != 0 || ((st.st_mode & (S_IWGRP | S_IWOTH)) && !sticky))
            return part.string() + " may be changed by a user other than root";
    }
    return {};
}

CupsSetup cupsSetup(const SetupCommand& command, const std::string& programFolder)
{
    std::string folder
        = programFolder.empty() || programFolder.back() == '/' ? programFolder : programFolder + "/";
    auto inPrefix = [&folder](const std::string& path) {
        return (std::filesystem::path(folder) / ".." / path).lexically_normal().string();
    };
    CupsSetup setup;
    setup.spooler = systemProgram(programFolder, "prinzo-spooler");
    setup.belltap = folder + "belltap";
    setup.splash = systemProgram(programFolder, "prinzo-splash");
    // Beside us in a build tree; else where this installation put it (for the package, cupsd's own
    // backend folder, the target itself).
    if (::access((folder + "prinzo-cups-backend").c_str(), X_OK) == 0)
        setup.backend = folder + "prinzo-cups-backend";
    else if (std::string installed = inPrefix("lib/cups/backend/prinzo");
             ::access(installed.c_str(), F_OK) == 0)
        setup.backend = installed;
    setup.ppd = inPrefix("share/ppd/varnholt/PRINZO.ppd");
    if (::access(setup.ppd.c_str(), R_OK) != 0)
        setup.ppd = VH_CUPS_PPD_SOURCE;
    if (const char* root = std::getenv("CUPS_SERVERROOT"); root && *root)
        setup.serverRoot = root;
    setup.machineRegistry = reg::machineRegistryFolder();
    if (setup.machineRegistry.empty())
        setup.machineRegistry = "/etc/varnholt/registry";
    for (auto [given, field] : {std::pair {&command.backend, &setup.backend},
             std::pair {&command.ppd, &setup.ppd}, std::pair {&command.serverBin, &setup.serverBin},
             std::pair {&command.spooler, &setup.spooler}, std::pair {&command.belltap, &setup.belltap}})
        if (!given->empty())
            *field = *given;
    return setup;
}

int cupsSetupCommand(const SetupCommand& command, const std::string& programFolder)
{
    CupsSetup setup = cupsSetup(command, programFolder);
    std::string said;
    auto done = command.remove ? removeCupsQueue(setup, &said) : installCupsQueue(setup);
    if (!said.empty())
        std::printf("%s\n", said.c_str());
    if (!done) {
        std::fprintf(stderr, "prinzo-setup: %s\n", done.error().description.c_str());
        return 1;
    }
    std::printf(command.remove ? "the CUPS queue PRINZO is removed\n"
                               : "the CUPS queue PRINZO is ready for every user\n");
    return 0;
}

} // namespace vh::prinzo
