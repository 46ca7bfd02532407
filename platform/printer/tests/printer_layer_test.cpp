// The printer layer: registration in the registry store, the default printer, and the hand-off
// of a job to a detached spooler (this test binary, re-run as the spooler).
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/printer/fake_printer_layer.h"
#include "platform/printer/printer_layer.h"
#include "platform/printer/spool_folder.h"
#include "testing/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vh;
using namespace vh::printer;

namespace {

// Child mode: when started as a spooler, record "title\0postscript\0standard files" of the
// ticket given as the last argument into $VH_TEST_SPOOLER_OUT and take the job out of the folder.
const bool kChildMode = [] {
    // This lambda runs while the binary's globals are initialized, before any test starts. Without
    // VH_TEST_SPOOLER_OUT it returns false and the binary runs its tests as usual.
    const char* out = std::getenv("VH_TEST_SPOOLER_OUT");
    if (!out)
        return false;
    // /proc/self/cmdline holds every argument followed by a zero byte, so searching for "--spool"
    // plus a zero byte matches an argument that is, or ends with, --spool.
    auto cmdline = readFile("/proc/self/cmdline");
    if (!cmdline || cmdline->find(std::string("--spool") + '\0') == std::string::npos)
        return false;
    std::string args = *cmdline;
    // Dropping the final zero byte makes rfind land on the separator before the last argument,
    // e.g. "exe\0--spool\0/d/job.tk\0" gives "/d/job.tk".
    args.pop_back();
    std::string ticket = args.substr(args.rfind('\0') + 1);
    // The ticket's parent folder is the spool folder, so scanning it finds the job whose ticket
    // matches the argument exactly.
    for (const auto& job : pendingJobs(fs::path(ticket).parent_path()))
        if (job.ticket == ticket) {
            auto ps = readFile(job.document);
            std::string files;
            // The targets of descriptors 0 to 2 show what the layer gave the detached spooler in
            // place of this process's standard files.
            for (const char* fd : {"/proc/self/fd/0", "/proc/self/fd/1", "/proc/self/fd/2"}) {
                std::error_code ec;
                files += fs::read_symlink(fd, ec).string() + ";";
            }
            (void)writeFileAtomic(out, job.title + '\0' + (ps ? *ps : "<missing>") + '\0' + files);
            // Taking the job out leaves the spool folder empty, which the submitting test checks
            // afterwards.
            removeJob(job);
        }
    // _Exit ends the child without running gtest or any destructors.
    std::_Exit(0);
}();

class PrinterLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named per process id so that parallel runs do not collide. Clearing it
        // first removes leftovers of an earlier crashed run that had the same id.
        m_dir = fs::temp_directory_path() / ("vh-printer-layer-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // Each test gets a fresh, empty in-memory store, and the layer under test reads its
        // printers from that store.
        m_store = reg::makeMemoryStore();
        m_layer = makeRegistryPrinterLayer(*m_store);
    }
    void TearDown() override
    {
        ::unsetenv("VH_TEST_SPOOLER_OUT");
        fs::remove_all(m_dir);
    }
    // The test binary's own path, used as the spooler command so that it re-runs in child mode.
    std::string self() { return fs::read_symlink("/proc/self/exe"); }
    std::string writeJob(const std::string& name, const std::string& bytes)
    {
        std::string path = (m_dir / name).string();
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete when its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::optional<std::string> waitForFile(const fs::path& path)
    {
        std::optional<std::string> bytes;
        // Polls every 20 ms for up to 10 s and returns nullopt if the file never becomes readable.
        vh::testing::waitUntil(
            [&] {
                if (auto read = readFile(path))
                    bytes = std::move(*read);
                return bytes.has_value();
            },
            std::chrono::seconds(10), std::chrono::milliseconds(20));
        return bytes;
    }

    fs::path m_dir;
    std::unique_ptr<reg::RegistryStore> m_store;
    std::unique_ptr<PrinterLayer> m_layer;
};

TEST_F(PrinterLayerTest, RegistersPrintersAndKeepsTheUsersDefault)
{
    EXPECT_TRUE(m_layer->installedPrinters().empty());
    EXPECT_EQ(m_layer->defaultPrinter(), "");
    ASSERT_TRUE(registerPrinter(*m_store, {"PRINZO", "spooler", "/tmp/spool"}));
    ASSERT_TRUE(registerPrinter(*m_store, {"Office Laser", "lpr", "/tmp/laser"}));
    // Printers are listed in the order they were registered.
    EXPECT_EQ(m_layer->installedPrinters(), (std::vector<std::string> {"PRINZO", "Office Laser"}));

    // Device names match exactly, although the registry ignores case.
    EXPECT_FALSE(findPrinter(*m_store, "prinzo"));
    // setDefaultPrinter matches exactly as well, so a case variant is rejected just like an
    // unknown name.
    EXPECT_FALSE(m_layer->setDefaultPrinter("prinzo"));
    EXPECT_FALSE(m_layer->setDefaultPrinter("Nowhere"));
    ASSERT_TRUE(m_layer->setDefaultPrinter("PRINZO"));
    EXPECT_EQ(m_layer->defaultPrinter(), "PRINZO");
    auto entry = findPrinter(*m_store, "PRINZO");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->spooler, "spooler");
    EXPECT_EQ(entry->spoolFolder, "/tmp/spool");

