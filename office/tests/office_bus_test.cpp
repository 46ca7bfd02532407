// The office service as its clients meet it: started by bus activation on a private session bus,
// printing onto a registered printer whose spooler leaves the jobs in its folder, its engines
// watched as processes. Each test stands alone: it meets no service, uses one started by
// activation or starts one with settings of its own, and a service it leaves running is ended
// after it, so the tests run in any order.
//
// The binary starts a private session bus of its own (testing/private_bus.h), with a fresh
// registry, home folder and short idle times for the service.
#include "office/client/office_client.h"
#include "platform/core/process.h"
#include "platform/printer/printer_layer.h"
#include "platform/printer/spool_folder.h"
#include "platform/registry/registry_store.h"
#include "testing/private_bus.h"
#include "testing/wait_until.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vh::automation;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vh::testing::waitUntil;

namespace {

constexpr const char* ServiceName = "org.varnholt.Office";
constexpr const char* PrinterName = "Bus Test Printer";
// The private bus's folder: the tests' documents, spool folder and logs.
fs::path g_folder;

fs::path folder()
{
    return g_folder;
}

// The file's bytes; "" when it cannot be read (a process that ended under /proc).
std::string readText(const fs::path& path)
{
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    ::close(fd);
    return text;
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

pid_t servicePid()
{
    auto reply = QDBusConnection::sessionBus().interface()->servicePid(ServiceName);
    return reply.isValid() ? pid_t(reply.value()) : 0;
}

bool serviceRunning()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(ServiceName).value();
}

// The LibreOffice processes of one service process: every process whose command line names the
// service's engine pipes, wherever it has been reparented to.
std::set<pid_t> enginesOf(pid_t service)
{
    std::set<pid_t> engines;
    std::string pipe = "pipe,name=varnholt-office-" + std::to_string(service) + "-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string commandLine = readText(entry.path() / "cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        // A zombie has an empty command line and is no longer running.
        if (commandLine.find(pipe) != std::string::npos)
            engines.insert(pid_t(std::stol(name)));
    }
    return engines;
}

