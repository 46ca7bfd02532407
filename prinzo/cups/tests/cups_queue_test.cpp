// PRINZO as a CUPS queue, end to end: a private cupsd of the test's own, the queue made by
// prinzo-setup --cups, and jobs from lp and from a Qt program for a user made for the test. Needs
// root (cupsd, the user, the backend's change of user) and CUPS; skipped, saying why, without.
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/printer/cups_printer_layer.h"
#include "testing/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Ran {
    bool ok = false;
    std::string output;
    int code = -1;
};

// Runs a program, its standard output and error kept; `user` runs it as that user instead of root.
Ran run(const std::string& program, std::vector<std::string> args, const std::string& user = {},
    std::vector<std::pair<std::string, std::string>> environment = {})
{
    auto folder = vh::makeTempFolder("vh-cups-run-");
    if (!folder)
        return {};
    vh::SpawnOptions o;
    o.program = program;
    o.arguments = std::move(args);
    if (!user.empty()) {
        passwd* pw = ::getpwnam(user.c_str());
        o.arguments.insert(o.arguments.begin(), o.program);
        o.arguments.insert(o.arguments.begin(),
            {"--reuid=" + user, "--regid=" + std::to_string(pw ? pw->pw_gid : 65534), "--init-groups", "--"});
        o.program = "setpriv";
        environment.insert(
            environment.end(), {{"HOME", pw ? pw->pw_dir : "/"}, {"USER", user}, {"LOGNAME", user}});
        o.unsetEnvironment = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "VARNHOLT_REGISTRY_DIR", "XDG_RUNTIME_DIR"};
    }
    o.environment = std::move(environment);
    o.output = vh::Output::ToFile;
    o.outputFile = *folder + "/out";
    auto status = vh::runProcess(o, 120s);
    auto out = vh::readFile(o.outputFile);
    fs::remove_all(*folder);
    return {status && status->success(), out ? *out : std::string(), status ? status->code : -1};
}