    ASSERT_TRUE(unregisterPrinter(*m_store, "Office Laser"));
    // Removing a printer that is not the default leaves the default alone; removing the default
    // clears it to "".
    EXPECT_EQ(m_layer->defaultPrinter(), "PRINZO");
    ASSERT_TRUE(unregisterPrinter(*m_store, "PRINZO"));
    EXPECT_EQ(m_layer->defaultPrinter(), "");
    EXPECT_TRUE(m_layer->installedPrinters().empty());
}

TEST_F(PrinterLayerTest, SubmitHandsTheJobToADetachedSpooler)
{
    fs::path out = m_dir / "recorded";
    ::setenv("VH_TEST_SPOOLER_OUT", out.c_str(), 1);
    // The space, quote and $(...) in the folder name must reach the child intact. Otherwise it
    // would not find and remove the job, and the spool folder would not end up empty.
    std::string spool = (m_dir / "spool folder/it's $(here)").string();
    // The spooler field is a command line, so the binary's path is shell-quoted. The trailing
    // --spool argument switches the child into recording mode.
    ASSERT_TRUE(registerPrinter(*m_store, {"PRINZO", shellQuote(self()) + " --spool", spool}));
    ASSERT_TRUE(m_layer->setDefaultPrinter("PRINZO"));

    // Quotes, a newline, a command substitution and a byte that is not valid UTF-8 must all reach
    // the spooler unchanged. The later check that m_dir/x does not exist shows the title was never
    // run by a shell.
    std::string title = "Report \"Q3\"\n$(touch x).docx\xe9";
    std::string job = writeJob("job.ps", "%!PS\n%%EOF\n");
    ASSERT_TRUE(m_layer->submit({"", title, job}));
    // Deleting the source right after submit proves the spooler reads a copy held in the spool
    // folder.
    fs::remove(job); // the layer made its own copy

    // The spooler is detached, so its record appears asynchronously and has to be polled for.
    auto recorded = waitForFile(out);
    ASSERT_TRUE(recorded) << "the spooler never ran";
    // The spooler keeps none of our standard files, so a reader of our output is not held up.
    EXPECT_EQ(*recorded, title + '\0' + "%!PS\n%%EOF\n" + '\0' + "/dev/null;/dev/null;/dev/null;");
    EXPECT_FALSE(fs::exists(m_dir / "x"));
    EXPECT_TRUE(pendingJobs(spool).empty());
}