// What an engine keeps on disk while it runs: its profile folder and the files of its local
// pipes ("OSL_PIPE_..." sockets), found through the sockets it has open.
std::set<std::string> filesOf(pid_t engine)
{
    std::set<std::string> files;
    std::string commandLine = readText("/proc/" + std::to_string(engine) + "/cmdline");
    const std::string key = "UserInstallation=file://";
    if (auto at = commandLine.find(key); at != std::string::npos)
        files.insert(commandLine.substr(at + key.size(), commandLine.find('\0', at) - at - key.size()));
    std::set<std::string> inodes;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(engine) + "/fd", ec)) {
        std::error_code ignored;
        std::string target = fs::read_symlink(fd.path(), ignored).string();
        if (target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    std::istringstream table(readText("/proc/net/unix"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field[8];
        for (auto& f : field)
            fields >> f;
        if (inodes.count(field[6]) && field[7].find("/OSL_PIPE_") != std::string::npos)
            files.insert(field[7]);
    }
    return files;
}

// Bytes sent to an engine over its pipes that it has not read yet (the requests a stopped engine
// has not taken); nullopt when its sockets cannot be looked into (no right to copy its files).
std::optional<long> unreadByEngine(pid_t engine)
{
    std::set<std::string> pipes; // the socket inodes of office pipes
    std::istringstream table(readText("/proc/net/unix"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field[8];
        for (auto& f : field)
            fields >> f;
        if (field[7].find("/OSL_PIPE_") != std::string::npos)
            pipes.insert(field[6]);
    }
    int process = int(::syscall(SYS_pidfd_open, engine, 0));
    if (process < 0)
        return std::nullopt;
    std::optional<long> unread;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(engine) + "/fd", ec)) {
        std::error_code ignored;
        std::string target = fs::read_symlink(fd.path(), ignored).string();
        if (target.rfind("socket:[", 0) != 0 || !pipes.count(target.substr(8, target.size() - 9)))
            continue;
        int copy = int(::syscall(SYS_pidfd_getfd, process, std::atoi(fd.path().filename().c_str()), 0));
        if (copy < 0)
            continue;
        int bytes = 0;
        if (::ioctl(copy, FIONREAD, &bytes) == 0)
            unread = unread.value_or(0) + bytes;
        ::close(copy);
    }
    ::close(process);
    return unread;
}

// A few documents in the text formats, written as bytes: plain text in two encodings, rich
// text (one of two pages), hypertext and comma-separated values.
struct Document {
    const char* name;
    std::string bytes;
    int pages;
    const char* text; // found in the printed job
};

std::vector<Document> documents()
{
    const std::string rtfHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0\\fs24 ";
    return {
        {"utf8.txt",
            "Gr\xc3\xbc\xc3\x9f"
            "e aus K\xc3\xb6ln\n",
            1, "Grüße aus Köln"},
        {"cp1252.txt",
            "Gr\xfc\xdf"
            "e aus K\xf6ln\r\n",
            1, "Grüße aus Köln"},
        {"letter.rtf", rtfHead + "Dear reader,\\par this is a letter.}", 1, "this is a letter"},
        {"two pages.rtf", rtfHead + "First page\\page Second page}", 2, "Second page"},
        {"page.htm", "<html><body><h1>Hypertext greeting</h1></body></html>", 1, "Hypertext greeting"},
        {"table.html",
            "<html><body><table border=\"1\"><tr><td>Widget</td><td>42</td></tr></table></body></html>", 1,
            "Widget"},
        {"it's $(odd) \"named\".txt", "A file name a shell would trip over\n", 1, "would trip over"},
        // A name in a legacy encoding, not UTF-8: it reaches the service byte for byte.
        {"notes \xe9t\xe9.txt", "Notes\nwith three\nlines\n", 1, "with three"},
        {"data.csv", "Name,Amount\nApples,3\nPears,5\n", 1, "Pears"},
        {"totals.csv", "Month,Total\nJanuary,10\nFebruary,20\n", 1, "February"},
    };
}

bool isWorkbook(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0;
}

// The text pdftotext finds in a job, a PDF; each page ends with a form feed.
std::string jobText(const fs::path& pdf)
{
    fs::path text = folder() / "job.txt";
    auto extracted = vh::runProcess(
        {.program = "pdftotext", .arguments = {pdf.string(), text.string()}, .output = vh::Output::Discard});
    if (!extracted || !extracted->success())
        return "(the job did not convert)";
    return readText(text);
}

// Opens and prints one document on the application `app`; returns the first failure.
vh::Result<void> printOn(const ObjectPtr& app, bool workbook, const std::string& path)
{
    auto collection = getObject(app, workbook ? "Workbooks" : "Documents");
    if (!collection)
        return collection.error();
    auto opened = call(*collection, "Open", {}, {{"FileName", path}, {"ReadOnly", true}});
    if (!opened)
        return opened.error();
    auto document = opened->toObject();
    if (!document)
        return document.error();
    // Two calls rather than one conditional expression: GCC 12 warns (wrongly) of an
    // uninitialised string among the conditional's temporaries.
    if (workbook) {
        if (auto printed = call(*document, "PrintOut", {}, {{"ActivePrinter", PrinterName}}); !printed)
            return printed.error();
    } else if (auto printed = call(*document, "PrintOut"); !printed) {
        return printed.error();
    }
    auto closed = call(*document, "Close", {}, {{"SaveChanges", false}});
    if (!closed)
        return closed.error();
    return {};
}

// A client in a process of its own (this binary, --hold-client) that opens a document in Word
// and waits to be killed; ready once it holds the document.
struct HeldClient {
    vh::Process process;
    QString busName;
};

vh::Result<HeldClient> startHeldClient(const std::string& name, const fs::path& document,
    std::vector<std::pair<std::string, std::string>> environment = {})
{
    fs::path ready = folder() / (name + ".ready"), log = folder() / (name + ".log");
    fs::remove(ready);
    auto process = vh::Process::start({.program = fs::read_symlink("/proc/self/exe").string(),
        .arguments = {"--hold-client", document.string(), ready.string()},
        .output = vh::Output::ToFile,
        .outputFile = log.string(),
        .environment = std::move(environment)});
    if (!process)
        return process.error();
    if (!waitUntil([&] { return readText(ready).find('\n') != std::string::npos; }))
        return vh::makeError("the client did not open its document: " + readText(log));
    return HeldClient {std::move(*process), QString::fromStdString(readText(ready)).trimmed()};
}

bool onTheBus(const QString& name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

class OfficeBus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_docs = folder() / "documents";
        s_spool = folder() / "spool";
        fs::create_directories(s_docs);
        for (const auto& document : documents())
            writeText(s_docs / document.name, document.bytes);
        // The test printer's spooler takes nothing away: its jobs stay in the spool folder.
        auto store = vh::reg::openSqliteStore(std::getenv("VARNHOLT_REGISTRY_DIR"));
        ASSERT_TRUE(store);
        ASSERT_TRUE(vh::printer::registerPrinter(*store, {PrinterName, "/bin/true", s_spool.string()}));
        ASSERT_TRUE(vh::printer::makeRegistryPrinterLayer(*store)->setDefaultPrinter(PrinterName));
    }
    // Each test meets no service: the one it uses is started for it (by activation or itself).
    void SetUp() override
    {
        ASSERT_TRUE(waitUntil([] { return !serviceRunning(); }, 30s));
    }
    // A service a test leaves running (its engines idling, or a step failed) is ended, so that
    // the next test starts without it.
    void TearDown() override
    {
        if (pid_t service = servicePid()) {
            ::kill(service, SIGTERM);
            waitUntil([] { return !serviceRunning(); }, 10s);
        }
    }

    std::vector<vh::printer::SpooledJob> jobs() { return vh::printer::pendingJobs(s_spool.string()); }

    static inline fs::path s_docs, s_spool;
};

