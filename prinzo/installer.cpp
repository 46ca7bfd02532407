// Creating and removing a PRINZO installation.
#include "prinzo/installer.h"

#include "common/prinzo_install.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/printer/printer_layer.h"
#include "prinzo/installation_files.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vh::prinzo {

namespace fs = std::filesystem;
using reg::Hive;

namespace {

// Decides how install treats a placement. Keep is skipped whenever its target already exists.
// Replace is written from its template on every run. Script also has "@SPOOLER@", "@INSTALL@" and
// "@SPLASH@" replaced, before writing, by the shell-quoted spooler path, install folder and splash
// path.
enum class Kind {
    Replace, // ours: rewritten on every run
    Keep, // the user's (or Inkrest's) once written
    Script, // ours, with the installation's paths filled in
};

// Where a placement comes from and goes. `source` is looked up by name in templateFiles(), and
// `target` is joined to the install folder with InstallPath. `mode` is passed to writeFileAtomic
// and set again with chmod.
struct Placement {
    std::string_view source; // name in printer/install
    std::string_view target; // relative to the install folder
    Kind kind;
    unsigned mode;
};

// install writes these in this order. uninstall unlinks every target whatever its kind, so a Keep
// file such as prinzo.ini goes with the installation too.
constexpr Placement kPlacements[] = {
    {"prinzo.ini", "prinzo/res/prinzo.ini", Kind::Keep, 0644},
    {"gs_init.ps", "prinzo/res/convert/gs_init.ps", Kind::Keep, 0644},
    {"gs_pdfwr.ps", "prinzo/res/convert/gs_pdfwr.ps", Kind::Keep, 0644},
    {"stop.txt", "prinzo/res/utilities/stop.txt", Kind::Keep, 0644},
    {"High.set", "prinzo/res/utilities/High.set", Kind::Replace, 0644},
    {"Medium.set", "prinzo/res/utilities/Medium.set", Kind::Replace, 0644},
    {"Low.set", "prinzo/res/utilities/Low.set", Kind::Replace, 0644},
    {"readme.html", "prinzo/res/utilities/readme.html", Kind::Replace, 0644},
    {"prinzo.dot", "prinzo/res/utilities/prinzo.dot", Kind::Replace, 0644},
    {"pdf16.jpg", "prinzo/res/utilities/pdf16.jpg", Kind::Replace, 0644},
    {"inkrest16.jpg", "prinzo/res/utilities/inkrest16.jpg", Kind::Replace, 0644},
    {"regen.sh.in", "prinzo/res/regen.sh", Kind::Script, 0755},
    {"text.sh.in", "prinzo/res/utilities/text.sh", Kind::Script, 0755},
    {"char.sh.in", "prinzo/res/utilities/char.sh", Kind::Script, 0755},
    {"stationery.sh.in", "prinzo/res/utilities/stationery.sh", Kind::Script, 0755},
    {"splash.in", "prinzo/res/utilities/splash", Kind::Script, 0755},
};

// What the printer and the tools leave in an installation, removed with it.
constexpr std::string_view kLeftovers[] = {
    "prinzo/temp.ps",
    "prinzo/temp.pdfjob",
    "prinzo/.job.lock",
    "prinzo/temp1.ps",
    "prinzo/temp.txt",
    "prinzo/char.txt",
    "prinzo/stationery.eps",
    "prinzo/summary.txt",
    "prinzo/res/utilities/batch.txt",
    "prinzo/lastpdf.txt",
    "prinzo/prinzo.log",
    "prinzo/prinzo.log.1",
    "prinzo/res/prinzo.swd",
    "prinzo/res/convert/jpeg.sh",
    "prinzo/res/utilities/jpeg.sh",
    "prinzo/spool/.lock",
    "prinzo/.work.lock",
};

// Deepest first, so that each is empty when its turn comes.
constexpr std::string_view kFolders[] = {
    "prinzo/res/utilities/",
    "prinzo/res/convert/",
    "prinzo/res/",
    "prinzo/spool/",
    "prinzo/output/",
    "prinzo/",
};

// Gives a folder exactly one trailing slash where it had none: "/home/a" becomes "/home/a/", and
// "" becomes "/".
std::string withSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Finds a template by a linear search over templateFiles(). A name that is not there gives an
// empty view, which install then writes as an empty file.
std::string_view templateBytes(std::string_view name)
{
    for (const auto& f : templateFiles())
        if (f.name == name)
            return f.bytes;
    return {};
}

// After each replacement the search resumes past the inserted value, so a value that itself
// contains the token is not replaced again and the loop ends. For example, "@INSTALL@" found at 4
// with a value of 10 characters makes the next search start at 14.
std::string fillIn(std::string text, std::string_view token, const std::string& value)
{
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

// Creates the key first, so that the value can be set under a key that did not exist yet. The
// string is stored as REG_SZ with its terminating NUL included in the data.
Result<void> setText(
    reg::RegistryStore& store, Hive hive, std::string_view key, std::string_view name, std::string_view value)
{
    if (auto made = store.createKey(hive, std::string(key)); !made)
        return made;
    return store.setValue(
        hive, std::string(key), reg::Value {std::string(name), reg::REG_SZ, std::string(value) + '\0'});
}

// Both parts are shell-quoted so that paths with spaces stay whole. ensureInstallation splits this
// command into words and takes the first word as the spooler's path.
std::string spoolerCommand(const SetupOptions& o, const std::string& folder)
{
    return shellQuote(o.spooler) + " --install " + shellQuote(folder);
}

} // namespace

// XDG_DATA_HOME is used only when it is an absolute path; otherwise HOME is used, or "/tmp" when
// HOME is unset or empty. For example, XDG_DATA_HOME="/x" gives "/x/prinzo/", and HOME="/home/a"
// gives "/home/a/.local/share/prinzo/".
std::string defaultInstallFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/')
        return withSlash(data) + "prinzo/";
    const char* home = std::getenv("HOME");
    return withSlash(home && *home ? home : "/tmp") + ".local/share/prinzo/";
}