TEST_F(PrinterLayerTest, FailedSubmissionsLeaveNothingBehind)
{
    std::string spool = (m_dir / "spool").string();
    std::string job = writeJob("job.ps", "%!PS\n");
    // PRINZO names a spooler executable that does not exist; Broken has an unbalanced quote that
    // cannot be split into arguments.
    ASSERT_TRUE(registerPrinter(*m_store, {"PRINZO", "/nonexistent/spooler --x", spool}));
    ASSERT_TRUE(registerPrinter(*m_store, {"Broken", "'unterminated", spool}));

    // An empty printer name asks for the default, and none has been set.
    EXPECT_FALSE(m_layer->submit({"", "no default", job}));
    EXPECT_FALSE(m_layer->submit({"Missing", "unknown printer", job}));
    EXPECT_FALSE(m_layer->submit({"Broken", "bad command line", job}));
    // The document path does not exist.
    EXPECT_FALSE(m_layer->submit({"PRINZO", "no such file", (m_dir / "none.ps").string()}));
    auto failed = m_layer->submit({"PRINZO", "spooler missing", job});
    ASSERT_FALSE(failed);
    // The error names the spooler command that could not be started.
    EXPECT_NE(failed.error().description.find("/nonexistent/spooler"), std::string::npos);

    // Failed submissions may never create the spool folder; if they did, no copy or ticket may
    // remain in it.
    if (fs::exists(spool)) {
        EXPECT_TRUE(fs::is_empty(spool));
    }
}

TEST(SpoolFolder, HandsOutCompleteJobsOldestFirst)
{
    fs::path dir = fs::temp_directory_path() / ("vh-spool-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string job = (dir / "in.ps").string();
    std::ofstream(job) << "%!PS";
    std::string folder = (dir / "spool").string();
    std::vector<std::string> tickets;
    // spoolJob returns the ticket path, which is later compared with what pendingJobs reports.
    for (const char* title : {"first", "second", "third"})
        tickets.push_back(*spoolJob(folder, title, job));
    // A PDF stays a PDF, so that the spooler knows to render it.
    std::string pdf = (dir / "in.ps").string() + ".pdf-named-anything";
    std::ofstream(pdf) << "%PDF-1.7 body";
    ASSERT_TRUE(spoolJob(folder, "fourth", pdf));
    // A copy whose ticket is not written yet is not a job.
    std::ofstream(folder + "/job-99999999999999999999-0000000001-000000.ps") << "half";

    // Jobs come back in spooling order, so indexes 0 to 3 match first to fourth.
    auto jobs = pendingJobs(folder);
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0].title, "first");
    EXPECT_EQ(jobs[2].title, "third");
    EXPECT_TRUE(jobs[2].document.ends_with(".ps"));
    EXPECT_TRUE(jobs[3].document.ends_with(".pdf"));
    EXPECT_EQ(*readFile(jobs[3].document), "%PDF-1.7 body");
    EXPECT_EQ(jobs[1].ticket, tickets[1]);
    EXPECT_EQ(*readFile(jobs[1].document), "%!PS");
    removeJob(jobs[0]);
    removeJob(jobs[3]);
    EXPECT_EQ(pendingJobs(folder).size(), 2u);
    // removeJob deletes the spooled document along with the job.
    EXPECT_FALSE(fs::exists(jobs[0].document));
    EXPECT_FALSE(fs::exists(jobs[3].document));
    fs::remove_all(dir);
}