// Ten documents of one client, through Word and Excel, all on one engine started once; each
// becomes a job on the printer titled with its file name, with its pages.
TEST_F(OfficeBus, OneClientPrintsTenDocumentsOnOneEngine)
{
    std::size_t before = jobs().size();
    auto factory = makeOfficeServiceFactory();
    auto word = factory->createObject("Word.Application");
    ASSERT_TRUE(word) << word.error().description;
    pid_t service = servicePid();
    ASSERT_NE(service, 0) << "the service was not started by activation";
    auto excel = factory->createObject("Excel.Application");
    ASSERT_TRUE(excel) << excel.error().description;

    auto engines = enginesOf(service);
    ASSERT_EQ(engines.size(), 1u);
    pid_t engine = *engines.begin();
    std::set<pid_t> seen = engines;
    for (const auto& document : documents()) {
        SCOPED_TRACE(document.name);
        bool workbook = isWorkbook(document.name);
        auto printed = printOn(workbook ? *excel : *word, workbook, (s_docs / document.name).string());
        ASSERT_TRUE(printed) << printed.error().number << ": " << printed.error().description;
        auto now = enginesOf(service);
        seen.insert(now.begin(), now.end());
    }
    EXPECT_EQ(seen, std::set<pid_t> {engine});

    auto spooled = jobs();
    ASSERT_EQ(spooled.size(), before + documents().size());
    for (std::size_t i = 0; i < documents().size(); ++i) {
        SCOPED_TRACE(documents()[i].name);
        const auto& job = spooled[before + i];
        EXPECT_EQ(job.title, documents()[i].name);
        EXPECT_EQ(readText(job.document).rfind("%PDF-", 0), 0u);
        std::string text = jobText(job.document);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), documents()[i].pages);
        EXPECT_NE(text.find(documents()[i].text), std::string::npos);
    }
}

// office-print, a second client while the first holds its objects, gets an engine of its own
// and prints on it; the first client's engine stays and still serves it.
TEST_F(OfficeBus, SecondClientAtTheSameTimeGetsItsOwnEngine)
{
    auto factory = makeOfficeServiceFactory();
    auto word = factory->createObject("Word.Application");
    ASSERT_TRUE(word) << word.error().description;
    pid_t service = servicePid();
    auto engines = enginesOf(service);
    ASSERT_EQ(engines.size(), 1u);
    pid_t first = *engines.begin();
    std::size_t before = jobs().size();
    auto client = vh::Process::start({.program = VH_BINARY_DIR "/office/office-print",
        .arguments = {"-P", PrinterName, (s_docs / "letter.rtf").string()},
        .output = vh::Output::ToFile,
        .outputFile = (folder() / "office-print.log").string()});
    ASSERT_TRUE(client);
    int status = 0;
    while (::waitpid(client->pid(), &status, WNOHANG) == 0) {
        EXPECT_TRUE(enginesOf(service).count(first));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder() / "office-print.log");
    // The second engine stays for the idle time after its client has gone.
    engines = enginesOf(service);
    ASSERT_EQ(engines.size(), 2u);
    ASSERT_TRUE(engines.count(first));
    auto spooled = jobs();
    ASSERT_EQ(spooled.size(), before + 1);
    EXPECT_EQ(spooled.back().title, "letter.rtf");

    auto printed = printOn(*word, false, (s_docs / "utf8.txt").string());
    EXPECT_TRUE(printed) << printed.error().description;
    EXPECT_EQ(enginesOf(service).count(first), 1u);
}

// A client killed while it holds a document leaves nothing behind: its engine becomes free at
// once (the next client that needs one is served by it), and ends after the idle time.
// A killed engine makes the objects on it answer 0x800706BE.
TEST_F(OfficeBus, KilledEngineAnswersServerGoneAndKilledClientFreesItsEngine)
{
    auto factory = makeOfficeServiceFactory();
    auto word = factory->createObject("Word.Application");
    ASSERT_TRUE(word) << word.error().description;
    auto excel = factory->createObject("Excel.Application");
    ASSERT_TRUE(excel) << excel.error().description;
    pid_t service = servicePid();
    auto engines = enginesOf(service);
    ASSERT_EQ(engines.size(), 1u);
    pid_t first = *engines.begin();

    // A client killed while it holds a document; the next one is served by its engine: no
    // engine is started for it.
    pid_t second = 0;
    for (const char* name : {"held", "held again"}) {
        SCOPED_TRACE(name);
        auto held = startHeldClient(name, s_docs / "letter.rtf");
        ASSERT_TRUE(held) << held.error().description;
        engines = enginesOf(service);
        ASSERT_EQ(engines.size(), 2u);
        ASSERT_TRUE(engines.count(first));
        engines.erase(first);
        if (second) {
            EXPECT_EQ(*engines.begin(), second) << "the killed client's engine did not serve the next";
        }
        second = *engines.begin();
        held->process.kill();
        held->process.wait();
        ASSERT_TRUE(waitUntil([&] { return !onTheBus(held->busName); }));
    }

    ::kill(first, SIGKILL);
    // The service notices and reaps it.
    ASSERT_TRUE(waitUntil([&] { return !fs::exists("/proc/" + std::to_string(first)); }));
    auto gone = get(*word, "Documents");
    ASSERT_FALSE(gone) << describe(*gone);
    EXPECT_EQ(gone.error().number, errors::ServerGone) << gone.error().description;
    auto again = get(*excel, "Workbooks");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().number, errors::ServerGone);

    // The engine the killed client had left is the one that serves the next application.
    auto next = factory->createObject("Word.Application");
    ASSERT_TRUE(next) << next.error().description;
    EXPECT_EQ(enginesOf(service), std::set<pid_t> {second});
    auto printed = printOn(*next, false, (s_docs / "page.htm").string());
    EXPECT_TRUE(printed) << printed.error().description;
}