bool onPath(const std::string& program)
{
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (::access((dir + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

int freePort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

std::string textOf(const std::string& pdf)
{
    return run("pdftotext", {pdf, "-"}).output;
}

int pagesOf(const std::string& pdf)
{
    std::string info = run("pdfinfo", {pdf}).output;
    size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The private print system, shared by the tests of this file.
struct PrintSystem {
    std::string root; // everything of the test's, readable by the test user
    std::string user; // the user who prints
    std::string home;
    std::optional<vh::Process> cupsd;
    std::string skip; // why the tests cannot run, when they cannot

    std::string output() const { return home + "/.local/share/prinzo/prinzo/output/"; }
    std::string install() const { return home + "/.local/share/prinzo/"; }
    std::string runtime() const { return root + "/runtime"; }
    std::string errorLog() const
    {
        auto text = vh::readFile(root + "/log/error_log");
        return text ? *text : std::string();
    }
};

PrintSystem* g_system = nullptr;

std::string copyProgram(const std::string& from, const std::string& folder)
{
    std::string to = folder + "/" + fs::path(from).filename().string();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0755);
    return to;
}

std::string start(PrintSystem& ps)
{
    if (::geteuid() != 0)
        return "needs root: a private cupsd, a user made for the test and the backend's change of user";
    for (const char* tool :
        {"cupsd", "lp", "lpadmin", "lpstat", "useradd", "userdel", "setpriv", "pdftotext"})
        if (!onPath(tool))
            return std::string(tool)
                + " is not installed (cups-daemon, cups-client, util-linux, poppler-utils)";
    if (::access("/usr/lib/cups/filter/pstops", X_OK) != 0
        || ::access("/usr/lib/cups/filter/pdftops", X_OK) != 0)
        return "the CUPS filters are not installed (cups-filters, cups-core-drivers)";

    auto root = vh::makeTempFolder("vh-cupsd-");
    if (!root)
        return "no temporary folder";
    ps.root = *root;
    ::chmod(ps.root.c_str(), 0755);
    for (const char* sub :
        {"conf", "bin/backend", "spool/tmp", "cache", "state", "log", "machine", "programs"})
        fs::create_directories(ps.root + "/" + sub);
    for (const char* sub : {"filter", "daemon", "notifier"})
        fs::create_directory_symlink(std::string("/usr/lib/cups/") + sub, ps.root + "/bin/" + sub);

    ps.user = "vhcups" + std::to_string(::getpid() % 100000);
    ps.home = ps.root + "/home";
    if (!run("useradd", {"-M", "-d", ps.home, "-s", "/usr/sbin/nologin", ps.user}).ok)
        return "useradd failed";
    fs::create_directory(ps.home);
    // The user's runtime folder, so that its programs make none of their own in /tmp.
    fs::create_directory(ps.runtime());
    ::chmod(ps.runtime().c_str(), 0700);
    passwd* pw = ::getpwnam(ps.user.c_str());
    if (!pw || ::chown(ps.home.c_str(), pw->pw_uid, pw->pw_gid) != 0
        || ::chown(ps.runtime().c_str(), pw->pw_uid, pw->pw_gid) != 0)
        return "cannot give the test user a home";

    int port = freePort();
    std::string conf = ps.root + "/conf/";
    (void)vh::writeFileAtomic(conf + "cupsd.conf",
        "Listen 127.0.0.1:" + std::to_string(port)
            + "\nLogLevel debug\nWebInterface No\nBrowsing No\nDefaultAuthType Basic\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    (void)vh::writeFileAtomic(conf + "cups-files.conf",
        "ServerRoot " + conf + "\nServerBin " + ps.root + "/bin\nDataDir /usr/share/cups\nRequestRoot "
            + ps.root + "/spool\nTempDir " + ps.root + "/spool/tmp\nCacheDir " + ps.root + "/cache\nStateDir "
            + ps.root + "/state\nErrorLog " + ps.root + "/log/error_log\nAccessLog " + ps.root
            + "/log/access_log\nPageLog " + ps.root
            + "/log/page_log\nUser lp\nGroup lp\nSystemGroup root\nFileDevice Yes\n" + "Printcap " + ps.root
            + "/state/printcap\n" + "SetEnv VARNHOLT_MACHINE_REGISTRY_DIR " + ps.root
            + "/machine\n"
            // The sanitizers' leak check cannot look at a process that changed its user.
            + "SetEnv ASAN_OPTIONS detect_leaks=0\n");
    vh::SpawnOptions daemon;
    daemon.program = "cupsd";
    daemon.arguments = {"-f", "-c", conf + "cupsd.conf", "-s", conf + "cups-files.conf"};
    daemon.output = vh::Output::ToFile;
    daemon.outputFile = ps.root + "/log/cupsd.out";
    auto started = vh::Process::start(daemon);
    if (!started)
        return "cupsd cannot start: " + started.error().description;
    ps.cupsd = *started;
    ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    ::setenv("VARNHOLT_MACHINE_REGISTRY_DIR", (ps.root + "/machine").c_str(), 1);
    const bool running = vh::testing::waitUntil(
        [] { return run("lpstat", {"-r"}).output.find("scheduler is running") != std::string::npos; }, 10s,
        100ms);
    if (!running)
        return "the private cupsd did not come up: " + vh::readFile(daemon.outputFile).value();

    // The user cannot reach the build tree (a root-only checkout on CI): the programs a user's
    // installation runs are copied where the user can.
    std::string programs = ps.root + "/programs";
    std::string spooler = copyProgram(PRINZO_SPOOLER, programs);
    copyProgram(INKREST_CLI, programs);
    auto setup = run(PRINZO_SETUP,
        {"--cups", "--cups-serverbin", ps.root + "/bin", "--spooler", spooler, "--belltap", "/bin/true"});
    if (!setup.ok)
        ADD_FAILURE() << "prinzo-setup --cups failed: " << setup.output;
    return {};
}

void stop(PrintSystem& ps)
{
    if (ps.cupsd) {
        ::kill(ps.cupsd->pid(), SIGTERM);
        ps.cupsd->wait(10s);
    }
    // A spooler of the user's may still be finishing its last job; userdel waits for none.
    if (!ps.user.empty() && vh::testing::waitUntil([&] { return run("userdel", {ps.user}).ok; }, 10s, 100ms))
        ps.user.clear();
    if (!ps.user.empty())
        (void)run("userdel", {"-f", ps.user});
    if (!ps.root.empty())
        fs::remove_all(ps.root);
    ::unsetenv("CUPS_SERVER");
    ::unsetenv("VARNHOLT_MACHINE_REGISTRY_DIR");
}

// Waits for a file to appear (the spooler runs on its own after the job has left CUPS).
bool waitFor(const std::string& path)
{
    return vh::testing::waitUntil([&] { return fs::exists(path); }, 60s, 100ms);
}

// Waits until CUPS has finished with every job (completed, cancelled or aborted).
bool waitIdle(std::chrono::seconds limit = 60s)
{
    return vh::testing::waitUntil([] { return run("lpstat", {"-o"}).output.empty(); }, limit, 200ms);
}

class CupsQueue : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_system = new PrintSystem;
        g_system->skip = start(*g_system);
    }
    static void TearDownTestSuite()
    {
        stop(*g_system);
        delete g_system;
        g_system = nullptr;
    }
    void SetUp() override
    {
        if (!g_system->skip.empty())
            GTEST_SKIP() << g_system->skip;
    }
    PrintSystem& ps() { return *g_system; }

    // A file the print system may read (cupsd reads what lp names as the submitting user).
    std::string fixture(const std::string& name, std::string_view bytes)
    {
        std::string path = ps().root + "/" + name;
        EXPECT_TRUE(vh::writeFileAtomic(path, bytes, 0644));
        ::chmod(path.c_str(), 0644);
        return path;
    }
    Ran lp(const std::string& user, std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-U", user, "-d", "PRINZO"});
        return run("lp", args);
    }
};

constexpr std::string_view kTwoPages = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
                                       "%%Page: 1 1\n/Helvetica findfont 24 scalefont setfont\n"
                                       "72 700 moveto (Quarterly Walrus Report) show showpage\n"
                                       "%%Page: 2 2\n/Helvetica findfont 24 scalefont setfont\n"
                                       "72 700 moveto (Second page Pelican) show showpage\n%%EOF\n";

TEST_F(CupsQueue, PdfTextAndAQtPageEachBecomeThePdfOfTheirUser)
{
    // The queue as prinzo-setup made it.
    EXPECT_NE(run("lpstat", {"-v", "PRINZO"}).output.find("prinzo:/"), std::string::npos);
    EXPECT_TRUE(run("cupstestppd", {"-q", ps().root + "/conf/ppd/PRINZO.ppd"}).ok);

    std::string ps2 = fixture("walrus.ps", kTwoPages);
    std::string pdf = ps().root + "/walrus.pdf";
    ASSERT_TRUE(run("gs", {"-q", "-sDEVICE=pdfwrite", "-o", pdf, ps2}).ok);
    ::chmod(pdf.c_str(), 0644);
    auto sent = lp(ps().user, {pdf});
    ASSERT_TRUE(sent.ok) << sent.output;
    ASSERT_TRUE(waitFor(ps().output() + "walrus.pdf")) << ps().errorLog();
    EXPECT_EQ(pagesOf(ps().output() + "walrus.pdf"), 2);
    std::string text = textOf(ps().output() + "walrus.pdf");
    EXPECT_NE(text.find("Quarterly Walrus Report"), std::string::npos) << text;
    EXPECT_NE(text.find("Second page Pelican"), std::string::npos) << text;
    // Everything was made as the user, in the user's own installation.
    struct stat st { };
    ASSERT_EQ(::stat((ps().output() + "walrus.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getpwnam(ps().user.c_str())->pw_uid);
    EXPECT_TRUE(fs::exists(ps().install() + "prinzo/res/prinzo.ini"));

    std::string note = fixture("note.txt", "Plain text line with Marmalade\nsecond line\n");
    ASSERT_TRUE(lp(ps().user, {note}).ok);
    ASSERT_TRUE(waitFor(ps().output() + "note.pdf")) << ps().errorLog();
    EXPECT_EQ(pagesOf(ps().output() + "note.pdf"), 1);
    EXPECT_NE(textOf(ps().output() + "note.pdf").find("Plain text line with Marmalade"), std::string::npos);
    // The page is all printable, but text keeps a margin rather than touching the edges.
    std::string boxes = run("pdftotext", {"-bbox", ps().output() + "note.pdf", "-"}).output;
    size_t word = boxes.find("<word ");
    ASSERT_NE(word, std::string::npos) << boxes;
    auto coordinate = [&](const char* name) {
        size_t at = boxes.find(std::string(name) + "=\"", word);
        return at == std::string::npos ? -1.0 : std::atof(boxes.c_str() + at + std::strlen(name) + 2);
    };
    EXPECT_GE(coordinate("xMin"), 30.0) << boxes.substr(word, 120);
    EXPECT_GE(coordinate("yMin"), 30.0) << boxes.substr(word, 120);

    auto qt = run(CUPS_QT_PRINT, {"PRINZO", "Qt page.odt", "Printed through QPrinter"}, ps().user,
        {{"QT_QPA_PLATFORM", "offscreen"}, {"CUPS_SERVER", std::getenv("CUPS_SERVER")},
            {"XDG_RUNTIME_DIR", ps().runtime()},
            // libcups keeps a few option strings to the end of the client.
            {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_TRUE(qt.ok) << qt.output;
    ASSERT_TRUE(waitFor(ps().output() + "Qt page.pdf")) << ps().errorLog();
    EXPECT_EQ(pagesOf(ps().output() + "Qt page.pdf"), 1);
    EXPECT_NE(textOf(ps().output() + "Qt page.pdf").find("Printed through QPrinter"), std::string::npos);

    // The last job is the Qt page (a PDF job, kept as it came), and Inkrest's tools work on it as
    // for any other job: it becomes temp.ps.
    EXPECT_TRUE(fs::exists(ps().install() + "prinzo/temp.pdfjob"));
    auto tool = run(ps().root + "/programs/inkrest-cli", {"text"}, ps().user);
    EXPECT_TRUE(tool.ok) << tool.output;
    auto job = vh::readFile(ps().install() + "prinzo/temp.ps");
    ASSERT_TRUE(job);
    EXPECT_NE(job->find("%%Page: 1 1"), std::string::npos);
    auto extracted = vh::readFile(ps().install() + "prinzo/temp.txt");
    ASSERT_TRUE(extracted) << tool.output;
    EXPECT_NE(extracted->find("Printed through QPrinter"), std::string::npos) << *extracted;
    EXPECT_TRUE(waitIdle());
}

TEST_F(CupsQueue, BadTitlesAndBadUsersAreHandledAndNothingIsRun)
{
    std::string job = fixture("bad.ps", kTwoPages);
    // cupsd passes on job names only as UTF-8 without line breaks (others become "Untitled"); the
    // backend's own cleaning of such titles is a unit test.
    const std::string title = "He said \"hi\" 'there' $(touch pwned) `touch pwned`; rm -f x";
    ASSERT_TRUE(lp(ps().user, {"-t", title, job}).ok);
    std::string pdf = ps().output() + title + ".pdf";
    ASSERT_TRUE(waitFor(pdf)) << run("ls", {"-b", ps().output()}).output;
    ASSERT_TRUE(waitIdle()); // the job ends in CUPS once the printer is done with it
    for (const std::string& folder :
        {ps().home, ps().install(), ps().install() + "prinzo", ps().root, std::string("/")})
        EXPECT_FALSE(fs::exists(folder + "/pwned")) << folder;
    auto log = vh::readFile(ps().install() + "prinzo/prinzo.log");
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("job 'He said \"hi\""), std::string::npos) << *log;

    // Root, unknown users and users without a home folder: each job is cancelled with its reason,
    // and no installation appears anywhere.
    struct Case {
        std::string user, reason;
    };
    const Case cases[] = {
        {"root", "jobs of root are not printed"},
        {"nobody", "nobody has no home folder"},
        {"no-such-user-here", "unknown user no-such-user-here"},
    };
    // Root may have an installation of its own (a set-up run as root): it must stay as it was.
    auto rootInstallation = [] {
        std::vector<std::string> entries;
        std::error_code ec;
        for (fs::recursive_directory_iterator it("/root/.local/share/prinzo", ec), end; !ec && it != end;
             it.increment(ec))
            entries.push_back(
                it->path().string() + " " + std::to_string(it->is_regular_file() ? it->file_size() : 0));
        return entries;
    };
    const auto rootBefore = rootInstallation();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        ASSERT_TRUE(lp(c.user, {job}).ok);
        ASSERT_TRUE(waitIdle());
        EXPECT_NE(ps().errorLog().find(c.reason), std::string::npos);
    }
    EXPECT_FALSE(fs::exists("/nonexistent"));
    EXPECT_EQ(rootInstallation(), rootBefore);
    // A failing job never stops the queue for everyone.
    EXPECT_NE(run("lpstat", {"-p", "PRINZO"}).output.find("enabled"), std::string::npos);

    // An empty job: lp refuses an empty file itself, so the backend is run as cupsd runs it, as
    // root with nothing on its standard input.
    std::string empty = fixture("empty.ps", "");
    EXPECT_FALSE(lp(ps().user, {empty}).ok);
    auto backend = run(ps().root + "/bin/backend/prinzo", {"99", ps().user, "empty job", "1", ""}, {},
        {{"DEVICE_URI", "prinzo:/"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_EQ(backend.code, 5) << backend.output; // the job is cancelled
    EXPECT_NE(
        backend.output.find("ERROR: job 99 of " + ps().user + " is empty: no PDF made"), std::string::npos)
        << backend.output;
    auto text = vh::readFile(ps().install() + "prinzo/prinzo.log");
    EXPECT_NE(text->find("job 'empty job' from the print system is empty: no PDF made"), std::string::npos);
}

// Twenty jobs of one title sent at once each give a PDF of their own; a job that makes no PDF is
// reported failed, with the printer's reason, and the queue takes the next job.
TEST_F(CupsQueue, SameTitledJobsEachGiveAPdfAndAJobWithoutAPdfFails)
{
    constexpr int kJobs = 20;
    std::string same = fixture("same.ps", kTwoPages);
    {
        std::vector<std::jthread> senders;
        for (int i = 0; i < kJobs; ++i)
            senders.emplace_back([&] { EXPECT_TRUE(lp(ps().user, {"-t", "report.pdf", same}).ok); });
    }
    ASSERT_TRUE(waitIdle(300s)) << run("lpstat", {"-o"}).output;
    std::vector<std::string> expected, made;
    for (int i = 1; i <= kJobs; ++i)
        expected.push_back(i == 1 ? "report.pdf" : "report (" + std::to_string(i) + ").pdf");
    for (const auto& e : fs::directory_iterator(ps().output()))
        if (e.path().filename().string().rfind("report", 0) == 0)
            made.push_back(e.path().filename().string());
    std::sort(expected.begin(), expected.end());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, expected);
    for (const auto& name : made)
        EXPECT_EQ(pagesOf(ps().output() + name), 2) << name;

    // Bytes that gs cannot read, sent as PostScript.
    std::string garbage = "%!PS-Adobe-3.0\n";
    for (int i = 0; i < 4000; ++i)
        garbage += static_cast<char>((i * 7919 + 13) % 251 + 1);
    auto sent = lp(ps().user, {"-t", "garbage", fixture("garbage.ps", garbage)});
    ASSERT_TRUE(sent.ok) << sent.output;
    ASSERT_TRUE(waitIdle());
    std::string id = sent.output.substr(sent.output.find("PRINZO-"));
    id = id.substr(0, id.find(' '));
    // Among the finished jobs, with the printer's reason (the reason's wording is the spooler's:
    // what gs stopped at, or its status); aborted, not completed.
    std::string done = run("lpstat", {"-W", "completed", "-l", "-o", "PRINZO"}).output;
    size_t entry = done.find(id + " ");
    ASSERT_NE(entry, std::string::npos) << done;
    EXPECT_NE(done.substr(entry, done.find("\nPRINZO-", entry) - entry)
                  .find("Status: job " + id.substr(7) + " of " + ps().user + ": no PDF: "),
        std::string::npos)
        << done.substr(entry, 300);
    EXPECT_NE(ps().errorLog().find("[Job " + id.substr(7) + "] Job aborted"), std::string::npos);
    EXPECT_NE(run("lpstat", {"-p", "PRINZO"}).output.find("enabled"), std::string::npos);
    // The next job prints.
    ASSERT_TRUE(lp(ps().user, {"-t", "after garbage", same}).ok);
    EXPECT_TRUE(waitFor(ps().output() + "after garbage.pdf")) << ps().errorLog();
}

// The page sizes of a job: "W x H" of each page, in points, as pdfinfo gives them.
std::vector<std::string> pageSizesOf(const std::string& pdf)
{
    std::vector<std::string> sizes;
    std::istringstream info(run("pdfinfo", {"-f", "1", "-l", "99", pdf}).output);
    for (std::string line; std::getline(info, line);) {
        size_t at = line.find(" size: ");
        if (line.rfind("Page ", 0) != 0 || at == std::string::npos)
            continue;
        const char* numbers = line.c_str() + at + 7;
        sizes.push_back(std::to_string(std::lround(std::atof(numbers))) + " x "
            + std::to_string(std::lround(std::atof(std::strstr(numbers, " x ") + 3))));
    }
    return sizes;
}

// Each page keeps its own size and orientation on its way through the queue, PDF or PostScript;
// the queue's default paper size (A4) applies only to a job that names none, and a size the job
// asks for is used.
TEST_F(CupsQueue, EachPageKeepsItsSizeAndTheDefaultAppliesOnlyWhereAJobNamesNone)
{
    auto pdfOf = [&](const std::string& name, const std::string& setup) {
        std::string job = fixture(name + ".ps", kTwoPages), pdf = ps().root + "/" + name + ".pdf";
        EXPECT_TRUE(run("gs", {"-q", "-sDEVICE=pdfwrite", "-o", pdf, "-c", setup, "-f", job}).ok);
        ::chmod(pdf.c_str(), 0644);
        return pdf;
    };
    std::string unsized = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n/Helvetica findfont 24 "
                          "scalefont setfont 72 500 moveto (No size named) show showpage\n%%EOF\n";
    std::string letterPs
        = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%BeginSetup\n<</PageSize [612 792]>> "
          "setpagedevice\n%%EndSetup\n%%Page: 1 1\n/Helvetica findfont 24 scalefont setfont 72 "
          "500 moveto (Letter PostScript) show showpage\n%%EOF\n";
    struct Case {
        const char* title;
        std::string file;
        std::vector<std::string> options;
        std::vector<std::string> sizes;
    };
    const std::string letter = pdfOf("letter", "<</PageSize [612 792]>> setpagedevice");
    const Case cases[] = {
        {"letter pdf", letter, {}, {"612 x 792", "612 x 792"}},
        {"landscape pdf", pdfOf("landscape", "<</PageSize [842 595]>> setpagedevice"), {},
            {"842 x 595", "842 x 595"}},
        {"mixed pdf", pdfOf("mixed", "/showpage { showpage <</PageSize [792 612]>> setpagedevice } bind def"),
            {}, {"595 x 842", "792 x 612"}},
        {"letter pdf, a4 asked", letter, {"-o", "media=A4"}, {"595 x 842", "595 x 842"}},
        {"letter postscript", fixture("letter.ps", letterPs), {}, {"612 x 792"}},
        {"no size", fixture("unsized.ps", unsized), {}, {"595 x 842"}},
        {"no size, letter asked", fixture("unsized.ps", unsized), {"-o", "media=Letter"}, {"612 x 792"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-t", c.title, c.file});
        ASSERT_TRUE(lp(ps().user, args).ok);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(pageSizesOf(ps().output() + c.title + ".pdf"), c.sizes);
    }
}

// Ink of the PDF's pages as gs counts it: "C M Y K" of the first page.
std::string inkOf(const std::string& pdf)
{
    return run("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=inkcov", "-o", "-", pdf}).output;
}

// "ColorModel=Gray" makes grey PDFs, of PostScript and of PDF jobs; without it colour stays.
TEST_F(CupsQueue, TheGreyColourModelMakesGreyPdfs)
{
    std::string red
        = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n1 0 0 setrgbcolor 72 72 300 300 "
          "rectfill showpage\n%%EOF\n";
    std::string postscript = fixture("red.ps", red), pdf = ps().root + "/red.pdf";
    ASSERT_TRUE(run("gs", {"-q", "-sDEVICE=pdfwrite", "-o", pdf, postscript}).ok);
    ::chmod(pdf.c_str(), 0644);
    struct Case {
        const char* title;
        std::string file;
        std::vector<std::string> options;
        bool grey;
    };
    const Case cases[] = {
        {"grey postscript", postscript, {"-o", "ColorModel=Gray"}, true},
        {"grey pdf", pdf, {"-o", "ColorModel=Gray"}, true},
        {"colour pdf", pdf, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-t", c.title, c.file});
        ASSERT_TRUE(lp(ps().user, args).ok);
        ASSERT_TRUE(waitIdle());
        std::istringstream ink(inkOf(ps().output() + c.title + ".pdf"));
        double cyan = -1, magenta = -1, yellow = -1, black = -1;
        ink >> cyan >> magenta >> yellow >> black;
        ASSERT_GE(black, 0.0) << ink.str();
        EXPECT_EQ(cyan + magenta + yellow == 0.0, c.grey) << ink.str();
    }
}

TEST_F(CupsQueue, ThePrinterLayerListsAndPrintsToTheQueues)
{
    std::string out = ps().root + "/second.out";
    auto made = run("lpadmin",
        {"-p", "Second_Queue", "-E", "-v", "file://" + out, "-P", VH_SOURCE_DIR "/prinzo/cups/PRINZO.ppd"});
    ASSERT_TRUE(made.ok) << made.output;
    ASSERT_TRUE(run("lpadmin", {"-d", "Second_Queue"}).ok);

    auto store = vh::reg::makeMemoryStore();
    auto layer = vh::printer::makeSystemPrinterLayer(*store);
    auto names = layer->installedPrinters();
    EXPECT_NE(std::find(names.begin(), names.end(), "PRINZO"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Second_Queue"), names.end());
    EXPECT_EQ(layer->defaultPrinter(), "Second_Queue");

    std::string job = fixture("second.ps", kTwoPages);
    ASSERT_TRUE(layer->submit({"", "To the default", job}));
    ASSERT_TRUE(waitFor(out));
    ASSERT_TRUE(waitIdle());
    auto printed = vh::readFile(out);
    ASSERT_TRUE(printed);
    EXPECT_NE(printed->find("Quarterly Walrus Report"), std::string::npos);
    EXPECT_NE(printed->find("%%Title: (To the default)"), std::string::npos);

    auto missing = layer->submit({"No_Such_Queue", "x", job});
    EXPECT_FALSE(missing);
    (void)run("lpadmin", {"-x", "Second_Queue"});
}

} // namespace
