// The printer layer over the registry store; spoolers are started detached.
#include "platform/printer/printer_layer.h"

#include "platform/core/process.h"
#include "platform/printer/spool_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here so that execve hands the spooler the submitter's environment as it stands.
extern char** environ;

namespace vh::printer {

namespace {

using reg::Hive;

// Joins with a backslash, so "PRINZO" becomes kPrintersKey + "\PRINZO"; registerPrinter refuses
// names with a backslash so that each name stays a single subkey.
std::string key(std::string_view name)
{
    return std::string(kPrintersKey) + "\\" + std::string(name);
}

// REG_SZ data keeps its terminating zero byte in the store.
std::string textOf(const reg::Value& v)
{
    std::string s = v.data;
    // Drops every trailing zero byte, so stored "abc\0" reads back as "abc".
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

reg::Value text(std::string_view name, std::string_view data)
{
    // Adds the terminating zero that textOf strips again on reading.
    return reg::Value {std::string(name), reg::REG_SZ, std::string(data) + '\0'};
}

std::string queryText(reg::RegistryStore& store, Hive hive, const std::string& path, std::string_view name)
{
    auto v = store.queryValue(hive, path, std::string(name));
    // A missing value and a failed query both read as the empty string, which callers take as "not
    // set".
    return v ? textOf(*v) : std::string();
}

// Resolves a program name through PATH before forking, so that the children only call
// async-signal-safe functions.
std::string resolveProgram(const std::string& program)
{
    // A name with any slash, relative or absolute, is used as given, as execvp would.
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        // An empty PATH entry means the current folder, so "/usr/bin::" also tries "./" plus the
        // program.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // With no executable match the bare name goes to execve, whose failure (usually ENOENT) comes
    // back through the pipe.
    return program;
}

// Starts argv[0] as a grandchild in a session of its own, so that it outlives us and nobody
// has to reap it. Reports a failed exec through a close-on-exec pipe.
Result<void> startDetached(std::vector<std::string> args)
{
    // args must hold at least the program; spoolerOf refuses an empty command before this is
    // reached.
    args[0] = resolveProgram(args[0]);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec lets the parent's read end with zero bytes once exec succeeds; a failed exec
    // writes its errno instead.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return makeError("cannot start the spooler: " + std::string(std::strerror(errno)), errno, "printer");
    pid_t child = ::fork();
    if (child < 0) {
        int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return makeError("cannot start the spooler: " + std::string(std::strerror(err)), err, "printer");
    }
    if (child == 0) {
        ::close(fds[0]);
        ::setsid();
        // The middle child exits at once, so the waitpid below returns promptly and the grandchild
        // is left to init; exit status 1 marks a failed second fork.
        pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        // The signal mask and ignored dispositions survive exec, so the submitter's are reset to
        // defaults for the spooler.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGCHLD, SIG_DFL);
        // The spooler keeps none of the submitter's standard files: a caller that reads our
        // output until its end (as "$(prinzo-print job.ps)" does) must not wait for the job.
        int devnull = ::open("/dev/null", O_RDWR);
        // If /dev/null cannot be opened, the spooler keeps the inherited standard files.
        if (devnull >= 0) {
            for (int fd = 0; fd <= 2; ++fd)
                ::dup2(devnull, fd);
            if (devnull > 2)
                ::close(devnull);
        }
        ::execve(argv[0], argv.data(), environ);
        // Reached only when execve failed.
        int err = errno;
        (void)!::write(fds[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    int err = 0;
    ssize_t n;
    // Blocks until every write end is gone: closed by a successful exec, or after the failed child
    // writes its errno and exits.
    while ((n = ::read(fds[0], &err, sizeof err)) < 0 && errno == EINTR) { }
    ::close(fds[0]);
    // A nonzero exit of the middle child means its second fork failed; it is reported as EAGAIN.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return makeError("cannot start the spooler: fork failed", EAGAIN, "printer");
    // A whole int read means exec failed; the message names the resolved path.
    if (n == static_cast<ssize_t>(sizeof err))
        return makeError("cannot start the spooler " + args[0] + ": " + std::strerror(err), err, "printer");
    return {};
}

struct SpoolerStart {
    std::vector<std::string> command; // the ticket's path goes last
    std::string folder;
};

// The spooler of the job's printer (the user's default when it names none).
Result<SpoolerStart> spoolerOf(reg::RegistryStore& store, const PrintJob& job)
{
    // An empty printer name falls back to the current user's default.
    std::string name = job.printer.empty()
        ? queryText(store, Hive::CurrentUser, std::string(kPrintersKey), kDefaultValue)
        : job.printer;
    if (name.empty())
        return makeError("no printer named and no default printer", 1801, "printer");
    auto entry = findPrinter(store, name);
    if (!entry)
        return entry.error();
    // For example "/usr/bin/prinzo --queue x" gives three words, and startFor appends the ticket's
    // path as a fourth.
    auto words = splitShellWords(entry->spooler);
    if (!words)
        return makeError("printer " + name + ": bad spooler command line: " + words.error().description,
            kInvalidParameter, "printer");
    if (words->empty())
        return makeError("printer " + name + " has no spooler", kInvalidParameter, "printer");
    // The spooler runs with no particular working folder, so only an absolute folder names the
    // same place for both sides.
    if (entry->spoolFolder.empty() || entry->spoolFolder[0] != '/')
        return makeError("printer " + name + " has no absolute spool folder", kInvalidParameter, "printer");
    return SpoolerStart {std::move(*words), entry->spoolFolder};
}

// Starts the spooler for a job just spooled; a spooler that cannot start takes the job back out.
Result<void> startFor(SpoolerStart spooler, const std::string& ticket)
{
    spooler.command.push_back(ticket);
    if (auto started = startDetached(spooler.command); !started) {
        // Removing four characters strips the ".job" ending of a spoolJob ticket; the copy may be
        // ".ps" or ".pdf", so both are removed.
        std::string stem = ticket.substr(0, ticket.size() - 4);
        removeJob({ticket, stem + ".ps", {}});
        ::unlink((stem + ".pdf").c_str());
        return started;
    }
    return {};
}

// Printer definitions live under LocalMachine; the default is a per-user value under CurrentUser.
class RegistryPrinterLayer final : public PrinterLayer {
public:
    explicit RegistryPrinterLayer(reg::RegistryStore& store)
        : m_store(store)
    { }

    std::vector<std::string> installedPrinters() override
    {
        auto names = m_store.subKeys(Hive::LocalMachine, std::string(kPrintersKey));
        // A failed listing reads as no printers.
        return names ? *names : std::vector<std::string>();
    }

    std::string defaultPrinter() override
    {
        return queryText(m_store, Hive::CurrentUser, std::string(kPrintersKey), kDefaultValue);
    }

    Result<void> setDefaultPrinter(const std::string& name) override
    {
        // Only an installed printer can become the default.
        if (auto found = findPrinter(m_store, name); !found)
            return found.error();
        std::string path(kPrintersKey);
        // The user's printers key may not exist yet, so it is created before the value is set.
        if (auto made = m_store.createKey(Hive::CurrentUser, path); !made)
            return made;
        return m_store.setValue(Hive::CurrentUser, path, text(kDefaultValue, name));
    }

    Result<void> submit(const PrintJob& job) override
    {
        auto spooler = spoolerOf(m_store, job);
        if (!spooler)
            return spooler.error();
        // The spooler is looked up first, so a bad printer puts nothing into any spool folder.
        auto ticket = spoolJob(spooler->folder, job.title, job.document);
        if (!ticket)
            return ticket.error();
        return startFor(std::move(*spooler), *ticket);
    }

private:
    reg::RegistryStore& m_store;
};

} // namespace

std::unique_ptr<PrinterLayer> makeRegistryPrinterLayer(reg::RegistryStore& store)
{
    return std::make_unique<RegistryPrinterLayer>(store);
}

// If the spooler cannot start, startFor removes the ticket and copy, and the dropped AwaitedJob
// removes its wait file when destroyed.
Result<AwaitedJob> submitAwaited(reg::RegistryStore& store, const PrintJob& job)
{
    auto spooler = spoolerOf(store, job);
    if (!spooler)
        return spooler.error();
    auto awaited = spoolAwaitedJob(spooler->folder, job.title, job.document);
    if (!awaited)
        return awaited.error();
    if (auto started = startFor(std::move(*spooler), awaited->ticket()); !started)
        return started.error();
    return awaited;
}

Result<void> registerPrinter(reg::RegistryStore& store, const PrinterEntry& entry)
{
    // 1801 is the same code findPrinter and spoolerOf return for a printer they cannot name.
    if (entry.name.empty() || entry.name.find('\\') != std::string::npos)
        return makeError("bad printer name: " + entry.name, 1801, "printer");
    std::string path = key(entry.name);
    if (auto made = store.createKey(Hive::LocalMachine, path); !made)
        return made;
    if (auto set = store.setValue(Hive::LocalMachine, path, text(kSpoolerValue, entry.spooler)); !set)
        return set;
    return store.setValue(Hive::LocalMachine, path, text(kSpoolFolderValue, entry.spoolFolder));
}

Result<void> unregisterPrinter(reg::RegistryStore& store, const std::string& name)
{
    auto found = findPrinter(store, name);
    if (!found)
        return found.error();
    std::string path = key(name);
    // A value already gone is what is wanted; any other failure shows in deleteKey below.
    for (const char* value : {kSpoolerValue.data(), kSpoolFolderValue.data()})
        (void)store.deleteValue(Hive::LocalMachine, path, value);
    // The values are deleted first, so the key is empty when it is deleted.
    if (auto removed = store.deleteKey(Hive::LocalMachine, path); !removed)
        return removed;
    std::string user(kPrintersKey);
    // A default that cannot be cleared names a printer that is gone: the default lookup falls back.
    if (queryText(store, Hive::CurrentUser, user, kDefaultValue) == name)
        (void)store.deleteValue(Hive::CurrentUser, user, std::string(kDefaultValue));
    return {};
}

Result<PrinterEntry> findPrinter(reg::RegistryStore& store, const std::string& name)
{
    // Installation is judged by an exact, case-sensitive match among the listed subkeys; a failed
    // listing counts as not installed.
    auto names = store.subKeys(Hive::LocalMachine, std::string(kPrintersKey));
    bool installed = false;
    if (names)
        for (const auto& n : *names)
            installed = installed || n == name;
    if (!installed)
        return makeError("printer " + name + " is not installed", 1801, "printer");
    std::string path = key(name);
    // A value that is missing comes back as an empty string; spoolerOf refuses an empty spooler or
    // spool folder.
    return PrinterEntry {name, queryText(store, Hive::LocalMachine, path, kSpoolerValue),
        queryText(store, Hive::LocalMachine, path, kSpoolFolderValue)};
}

} // namespace vh::printer