// With every object released, the engines end after the idle time, the service quits, and
// nothing of either is left: no LibreOffice process, no profile folder, no pipe file, also of
// an engine that was killed.
TEST_F(OfficeBus, AfterTheIdleTimeNothingRemains)
{
    auto factory = makeOfficeServiceFactory();
    auto word = factory->createObject("Word.Application");
    ASSERT_TRUE(word) << word.error().description;
    pid_t service = servicePid();
    auto engines = enginesOf(service);
    ASSERT_EQ(engines.size(), 1u);
    pid_t killed = *engines.begin();
    auto files = filesOf(killed);
    auto held = startHeldClient("idle", s_docs / "letter.rtf");
    ASSERT_TRUE(held) << held.error().description;
    engines = enginesOf(service);
    ASSERT_EQ(engines.size(), 2u);
    for (pid_t engine : engines) {
        auto more = filesOf(engine);
        files.insert(more.begin(), more.end());
    }
    // Two profile folders, each engine's connection and single-instance pipes.
    EXPECT_EQ(files.size(), 6u) << ::testing::PrintToString(files);
    held->process.kill();
    held->process.wait();
    ::kill(killed, SIGKILL);
    word->reset();
    factory.reset();

    EXPECT_TRUE(waitUntil([&] { return enginesOf(service).empty(); }));
    EXPECT_TRUE(waitUntil([] { return !serviceRunning(); }));
    EXPECT_TRUE(waitUntil([&] { return ::kill(service, 0) != 0; }, 10s));
    EXPECT_TRUE(enginesOf(service).empty());
    for (const auto& file : files)
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file << " was left behind";
}

// A service started directly, with settings of its own in its environment; returns once it owns
// the bus name. The tests below run after the activated service has quit.
vh::Result<vh::Process> startService(
    std::vector<std::pair<std::string, std::string>> environment, const fs::path& log)
{
    auto service = vh::Process::start({.program = VH_BINARY_DIR "/office/varnholt-office",
        .output = vh::Output::ToFile,
        .outputFile = log.string(),
        .environment = std::move(environment)});
    if (!service)
        return service.error();
    if (!waitUntil([] { return serviceRunning(); }, 30s))
        return vh::makeError("the service did not take its bus name: " + readText(log));
    return service;
}

// A service a test starts itself, with settings of its own and its temporary files in a folder
// of its own, where the service makes its one folder for print files.
struct OwnService {
    vh::Process process;
    pid_t pid = 0;
    fs::path log, temp, scratch;

    // Renderings made ahead and not yet used.
    std::size_t madeAhead() const
    {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(scratch))
            n += entry.path().filename().string().rfind("ahead-", 0) == 0;
        return n;
    }
};

vh::Result<OwnService> startOwnService(
    const std::string& name, std::vector<std::pair<std::string, std::string>> environment)
{
    fs::path log = folder() / (name + ".log"), temp = folder() / (name + "-tmp");
    fs::create_directories(temp);
    environment.emplace_back("TMPDIR", temp.string());
    auto service = startService(std::move(environment), log);
    if (!service)
        return service.error();
    std::vector<fs::path> scratch(fs::directory_iterator(temp), {});
    if (scratch.size() != 1)
        return vh::makeError("the service did not make one folder for print files in " + temp.string());
    pid_t pid = service->pid();
    return OwnService {std::move(*service), pid, log, temp, scratch[0]};
}

const std::string RtfHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0\\fs24 ";

// The tests of rendering ahead: a service of their own that renders ahead, with one client that
// holds a Word application on its engine.
class OfficeBusAhead : public OfficeBus {
protected:
    void start(const std::string& name, std::vector<std::pair<std::string, std::string>> environment = {})
    {
        environment.insert(
            environment.end(), {{"VARNHOLT_OFFICE_AHEAD", "1"}, {"VARNHOLT_OFFICE_IDLE_MS", "1000"}});
        auto service = startOwnService(name, std::move(environment));
        ASSERT_TRUE(service) << service.error().description;
        m_service.emplace(std::move(*service));
        m_factory = makeOfficeServiceFactory();
        auto word = m_factory->createObject("Word.Application");
        ASSERT_TRUE(word) << word.error().description;
        m_word = *word;
        auto engines = enginesOf(m_service->pid);
        ASSERT_EQ(engines.size(), 1u);
        m_clientEngine = *engines.begin();
    }
    // The client lets go of everything; its engines then end after the idle time, and the
    // service quits.
    void releaseClient()
    {
        m_word.reset();
        m_factory.reset();
    }
    // The service has quit and left nothing behind.
    void expectServiceEndedClean()
    {
        auto status = m_service->process.wait(60s);
        EXPECT_TRUE(status.success()) << readText(m_service->log);
        EXPECT_TRUE(enginesOf(m_service->pid).empty());
        EXPECT_TRUE(fs::is_empty(m_service->temp));
    }