// A submitter that waits learns how its job ended from the spooler; a job nobody waits for leaves
// no result behind; a spooler that is gone is not waited for forever.
TEST(SpoolFolder, AWaitingSubmitterLearnsHowItsJobEnded)
{
    fs::path dir = fs::temp_directory_path() / ("vh-spool-wait-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string job = (dir / "in.ps").string();
    std::ofstream(job) << "%!PS";
    std::string folder = (dir / "spool").string();
    using namespace std::chrono_literals;
    using State = JobResult::State;

    struct Case {
        const char* name;
        JobResult result;
    };
    // Each outcome must survive the trip through the result file, including a detail with
    // parentheses, a colon and a newline.
    const Case cases[] = {
        {"made", {State::Made, "/home/u/out/report (2).pdf"}},
        {"failed", {State::Failed, "gs exited with status 1: Error: /undefined\nin --nostringval--"}},
        {"cancelled", {State::Cancelled, "the Save As dialog was cancelled"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handle returned here is what the submitter later waits on.
        auto awaited = spoolAwaitedJob(folder, "t", job);
        ASSERT_TRUE(awaited);
        auto pending = pendingJobs(folder);
        ASSERT_EQ(pending.size(), 1u);
        // The spooler at work: it holds the queue's lock, takes the job, reports and removes it.
        std::jthread spooler([&] {
            // While the spooler holds the queue lock for 300 ms, the waiter, polling every 20 ms
            // within a 5 s allowance, must keep waiting rather than give up.
            int lock = lockFile(queueLockPath(folder), O_RDWR | O_CREAT, LOCK_EX);
            std::this_thread::sleep_for(300ms);
            ASSERT_TRUE(takeJob(pending[0]));
            reportResult(pending[0], c.result);
            removeJob(pending[0]);
            ::close(lock);
        });
        auto result = awaited->wait(20ms, 5s);
        ASSERT_TRUE(result) << result.error().description;
        EXPECT_EQ(result->state, c.result.state);
        EXPECT_EQ(result->detail, c.result.detail);
    }
    // Each waiter, gone, took its files with it.
    EXPECT_TRUE(fs::is_empty(folder)
        || (std::distance(fs::directory_iterator(folder), fs::directory_iterator()) == 1
            && fs::exists(queueLockPath(folder))));

    // Nobody waits: the report leaves nothing.
    ASSERT_TRUE(spoolJob(folder, "unawaited", job));
    // With no waiter for this job, reportResult must leave no .result file.
    auto unawaited = pendingJobs(folder);
    reportResult(unawaited[0], {State::Made, "x.pdf"});
    removeJob(unawaited[0]);
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_NE(e.path().extension(), ".result") << e.path();

    // A waiter killed after its result was written leaves its files: the next spooler sweeps them,
    // and leaves those of a waiter still there.
    auto alive = spoolAwaitedJob(folder, "alive", job);
    ASSERT_TRUE(alive);
    // Dropping the ticket's four-character extension leaves the stem that the job's .result and
    // .wait files share.
    std::string aliveStem = alive->ticket().substr(0, alive->ticket().size() - 4);
    // A made-up stem for a waiter that no longer exists. Its .wait file is left lying around with
    // nobody holding it.
    std::string deadStem = folder + "/job-00000000000000000001-0000000001-000000";
    for (const std::string& stem : {aliveStem, deadStem})
        std::ofstream(stem + ".result") << "made\nx.pdf";
    std::ofstream(deadStem + ".wait");
    // Only the dead waiter's files are swept; the living handle keeps its .result.
    removeUnawaitedResults(folder);
    EXPECT_TRUE(fs::exists(aliveStem + ".result"));
    EXPECT_FALSE(fs::exists(deadStem + ".result") || fs::exists(deadStem + ".wait"));
    removeJob(pendingJobs(folder).at(0));
    *alive = AwaitedJob();
    EXPECT_FALSE(fs::exists(aliveStem + ".result") || fs::exists(aliveStem + ".wait"));

    // No spooler comes for the job: the wait ends after the grace, saying so.
    auto stranded = spoolAwaitedJob(folder, "stranded", job);
    ASSERT_TRUE(stranded);
    // No process ever takes the lock or the job, so the wait fails once the 300 ms grace has
    // passed.
    auto result = stranded->wait(20ms, 300ms);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().description.find("ended before it printed the job"), std::string::npos);
    fs::remove_all(dir);
}

TEST(FakePrinterLayer, RecordsJobsAndInjectsFailures)
{
    // Two printers, with PRINZO as the default.
    FakePrinterLayer layer({"PRINZO", "Other"}, "PRINZO");
    fs::path job = fs::temp_directory_path() / ("vh-fake-" + std::to_string(::getpid()) + ".ps");
    std::ofstream(job) << "%!PS job";
    // An empty printer name resolves to the default, which is recorded as PRINZO.
    ASSERT_TRUE(layer.submit({"", "doc.odt", job}));
    ASSERT_TRUE(layer.submit({"Other", "sheet.ods", job}));
    EXPECT_FALSE(layer.submit({"Missing", "x", job}));
    // From now on every submission fails and none is recorded, so only the first two appear.
    layer.failSubmissions(makeError("spooler down", 5));
    EXPECT_FALSE(layer.submit({"", "y", job}));
    ASSERT_EQ(layer.submitted().size(), 2u);
    EXPECT_EQ(layer.submitted()[0].printer, "PRINZO");
    EXPECT_EQ(layer.submitted()[1].title, "sheet.ods");
    // The record keeps the document's contents, not its path.
    EXPECT_EQ(layer.submitted()[1].document, "%!PS job");
    fs::remove(job);
}

} // namespace
