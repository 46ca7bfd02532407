// Installing and removing PRINZO as a CUPS queue.
#include "prinzo/cups_install.h"

#include "common/prinzo_install.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/registry/registry_store.h"
#include "prinzo/cups/backend.h"
#include "prinzo/installer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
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

// lpadmin with its output kept for the message; fails on a non-zero exit.
Result<void> lpadmin(const std::vector<std::string>& arguments)
{
    auto log = makeTempFolder("prinzo-lpadmin-");
    if (!log)
        return log.error();
    std::string file = *log + "/output";
    SpawnOptions run;
    run.program = toolPath("lpadmin");
    run.arguments = arguments;
    run.output = Output::ToFile;
    run.outputFile = file;
    auto status = runProcess(run, 60s);
    auto said = readFile(file);
    ::unlink(file.c_str());
    ::rmdir(log->c_str());
    if (!status)
        return makeError(
            "cannot run lpadmin: " + status.error().description, status.error().number, "prinzo-setup");
    if (!status->success()) {
        std::string text = said ? *said : std::string();
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return makeError(
            "lpadmin failed: " + (text.empty() ? "exit status " + std::to_string(status->code) : text), 1,
            "prinzo-setup");
    }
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

Result<void> removeCupsQueue(const CupsSetup& s)
{
    if (::geteuid() != 0)
        return makeError(
            "the CUPS queue is removed by root (sudo prinzo-setup --cups --remove)", EPERM, "prinzo-setup");
    // "lpadmin -x" of a queue that is not there fails; asking first keeps real failures visible.
    SpawnOptions ask;
    ask.program = toolPath("lpstat");
    ask.arguments = {"-p", std::string(kPrinterName)};
    ask.output = Output::Discard;
    auto known = runProcess(ask, 30s);
    if (known && known->success())
        if (auto removed = lpadmin({"-x", std::string(kPrinterName)}); !removed)
            return removed;
    std::string target = backendPath(s);
    if (::unlink(target.c_str()) != 0 && errno != ENOENT)
        return makeError(target + ": " + errnoText(errno), errno, "prinzo-setup");
    removeMachineValues(s);
    return {};
}

CupsSetup cupsSetup(const SetupCommand& command, const std::string& programFolder)
{
    std::string folder
        = programFolder.empty() || programFolder.back() == '/' ? programFolder : programFolder + "/";
    CupsSetup setup;
    setup.spooler = folder + "prinzo-spooler";
    setup.belltap = folder + "belltap";
    setup.splash = folder + "prinzo-splash";
    // Beside us in a build tree; in an installed system the package puts the backend in place.
    if (::access((folder + "prinzo-cups-backend").c_str(), X_OK) == 0)
        setup.backend = folder + "prinzo-cups-backend";
    setup.ppd = folder + "../share/ppd/varnholt/PRINZO.ppd";
    if (::access(setup.ppd.c_str(), R_OK) != 0)
        setup.ppd = VH_CUPS_PPD_SOURCE;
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
    auto done = command.remove ? removeCupsQueue(setup) : installCupsQueue(setup);
    if (!done) {
        std::fprintf(stderr, "prinzo-setup: %s\n", done.error().description.c_str());
        return 1;
    }
    std::printf(command.remove ? "the CUPS queue PRINZO is removed\n"
                               : "the CUPS queue PRINZO is ready for every user\n");
    return 0;
}

} // namespace vh::prinzo