    std::optional<OwnService> m_service;
    std::unique_ptr<ObjectFactory> m_factory;
    ObjectPtr m_word;
    pid_t m_clientEngine = 0;
};

// LibreOffice missing (the program path pointed elsewhere) or never answering: the application
// cannot be created (429, with the reason), nothing is left of the program that was started,
// and the service, unused, quits.
TEST_F(OfficeBus, NoWorkingEngineGives429AndTheServiceStillQuits)
{
    ASSERT_FALSE(serviceRunning());
    fs::path pidFile = folder() / "stand-in.pid";
    fs::path standIn = folder() / "stand-in";
    writeText(standIn, "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec sleep 600\n");
    fs::permissions(standIn, fs::perms::owner_all);
    struct Case {
        const char* name;
        std::string program;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", (folder() / "no-office" / "soffice.bin").string(), "is missing"},
        {"never answers", standIn.string(), "did not start within"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path log = folder() / "no-engine.log";
        auto service = startService(
            {{"VARNHOLT_TOOL_SOFFICE", c.program}, {"VARNHOLT_OFFICE_START_TIMEOUT_MS", "2000"}}, log);
        ASSERT_TRUE(service) << service.error().description;
        {
            auto factory = makeOfficeServiceFactory();
            for (int attempt = 0; attempt < 2; ++attempt) {
                auto word = factory->createObject("Word.Application");
                ASSERT_FALSE(word);
                EXPECT_EQ(word.error().number, errors::CantCreateObject);
                EXPECT_NE(word.error().description.find(c.reason), std::string::npos)
                    << word.error().description;
            }
        }
        auto status = service->wait(30s);
        EXPECT_TRUE(status.success()) << (status.timedOut ? "the service did not quit" : readText(log));
    }
    auto standInPid = std::atol(readText(pidFile).c_str());
    ASSERT_GT(standInPid, 0);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(standInPid))) << "the stand-in was not ended";
}

// An engine that stops answering is killed once a call has outlasted the call time-out: that
// call and every later one on its objects answer 0x800706BE, and a new application gets a new
// engine.
TEST_F(OfficeBus, AHungEngineIsKilledAfterTheCallTimeOutAndReplaced)
{
    auto service = startOwnService(
        "hung", {{"VARNHOLT_OFFICE_CALL_TIMEOUT_MS", "15000"}, {"VARNHOLT_OFFICE_IDLE_MS", "1000"}});
    ASSERT_TRUE(service) << service.error().description;
    pid_t servicePid = service->pid;
    // The service's folder for print files is its own.
    EXPECT_EQ(fs::status(service->scratch).permissions() & fs::perms::all, fs::perms::owner_all);
    {
        auto factory = makeOfficeServiceFactory();
        auto word = factory->createObject("Word.Application");
        ASSERT_TRUE(word) << word.error().description;
        auto engines = enginesOf(servicePid);
        ASSERT_EQ(engines.size(), 1u);
        pid_t hung = *engines.begin();
        auto documents = getObject(*word, "Documents");
        ASSERT_TRUE(documents);
        ::kill(hung, SIGSTOP);
        auto started = std::chrono::steady_clock::now();
        auto opened = call(*documents, "Open", {}, {{"FileName", (s_docs / "letter.rtf").string()}});
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().number, errors::ServerGone) << opened.error().description;
        EXPECT_GE(std::chrono::steady_clock::now() - started, 14s) << "answered before the time-out";
        EXPECT_TRUE(waitUntil([&] { return !fs::exists("/proc/" + std::to_string(hung)); }, 10s));
        EXPECT_EQ(get(*word, "Documents").error().number, errors::ServerGone);

        auto again = factory->createObject("Word.Application");
        ASSERT_TRUE(again) << again.error().description;
        auto now = enginesOf(servicePid);
        EXPECT_EQ(now.size(), 1u);
        EXPECT_FALSE(now.count(hung));
        auto reopened = call(
            *getObject(*again, "Documents"), "Open", {}, {{"FileName", (s_docs / "letter.rtf").string()}});
        EXPECT_TRUE(reopened) << reopened.error().description;
    }
    // Everything released: the engine ends after the idle time and the service quits, taking its
    // folder for print files with it.
    auto status = service->process.wait(60s);
    EXPECT_TRUE(status.success()) << readText(service->log);
    EXPECT_TRUE(enginesOf(servicePid).empty());
    EXPECT_TRUE(fs::is_empty(service->temp)) << "the folder for print files was left behind";
}