// Reverses what install registers (folder + "prinzo/spool/") by cutting that suffix off the
// printer's spool folder. The size check requires the spool folder to be strictly longer than the
// suffix, so the folder left is never empty. The folder counts only while its settings file
// exists.
std::string registeredInstallation(reg::RegistryStore& store)
{
    constexpr std::string_view kSpoolSuffix = "prinzo/spool/";
    auto entry = printer::findPrinter(store, std::string(kPrinterName));
    if (!entry)
        return {};
    const std::string& spool = entry->spoolFolder;
    if (spool.size() <= kSpoolSuffix.size()
        || spool.compare(spool.size() - kSpoolSuffix.size(), kSpoolSuffix.size(), kSpoolSuffix) != 0)
        return {};
    std::string folder = spool.substr(0, spool.size() - kSpoolSuffix.size());
    return ::access(InstallPath(folder, kIniFile).c_str(), F_OK) == 0 ? folder : std::string();
}

// A registered installation is installed again only when the first word of its spooler command is
// not executable and `programs.spooler` is. The result still reports made = false, since the
// folder was not created by this call.
Result<UserInstallation> ensureInstallation(reg::RegistryStore& store, const SetupOptions& programs)
{
    if (std::string folder = registeredInstallation(store); !folder.empty()) {
        bool spoolerGone = false;
        if (auto entry = printer::findPrinter(store, std::string(kPrinterName)))
            if (auto words = splitShellWords(entry->spooler); words && !words->empty())
                spoolerGone = ::access(words->front().c_str(), X_OK) != 0;
        if (spoolerGone && !programs.spooler.empty() && ::access(programs.spooler.c_str(), X_OK) == 0) {
            SetupOptions options = programs;
            options.folder = folder;
            if (auto made = install(store, options); !made)
                return made.error();
        }
        return UserInstallation {folder, false};
    }
    SetupOptions options = programs;
    options.folder = defaultInstallFolder();
    if (auto made = install(store, options); !made)
        return made.error();
    return UserInstallation {options.folder, true};
}

Result<UserInstallation> ensureMachineInstallation(reg::RegistryStore& store)
{
    auto machineValue = [&](std::string_view key, std::string_view name) {
        return reg::valueText(store.queryValue(Hive::LocalMachine, std::string(key), std::string(name)));
    };
    // The fields are filled by position: folder left empty, then spooler, then belltap (from the
    // EndProcessExe value), then splash.
    SetupOptions programs {{}, machineValue(kInstallKey, kMachineSpoolerValue),
        machineValue(kFerroxKey, kEndProcessExe), machineValue(kInstallKey, kMachineSplashValue)};
    // Without a machine spooler value nothing is made; the registered folder is returned, or ""
    // when there is none.
    if (programs.spooler.empty())
        return UserInstallation {registeredInstallation(store), false};
    return ensureInstallation(store, programs);
}