// An engine grown past the resident limit is replaced before the next document, never while one
// is open: with a limit every engine passes, a document opened while another is still open stays
// on the same engine, each document after that starts a fresh one, every job is printed, and the
// replaced engines leave nothing behind.
TEST_F(OfficeBus, AnEngineGrownPastTheLimitIsReplacedBetweenDocumentsOnly)
{
    auto service = startOwnService(
        "renew", {{"VARNHOLT_OFFICE_ENGINE_LIMIT_MB", "1"}, {"VARNHOLT_OFFICE_IDLE_MS", "1000"}});
    ASSERT_TRUE(service) << service.error().description;
    pid_t servicePid = service->pid;
    std::size_t before = jobs().size();
    {
        auto factory = makeOfficeServiceFactory();
        auto word = factory->createObject("Word.Application");
        ASSERT_TRUE(word) << word.error().description;
        auto documents = getObject(*word, "Documents");
        ASSERT_TRUE(documents);
        auto first = enginesOf(servicePid);
        ASSERT_EQ(first.size(), 1u);

        // The first open replaces the new engine too (it is past a limit of 1 MiB); the second,
        // while the first document is open, must not.
        auto open = [&](const char* name) {
            return call(*documents, "Open", {}, {{"FileName", (s_docs / name).string()}});
        };
        auto letter = open("letter.rtf");
        ASSERT_TRUE(letter) << letter.error().description;
        auto during = enginesOf(servicePid);
        ASSERT_EQ(during.size(), 1u);
        auto page = open("page.htm");
        ASSERT_TRUE(page) << page.error().description;
        EXPECT_EQ(enginesOf(servicePid), during) << "the engine was replaced with a document open";
        for (auto* document : {&*letter, &*page}) {
            auto object = document->toObject();
            ASSERT_TRUE(object);
            ASSERT_TRUE(call(*object, "PrintOut"));
            ASSERT_TRUE(call(*object, "Close", {}, {{"SaveChanges", false}}));
        }

        std::set<pid_t> seen = during;
        std::set<std::string> files = filesOf(*during.begin());
        for (const char* name : {"utf8.txt", "two pages.rtf"}) {
            SCOPED_TRACE(name);
            auto printed = printOn(*word, false, (s_docs / name).string());
            ASSERT_TRUE(printed) << printed.error().number << ": " << printed.error().description;
            auto now = enginesOf(servicePid);
            ASSERT_EQ(now.size(), 1u) << "the old engine is still running";
            EXPECT_FALSE(seen.count(*now.begin())) << "the engine was not replaced";
            seen.insert(*now.begin());
            auto more = filesOf(*now.begin());
            files.insert(more.begin(), more.end());
        }
        EXPECT_EQ(jobs().size(), before + 4);
        auto current = filesOf(*enginesOf(servicePid).begin());
        for (const auto& file : files) {
            if (!current.count(file)) {
                EXPECT_FALSE(fs::exists(file)) << file << " of a replaced engine was left behind";
            }
        }
    }
    auto status = service->process.wait(60s);
    EXPECT_TRUE(status.success()) << readText(service->log);
    EXPECT_TRUE(enginesOf(servicePid).empty());
    EXPECT_TRUE(fs::is_empty(service->temp)) << "a replaced engine's folder was left behind";
}

// A document named ahead is rendered on a second engine, and its print hands that rendering to
// the printer; a file changed since it was rendered prints as it is now; a document named ahead
// that does not open fails at its own print as before; what was rendered and never printed goes
// when the client lets go of its objects.
TEST_F(OfficeBusAhead, ADocumentNamedAheadIsRenderedOnASecondEngineAndUsedOnlyWhileUnchanged)
{
    const fs::path doc = folder() / "ahead.rtf", missing = folder() / "missing.rtf";
    writeText(doc, RtfHead + "Version one}");
    ASSERT_NO_FATAL_FAILURE(start("ahead"));
    std::size_t before = jobs().size();

    m_factory->prepare("Word.Application", doc.string());
    ASSERT_TRUE(waitUntil([&] { return m_service->madeAhead() == 1; })) << readText(m_service->log);
    EXPECT_EQ(enginesOf(m_service->pid).size(), 2u);
    auto printed = printOn(m_word, false, doc.string());
    ASSERT_TRUE(printed) << printed.error().description;
    EXPECT_EQ(m_service->madeAhead(), 0u) << "the rendering made ahead was not used";

    m_factory->prepare("Word.Application", doc.string());
    ASSERT_TRUE(waitUntil([&] { return m_service->madeAhead() == 1; }));
    writeText(doc, RtfHead + "Version two, changed since}");
    printed = printOn(m_word, false, doc.string());
    ASSERT_TRUE(printed) << printed.error().description;
    EXPECT_EQ(m_service->madeAhead(), 0u);

    m_factory->prepare("Word.Application", missing.string());
    auto failed = printOn(m_word, false, missing.string());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().number, errors::FileNotFound) << failed.error().description;

    m_factory->prepare("Word.Application", (s_docs / "letter.rtf").string());
    ASSERT_TRUE(waitUntil([&] { return m_service->madeAhead() == 1; }));
    releaseClient();
    EXPECT_TRUE(waitUntil([&] { return m_service->madeAhead() == 0; }, 10s))
        << "a rendering never printed was left";
    auto spooled = jobs();
    ASSERT_EQ(spooled.size(), before + 2);
    EXPECT_NE(jobText(spooled[before].document).find("Version one"), std::string::npos);
    EXPECT_NE(jobText(spooled[before + 1].document).find("Version two"), std::string::npos);
    expectServiceEndedClean();
}

// A running process, not a zombie (whose command line is empty).
bool running(pid_t pid)
{
    return !readText("/proc/" + std::to_string(pid) + "/cmdline").empty();
}

// The call time-out measures the engine's own work. A document whose rendering ahead hangs makes
// its open wait half the time-out and then load the document on the client's engine; that load
// has the whole time-out (here it is slow too: its engine is stopped until past the time-out
// counted from the start of the call), and the document prints. The hung engine ahead is killed.
TEST_F(OfficeBusAhead, AnOpenThatWaitedForItsRenderingAheadStillHasTheWholeCallTimeOut)
{
    const fs::path first = folder() / "first ahead.rtf", slow = folder() / "slow ahead.rtf";
    writeText(first, RtfHead + "Rendered ahead}");
    writeText(slow, RtfHead + "Rendered by the client after all}");
    ASSERT_NO_FATAL_FAILURE(start("slow-ahead", {{"VARNHOLT_OFFICE_CALL_TIMEOUT_MS", "20000"}}));
    std::size_t before = jobs().size();
    std::set<pid_t> stopped;
    auto resumeStopped = [&] {
        for (pid_t pid : stopped)
            ::kill(pid, SIGCONT);
    };
    m_factory->prepare("Word.Application", first.string());
    ASSERT_TRUE(waitUntil([&] { return m_service->madeAhead() == 1; })) << readText(m_service->log);
    auto printed = printOn(m_word, false, first.string());
    ASSERT_TRUE(printed) << printed.error().description;
    EXPECT_EQ(m_service->madeAhead(), 0u) << "the rendering made ahead was not used";
    auto engines = enginesOf(m_service->pid);
    engines.erase(m_clientEngine);
    ASSERT_EQ(engines.size(), 1u);
    pid_t ahead = *engines.begin();

    // The engine ahead has closed the first document (its processor time stands still).
    auto busyTicks = [&] {
        std::istringstream stat(readText("/proc/" + std::to_string(ahead) + "/stat"));
        std::string field;
        long ticks = 0;
        for (int i = 1; i <= 15 && stat >> field; ++i)
            if (i == 14 || i == 15)
                ticks += std::atol(field.c_str());
        return ticks;
    };
    long ticks = busyTicks();
    ASSERT_TRUE(waitUntil([&] {
        std::this_thread::sleep_for(1s);
        return std::exchange(ticks, busyTicks()) == ticks;
    }));
    ASSERT_EQ(unreadByEngine(ahead).value_or(0), 0) << "the engine ahead still has work";
    ::kill(ahead, SIGSTOP);
    stopped.insert(ahead);
    m_factory->prepare("Word.Application", slow.string());
    // The engine ahead takes the document on and hangs: the service's request waits unread on
    // its pipe. Where the engine's sockets cannot be looked into, a second has to do.
    if (unreadByEngine(ahead)) {
        ASSERT_TRUE(waitUntil([&] { return unreadByEngine(ahead).value_or(0) > 0; }, 30s))
            << "the engine ahead was never asked to load the document";
    } else {
        std::this_thread::sleep_for(1s);
    }
    ::kill(m_clientEngine, SIGSTOP);
    stopped.insert(m_clientEngine);
    // The client's engine stays stopped until past the time-out counted from the start of the
    // call: only its own time in the load counts.
    std::thread resume([client = m_clientEngine] {
        std::this_thread::sleep_for(21s);
        ::kill(client, SIGCONT);
    });
    printed = printOn(m_word, false, slow.string());
    resume.join();
    if (!printed)
        resumeStopped();
    ASSERT_TRUE(printed) << printed.error().number << ": " << printed.error().description << "\n"
                         << readText(m_service->log);
    EXPECT_TRUE(waitUntil([&] { return !running(ahead); }, 10s)) << "the hung engine ahead still runs";
    releaseClient();
    resumeStopped();
    auto spooled = jobs();
    ASSERT_EQ(spooled.size(), before + 2);
    EXPECT_NE(jobText(spooled[before + 1].document).find("by the client after all"), std::string::npos);
    expectServiceEndedClean();
}