// Runs in this order: folders, files, the machine values, the printer, then the default printer.
// Any failure returns at once, leaving the earlier steps in place.
Result<void> install(reg::RegistryStore& store, const SetupOptions& options)
{
    if (options.folder.empty() || options.folder.front() != '/')
        return makeError("the install folder must be an absolute path: " + options.folder, kInvalidParameter,
            "prinzo-setup");
    std::string folder = withSlash(options.folder);
    for (std::string_view sub :
        {"prinzo/res/convert/", "prinzo/res/utilities/", "prinzo/output/", "prinzo/spool/"}) {
        std::error_code ec;
        fs::create_directories(folder + std::string(sub), ec);
        if (ec)
            return makeError(folder + std::string(sub) + ": " + ec.message(), ec.value(), "prinzo-setup");
    }
    for (const auto& p : kPlacements) {
        std::string target = InstallPath(folder, p.target);
        // A Keep file that exists is left untouched, its mode included.
        if (p.kind == Kind::Keep && ::access(target.c_str(), F_OK) == 0)
            continue;
        std::string bytes(templateBytes(p.source));
        // The values go in already shell-quoted; the install folder carries its trailing slash.
        if (p.kind == Kind::Script) {
            bytes = fillIn(bytes, "@SPOOLER@", shellQuote(options.spooler));
            bytes = fillIn(bytes, "@INSTALL@", shellQuote(folder));
            bytes = fillIn(bytes, "@SPLASH@", shellQuote(options.splash));
        }
        if (auto written = writeFileAtomic(target, bytes, p.mode); !written)
            return written;
        ::chmod(target.c_str(), p.mode);
    }

    if (auto set = setText(store, Hive::LocalMachine, kInstallKey, kInstallValue, folder); !set)
        return set;
    if (auto set = setText(store, Hive::LocalMachine, kFerroxKey, kEndProcessExe, options.belltap); !set)
        return set;
    // The spool folder registered here is what registeredInstallation and uninstall later match
    // against to recognise this installation.
    if (auto registered = printer::registerPrinter(
            store, {std::string(kPrinterName), spoolerCommand(options, folder), folder + "prinzo/spool/"});
        !registered)
        return registered;
    auto layer = printer::makeRegistryPrinterLayer(store);
    std::string current = layer->defaultPrinter();
    // An existing default printer is replaced only when it is no longer registered.
    if (current.empty() || !printer::findPrinter(store, current))
        return layer->setDefaultPrinter(std::string(kPrinterName));
    return {};
}

Result<std::vector<std::string>> uninstall(reg::RegistryStore& store, const SetupOptions& options)
{
    if (options.folder.empty() || options.folder.front() != '/')
        return makeError("the install folder must be an absolute path: " + options.folder, kInvalidParameter,
            "prinzo-setup");
    // The folder is normalised the same way install normalises it, so the spool path compared
    // below matches the one install registered.
    std::string folder = withSlash(options.folder);

    // The registry first: a half-removed installation must not stay registered.
    if (auto entry = printer::findPrinter(store, std::string(kPrinterName));
        entry && entry->spoolFolder == folder + "prinzo/spool/") {
        if (auto removed = printer::unregisterPrinter(store, std::string(kPrinterName)); !removed)
            return removed.error();
    }
    // The install value is deleted only when it names this folder. The belltap value is deleted
    // only together with it, and only when it equals `options.belltap`.
    if (reg::valueText(
            store.queryValue(Hive::LocalMachine, std::string(kInstallKey), std::string(kInstallValue)))
        == folder) {
        // Best effort: a value that cannot go names a folder that is gone, which readers check.
        (void)store.deleteValue(Hive::LocalMachine, std::string(kInstallKey), std::string(kInstallValue));
        if (reg::valueText(
                store.queryValue(Hive::LocalMachine, std::string(kFerroxKey), std::string(kEndProcessExe)))
            == options.belltap)
            (void)store.deleteValue(Hive::LocalMachine, std::string(kFerroxKey), std::string(kEndProcessExe));
    }

    // Unlink failures are ignored. A file that stays keeps its folder from being removed, and that
    // folder shows up in the returned list.
    for (const auto& p : kPlacements)
        ::unlink(InstallPath(folder, p.target).c_str());
    for (std::string_view left : kLeftovers)
        ::unlink(InstallPath(folder, left).c_str());
    std::error_code ec;
    // With an error code, a spool folder that cannot be read yields no entries instead of
    // throwing. `ec` is shared by these calls and is never checked.
    for (const auto& entry : fs::directory_iterator(folder + "prinzo/spool/", ec))
        if (entry.path().filename().string().rfind("job-", 0) == 0)
            fs::remove(entry.path(), ec);
    // Work folders of conversions that never finished (the spooler was killed).
    for (const auto& entry : fs::directory_iterator(folder + "prinzo/", ec))
        if (entry.path().filename().string().rfind(".work-", 0) == 0)
            fs::remove_all(entry.path(), ec);
    // rmdir fails on a folder that still holds something, such as prinzo/output with PDFs in it;
    // such folders are reported. A folder that is already gone (ENOENT) is not reported, and the
    // install folder itself is removed silently when it is empty.
    std::vector<std::string> kept;
    for (std::string_view sub : kFolders) {
        std::string path = InstallPath(folder, sub);
        if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
            kept.push_back(path);
    }
    ::rmdir(folder.c_str());
    return kept;
}

} // namespace vh::prinzo