// A service that is ended takes its engines with it, and the objects its clients hold answer
// 0x800706BE without a new service being started for them. Terminated, it also removes what its
// engines kept on disk; killed, it cannot, and the test does.
TEST_F(OfficeBus, AnEndedServiceTakesItsEnginesWithItAndItsObjectsAnswerServerGone)
{
    struct Case {
        const char* name;
        int signal;
    };
    for (Case c : {Case {"terminated", SIGTERM}, Case {"killed", SIGKILL}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(waitUntil([] { return !serviceRunning(); }, 10s));
        fs::path log = folder() / (std::string(c.name) + ".log"),
                 temp = folder() / (std::string(c.name) + "-tmp");
        fs::create_directories(temp);
        auto service = startService({{"TMPDIR", temp.string()}}, log);
        ASSERT_TRUE(service) << service.error().description;
        pid_t servicePid = service->pid();
        auto factory = makeOfficeServiceFactory();
        auto word = factory->createObject("Word.Application");
        ASSERT_TRUE(word) << word.error().description;
        auto documents = getObject(*word, "Documents");
        ASSERT_TRUE(documents);
        auto opened = call(*documents, "Open", {}, {{"FileName", (s_docs / "utf8.txt").string()}});
        ASSERT_TRUE(opened) << opened.error().description;
        auto engines = enginesOf(servicePid);
        ASSERT_EQ(engines.size(), 1u);
        auto leftovers = filesOf(*engines.begin());

        ::kill(servicePid, c.signal);
        auto status = service->wait(30s);
        if (c.signal == SIGTERM) {
            EXPECT_TRUE(status.success()) << readText(log);
        }
        EXPECT_TRUE(waitUntil([&] { return enginesOf(servicePid).empty(); }, 10s));
        auto gone = call(*opened->toObject(), "PrintOut");
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error().number, errors::ServerGone) << gone.error().description;
        EXPECT_EQ(get(*word, "Visible").error().number, errors::ServerGone);
        EXPECT_FALSE(serviceRunning()) << "a call on an old object started a new service";
        for (const auto& file : leftovers) {
            if (c.signal == SIGTERM) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file << " was left behind";
            }
            std::error_code ignored;
            fs::remove_all(file, ignored);
        }
        if (c.signal == SIGTERM) {
            EXPECT_TRUE(fs::is_empty(temp)) << "the folder for print files was left behind";
        }
    }
}

// The session ends while a client holds a document: without its bus the service ends, and its
// engine with it, leaving nothing behind.
TEST_F(OfficeBus, WhenItsBusGoesAwayTheServiceEndsAndLeavesNothing)
{
    fs::path socket = folder() / "other-bus", temp = folder() / "other-tmp";
    fs::create_directories(temp);
    std::string address = "unix:path=" + socket.string();
    // A second bus like the tests' own; the service it activates inherits TMPDIR.
    auto daemon = vh::Process::start({.program = "dbus-daemon",
        .arguments
        = {"--config-file=" VH_BINARY_DIR "/office-test-session.conf", "--nofork", "--address=" + address},
        .output = vh::Output::ToFile,
        .outputFile = (folder() / "other-bus.log").string(),
        .environment = {{"TMPDIR", temp.string()}}});
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(socket); }, 10s));
    auto held = startHeldClient("other-held", s_docs / "letter.rtf", {{"DBUS_SESSION_BUS_ADDRESS", address}});
    ASSERT_TRUE(held) << held.error().description;
    pid_t servicePid = 0;
    {
        QDBusConnection other = QDBusConnection::connectToBus(QString::fromStdString(address), "other");
        auto reply = other.interface()->servicePid(ServiceName);
        ASSERT_TRUE(reply.isValid());
        servicePid = pid_t(reply.value());
    }
    QDBusConnection::disconnectFromBus("other");
    auto engines = enginesOf(servicePid);
    ASSERT_EQ(engines.size(), 1u);
    auto leftovers = filesOf(*engines.begin());

    ::kill(daemon->pid(), SIGKILL); // the daemon alone, not the service it started
    daemon->wait();
    EXPECT_TRUE(waitUntil([&] { return !running(servicePid); }, 30s)) << "the service outlived its bus";
    EXPECT_TRUE(enginesOf(servicePid).empty());
    for (const auto& file : leftovers)
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file << " was left behind";
    EXPECT_TRUE(fs::is_empty(temp));
    held->process.kill();
    held->process.wait();
    if (running(servicePid))
        ::kill(servicePid, SIGKILL);
}

// --hold-client DOCUMENT READY: opens the document in Word, writes the bus name to READY and
// waits to be killed.
int holdClient(const std::string& document, const std::string& ready)
{
    auto factory = makeOfficeServiceFactory();
    auto word = factory->createObject("Word.Application");
    if (!word)
        return 1;
    auto documents = getObject(*word, "Documents");
    if (!documents || !call(*documents, "Open", {}, {{"FileName", document}})) {
        std::fprintf(stderr, "cannot open %s\n", document.c_str());
        return 1;
    }
    writeText(ready, QDBusConnection::sessionBus().baseService().toStdString() + "\n");
    while (true)
        pause();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--hold-client") {
        QCoreApplication app(argc, argv);
        return holdClient(argv[2], argv[3]);
    }
    // Short idle times for the services the bus starts and for those the tests start themselves.
    for (const auto& [name, value] :
        {std::pair {"VARNHOLT_OFFICE_IDLE_MS", "8000"}, std::pair {"VARNHOLT_OFFICE_EXIT_MS", "1000"},
            std::pair {"VARNHOLT_OFFICE_START_TIMEOUT_MS", "120000"}})
        ::setenv(name, value, 1);
    vh::testing::PrivateBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "cannot start a private session bus\n");
        return 1;
    }
    g_folder = bus.folder();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
