// Ferrox end to end: a fresh PRINZO installation, an isolated registry and a bus of the test's
// own that starts the server, the office service and (through the printer) Belltap. Real
// documents go in, real PDFs come out.
#include "common/inifile.h"
#include "common/registry.h"
#include "office/testing/document_builder.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/printer/printer_layer.h"
#include "server/client/ferrox_client.h"
#include "testing/page_pixels.h"
#include "testing/private_bus.h"
#include "testing/turn_events.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace vh::ferrox;
using vh::automation::Variant;
using vh::testing::PrivateBus;

namespace {

QCoreApplication& application()
{
    // The documents are made with an office engine of this process, which is killed when done:
    // a late write of its bridge to the dead engine must fail, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    static int argc = 1;
    static char name[] = "ferrox_e2e_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Unlike the D-Bus tests' helper, limitMs has no default, so each caller names its own limit; the
// third argument is passed on as 10 ms.
bool runUntil(const std::function<bool()>& done, int limitMs)
{
    return vh::testing::turnEventsUntil(
        done, std::chrono::milliseconds(limitMs), std::chrono::milliseconds(10));
}

std::string readText(const std::string& path)
{
    // A file that cannot be read gives an empty string, so a missing file compares equal to an
    // empty one.
    auto bytes = vh::readFile(path);
    return bytes.ok() ? *bytes : std::string();
}

// Standard output of a tool run on `file` ("pdfinfo", "pdftotext").
std::string toolOutput(
    const std::string& program, std::vector<std::string> arguments, const std::string& scratch)
{
    // The tool writes into the scratch file, which is read back at once. Callers share one scratch
    // path, so each result must be read before the next tool runs. A run that fails, or takes
    // longer than 30 s, gives an empty string.
    auto run = vh::runProcess({.program = program,
                                  .arguments = std::move(arguments),
                                  .output = vh::Output::ToFile,
                                  .outputFile = scratch},
        std::chrono::seconds(30));
    return run.ok() ? readText(scratch) : std::string();
}

int pageCount(const std::string& pdf, const std::string& scratch)
{
    // rfind with position 0 tests for a prefix. For "Pages:          3", substr(6) keeps the
    // spaces and stoi skips them, giving 3. When pdfinfo fails or the file is missing, -1 is
    // returned, so no expected count matches by chance.
    std::istringstream info(toolOutput("pdfinfo", {pdf}, scratch));
    for (std::string line; std::getline(info, line);)
        if (line.rfind("Pages:", 0) == 0)
            return std::stoi(line.substr(6));
    return -1;
}

std::string pdfText(const std::string& pdf, const std::string& scratch)
{
    // -layout keeps the text's arrangement on the page, and "-" sends the text to standard output,
    // which toolOutput captures.
    return toolOutput("pdftotext", {"-layout", pdf, "-"}, scratch);
}

// Processes named `name` (their command name) that work for the test under `root`: their command
// line names a path under it, or they run in a folder under it. Other tests on the machine have
// processes of the same names.
std::vector<pid_t> processesUnder(const std::string& name, const std::string& root)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // Only entries made of digits are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // comm ends in a newline, which is dropped before comparing. A process that exits during
        // the scan just gives empty texts and is skipped.
        std::string comm = readText(entry.path() / "comm");
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm != name)
            continue;
        std::error_code ec;
        // With the error_code overload, a failed read gives an empty cwd instead of throwing, and
        // an empty cwd never starts with a non-empty root.
        const std::string cwd = std::filesystem::read_symlink(entry.path() / "cwd", ec).string();
        // cmdline holds the arguments separated by NUL bytes, and is searched as a whole for root.
        if (readText(entry.path() / "cmdline").find(root) != std::string::npos || cwd.rfind(root, 0) == 0)
            found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return found;
}

// The do/while(0) makes the macro a single statement that is safe after an unbraced if. The
// expression is evaluated once and bound by reference. Like any gtest ASSERT, it returns from the
// enclosing function on failure, so it only works in functions returning void.
#define ASSERT_OK(expression)                                                                                \
    do {                                                                                                     \
        const auto& result_ = (expression);                                                                  \
        ASSERT_TRUE(result_.ok()) << result_.error().description;                                            \
    } while (0)

// Records every event of one converter.
struct Events {
    // Each entry is one line of text, for example "End <source> <destination> 1". Progress entries
    // carry the percentage.
    explicit Events(FerroxClient& c)
    {
        QObject::connect(
            &c, &FerroxClient::BatchStarted, &context, [this] { list.push_back("BatchStarted"); });
        QObject::connect(
            &c, &FerroxClient::BatchTerminated, &context, [this] { list.push_back("BatchTerminated"); });
        QObject::connect(
            &c, &FerroxClient::BeginConvertion, &context, [this](const QString& s, const QString& d) {
                list.push_back("Begin " + s.toStdString() + " " + d.toStdString());
            });
        QObject::connect(
            &c, &FerroxClient::EndConvertion, &context, [this](const QString& s, const QString& d, bool ok) {
                list.push_back("End " + s.toStdString() + " " + d.toStdString() + (ok ? " 1" : " 0"));
            });
        QObject::connect(
            &c, &FerroxClient::FileConverted, &context, [this](const QString& s, const QString& d) {
                list.push_back("Converted " + s.toStdString() + " " + d.toStdString());
            });
        QObject::connect(&c, &FerroxClient::OnProgress, &context,
            [this](short p) { list.push_back("Progress " + std::to_string(p)); });
    }
    // True only while the last entry is BatchTerminated; an event recorded after it makes this
    // false again.
    bool ended() const { return !list.empty() && list.back() == "BatchTerminated"; }
    QObject context; // the connections end with the recorder
    std::vector<std::string> list;
};

// Converts one document and runs the event loop until its batch has ended; the batch's events,
// none when the request failed or the batch did not end within `limitMs`.
std::vector<std::string> convertAndWait(FerroxClient& c, const std::string& source, int limitMs)
{
    // The recorder is local, so its connections end when the function returns. A failed request
    // and a timeout both give an empty vector. A batch that ends always has at least
    // BatchTerminated, so empty() tells the failure cases apart.
    Events events(c);
    if (!c.ConvertFile(QString::fromStdString(source)).ok()
        || !runUntil([&] { return events.ended(); }, limitMs))
        return {};
    return events.list;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("FERROX_PAUSE_MS", "100", 1);
        ::setenv("FERROX_LINGER_MS", "1000", 1);
        // Every setenv in SetUp runs before bus->start(), so the processes the bus starts inherit
        // these values.
        bus = std::make_unique<PrivateBus>();
        application();
        root = bus->folder();
        // Opening and mailing PDFs is recorded instead of done; the bus passes the tool table on.
        opened = root + "/opened.log";
        // Each script appends one line, the tool's name and its arguments, to opened.log. A test
        // that expects nothing opened checks that the log was never created.
        for (const std::string tool : {"xdg-open", "xdg-email"}) {
            const std::string script = root + "/" + tool;
            std::ofstream(script) << "#!/bin/sh\nprintf '%s %s\\n' " << tool << " \"$*\" >> '" << opened
                                  << "'\n";
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
            const std::string variable
                = tool == "xdg-open" ? "VARNHOLT_TOOL_XDG_OPEN" : "VARNHOLT_TOOL_XDG_EMAIL";
            ::setenv(variable.c_str(), script.c_str(), 1);
        }
        // A fatal failure here or in buildDocuments makes gtest skip the test body.
        ASSERT_TRUE(bus->start());
        // The registry lives in the test's own folder; the appData checks and unregisterPrinter
        // work on this store.
        registryStore = vh::reg::openSqliteStore(root + "/registry");
        registry = std::make_unique<vh::Registry>(*registryStore);
        // The trailing slash matters, because later paths are appended to it directly, as in
        // install + "prinzo/...".
        install = root + "/inst/";
        // The installer is given the folder and the spooler and Belltap executables. Its output is
        // discarded, so a failure only shows the generic message.
        auto setup = vh::runProcess(
            {.program = PRINZO_SETUP_EXE,
                .arguments = {"--folder", install, "--spooler", PRINZO_SPOOLER_EXE, "--belltap", BELLTAP_EXE},
                .output = vh::Output::Discard},
            std::chrono::seconds(60));
        ASSERT_TRUE(setup.ok() && setup->success()) << "prinzo-setup failed";
        ini = install + "prinzo/res/prinzo.ini";
        // Every batch puts the file back byte for byte.
        iniBefore = readText(ini);
        docs = root + "/docs/";
        std::filesystem::create_directories(docs);
        buildDocuments();
    }

    void buildDocuments()
    {
        // The engine serves only buildDocuments; the SIGPIPE setting above covers its end.
        auto engine = vh::office::Engine::start({});
        ASSERT_OK(engine);
        vh::office::testing::DocumentBuilder e(**engine);
        auto html = [&](const std::string& name, const std::string& body) {
            std::ofstream(docs + name) << "<html><body>" << body << "</body></html>";
        };
        // The page break gives two pages, which the first test expects for both report.doc and
        // letter.rtf.
        html("source.html",
            "<p>Alpha first page</p><p style=\"page-break-before: always\">Bravo second page</p>");
        auto text = e.open(docs + "source.html", vh::office::DocumentKind::Text);
        ASSERT_OK(text);
        ASSERT_OK(e.storeAs(*text, docs + "report.doc", "MS Word 97"));
        ASSERT_OK(e.storeAs(*text, docs + "letter.rtf", "Rich Text Format"));
        // The fourth argument protects this copy with a password, for the test of that error.
        ASSERT_OK(e.storeAs(*text, docs + "protected.doc", "MS Word 97", "letmein"));
        ASSERT_OK(e.close(*text));
        // Only the stored copies stay in docs.
        std::filesystem::remove(docs + "source.html");
        // Word documents of the office suite's own layout: three A4 pages of text, and a letterhead.
        for (const char* name : {"a4", "letterhead"}) {
            // The layouts come from .fodt files in the source tree; the stored names contain a
            // space.
            auto made = e.open(VH_SOURCE_DIR "/testing/documents/" + std::string(name) + ".fodt",
                vh::office::DocumentKind::Text);
            ASSERT_OK(made);
            ASSERT_OK(e.storeAs(*made, docs + name + " word.doc", "MS Word 97"));
            ASSERT_OK(e.close(*made));
        }
        std::ofstream(docs + "notes.txt") << "Plain notes for the record\n";
        html("page.htm", "<h1>Hypertext greeting</h1>");
        std::ofstream(docs + "data.csv") << "Name,Amount\nApples,3\nPears,5\n";

        // Two filled sheets around a blank one.
        auto book = e.create(vh::office::DocumentKind::Spreadsheet);
        ASSERT_OK(book);
        ASSERT_OK(e.insertSheet(*book, "Blank"));
        ASSERT_OK(e.insertSheet(*book, "Second"));
        // Cells are set at indices 0 and 2 only, so the sheet between stays blank and the first
        // test expects 2 pages.
        ASSERT_OK(e.setCell(*book, 0, 0, 0, Variant("Firstsheet")));
        ASSERT_OK(e.setCell(*book, 2, 0, 0, Variant("Thirdsheet")));
        ASSERT_OK(e.storeAs(*book, docs + "book.xls", "MS Excel 97"));
        ASSERT_OK(e.close(*book));
        // No cell is ever set here, which is what gives the "Excel file empty" error.
        auto blank = e.create(vh::office::DocumentKind::Spreadsheet);
        ASSERT_OK(blank);
        ASSERT_OK(e.storeAs(*blank, docs + "blank.xls", "MS Excel 97"));
        ASSERT_OK(e.close(*blank));

        // Two slides give the 2 pages expected for both slides.ppt and show.pps.
        auto slides = e.create(vh::office::DocumentKind::Presentation);
        ASSERT_OK(slides);
        ASSERT_OK(e.addSlide(*slides, "Quarterly results"));
        ASSERT_OK(e.addSlide(*slides, "Outlook and plans"));
        ASSERT_OK(e.storeAs(*slides, docs + "slides.ppt", "MS PowerPoint 97"));
        ASSERT_OK(e.storeAs(*slides, docs + "show.pps", "MS PowerPoint 97 AutoPlay"));
        ASSERT_OK(e.close(*slides));
    }

    std::string appData(const std::string& name)
    {
        // Reads a value under the current user's Ferrox key in the test's registry.
        return registry->GetKey(vh::HKEY_CURRENT_USER, "Software\\Varnholt\\DLLs\\Ferrox", 1, name);
    }
    // One scratch file, shared by every tool run in a test.
    std::string scratch() const { return root + "/scratch.txt"; }

    void expectPrinterPutBack()
    {
        // After every batch, the ini must match the copy taken at setup, Lock must read "FALSE"
        // and EndConvert "TRUE".
        EXPECT_EQ(readText(ini), iniBefore) << "the printer's settings are back, byte for byte";
        const std::string lock = appData("Lock"), end = appData("EndConvert");
        EXPECT_EQ(lock, "FALSE");
        EXPECT_EQ(end, "TRUE");
    }

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<vh::reg::RegistryStore> registryStore;
    std::unique_ptr<vh::Registry> registry;
    std::string root, install, ini, iniBefore, docs, opened;
};

} // namespace

TEST_F(EndToEnd, EveryDocumentTypeBecomesAPdfAtItsDerivedName)
{
    auto client = FerroxClient::create();
    ASSERT_OK(client);
    FerroxClient& c = **client;
    // Unlike in the D-Bus tests, the printer is installed here, so FullInstalled is true.
    ASSERT_TRUE(c.FullInstalled());
    c.setErrGestion(1);
    // The recorder is connected before the batch starts, so it catches BatchStarted.
    Events events(c);

    struct Doc {
        std::string name;
        int pages;
        std::vector<std::string> words;
    };
    const std::vector<Doc> documents = {
        {"report.doc", 2, {"Alpha", "Bravo"}},
        {"letter.rtf", 2, {"Alpha", "Bravo"}},
        {"notes.txt", 1, {"Plain notes"}},
        {"page.htm", 1, {"Hypertext greeting"}},
        {"book.xls", 2, {"Firstsheet", "Thirdsheet"}},
        {"data.csv", 1, {"Apples", "Pears"}},
        {"slides.ppt", 2, {"Quarterly", "Outlook"}},
        {"show.pps", 2, {"Quarterly", "Outlook"}},
    };
    ASSERT_OK(c.ClearListOfFile());
    for (const Doc& d : documents)
        ASSERT_OK(c.AddFile(QString::fromStdString(docs + d.name)));
    // The loop waits up to 240 s for the whole batch of eight documents.
    ASSERT_OK(c.StartBatch());
    ASSERT_TRUE(runUntil([&] { return events.ended(); }, 240000));

    std::vector<std::string> expected = {"BatchStarted"};
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::string src = docs + documents[i].name;
        // The PDF takes the source's path with its last extension replaced: docs/report.doc
        // becomes docs/report.pdf.
        const std::string pdf = src.substr(0, src.rfind('.')) + ".pdf";
        // Document i+1 of 8 gives (i+1)*100/8. For example, 12.5 becomes 12, 37.5 becomes 38, 62.5
        // becomes 62 and 87.5 becomes 88, each rounded to the even neighbour.
        static const int percents[] = {12, 25, 38, 50, 62, 75, 88, 100}; // halves to even
        expected.push_back("Begin " + src + " " + pdf);
        expected.push_back("Progress " + std::to_string(percents[i]));
        expected.push_back("End " + src + " " + pdf + " 1");
        expected.push_back("Converted " + src + " " + pdf);
    }
    expected.push_back("BatchTerminated");
    // The order is exact: each document gives Begin, Progress, End and Converted before the next
    // one begins.
    EXPECT_EQ(events.list, expected);
    EXPECT_EQ(c.ErrType(), 0) << c.ErrLibelle().toStdString();

    for (const Doc& d : documents) {
        SCOPED_TRACE(d.name);
        const std::string pdf = docs + d.name.substr(0, d.name.rfind('.')) + ".pdf";
        EXPECT_EQ(pageCount(pdf, scratch()), d.pages);
        const std::string text = pdfText(pdf, scratch());
        for (const std::string& word : d.words)
            EXPECT_NE(text.find(word), std::string::npos) << word;
    }
    // Neither EMail nor Autolaunch was set, so the scripts never ran and opened.log does not
    // exist.
    EXPECT_FALSE(std::filesystem::exists(opened)) << "nothing opened or mailed";
    expectPrinterPutBack();
}

// Documents whose layout needs parts of the office suite beyond the document itself: a comment in
// the margin, a page with repeated robot instructions. The suite converts them; so must we.
TEST_F(EndToEnd, DocumentsWithACommentOrRepeatedMetaDataBecomePdfs)
{
    auto client = FerroxClient::create();
    ASSERT_OK(client);
    FerroxClient& c = **client;
    c.setErrGestion(1);
    struct Doc {
        std::string name, content, words;
    };
    // An RTF with an annotation group, and an HTML page with two robots meta tags; the body's text
    // must still reach the PDF.
    const Doc documents[] = {
        {"commented.rtf",
            "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}}\\f0 Hello {\\*\\atnid AB}{\\*\\atnauthor Ann}"
            "\\chatn{\\*\\annotation{\\*\\atndate 0}A comment here.} world.\\par}\n",
            "Hello world."},
        {"robots.htm",
            "<html><head><meta name=\"robots\" content=\"noindex\"><meta name=\"robots\" "
            "content=\"nofollow\"><title>t</title></head><body><p>Robots kept out</p></body></html>\n",
            "Robots kept out"},
    };
    for (const Doc& d : documents) {
        SCOPED_TRACE(d.name);
        std::ofstream(docs + d.name) << d.content;
        const std::vector<std::string> events = convertAndWait(c, docs + d.name, 120000);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(c.ErrType(), 0) << c.ErrLibelle().toStdString();
        const std::string pdf = docs + d.name.substr(0, d.name.rfind('.')) + ".pdf";
        EXPECT_NE(pdfText(pdf, scratch()).find(d.words), std::string::npos);
    }
}

TEST_F(EndToEnd, MergedBatchesErrorsAndCancel)
{
    auto client = FerroxClient::create();
    ASSERT_OK(client);
    FerroxClient& c = **client;
    c.setErrGestion(1);
    {
        // Three documents, one PDF; the events name its destination; only the end shows and mails.
        Events events(c);
        // The destination's name has spaces, and every End event must name it as the destination.
        const std::string merged = root + "/all of it.pdf";
        c.setEMail(true);
        c.setAutolaunch(true);
        const QStringList sources = {QString::fromStdString(docs + "report.doc"),
            QString::fromStdString(docs + "book.xls"), QString::fromStdString(docs + "slides.ppt")};
        ASSERT_OK(c.ConvertListOfFile(sources, QString::fromStdString(merged)));
        ASSERT_TRUE(runUntil([&] { return events.ended(); }, 120000));
        for (const QString& src : sources)
            EXPECT_NE(std::find(events.list.begin(), events.list.end(),
                          "End " + src.toStdString() + " " + merged + " 1"),
                events.list.end())
                << src.toStdString();
        // 2 pages from report.doc, 2 from book.xls and 2 from slides.ppt make 6.
        EXPECT_EQ(pageCount(merged, scratch()), 6);
        const std::string text = pdfText(merged, scratch());
        for (const char* word : {"Alpha", "Thirdsheet", "Outlook"})
            EXPECT_NE(text.find(word), std::string::npos) << word;
        const std::string log = readText(opened);
        // Exactly two lines, one open and one mail for the merged PDF, so converting the single
        // documents neither opened nor mailed anything.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
        EXPECT_NE(log.find("xdg-open " + merged + "\n"), std::string::npos) << log;
        EXPECT_NE(log.find("xdg-email --attach " + merged + "\n"), std::string::npos) << log;
        // EMail still reads true after the batch; both flags are then cleared so that later
        // batches record nothing.
        EXPECT_TRUE(c.EMail());
        c.setEMail(false);
        c.setAutolaunch(false);
        expectPrinterPutBack();
    }
    {
        // An all-blank workbook: its own error, no PDF.
        ASSERT_FALSE(convertAndWait(c, docs + "blank.xls", 60000).empty());
        EXPECT_EQ(c.ErrType(), 9);
        // The message has two spaces after the colon and is compared as it is.
        EXPECT_EQ(c.ErrLibelle().toStdString(), "Excel file empty :  " + docs + "blank.xls");
        EXPECT_FALSE(std::filesystem::exists(docs + "blank.pdf"));
    }
    {
        // A password-protected document: the message names that cause, in the language chosen.
        c.setLanguage("deutsch");
        ASSERT_FALSE(convertAndWait(c, docs + "protected.doc", 60000).empty());
        // The number is checked along with the German text; the language goes back to English for
        // the English comparisons below.
        EXPECT_EQ(c.ErrNumber(), 5408);
        EXPECT_EQ(c.ErrLibelle().toStdString(),
            "Die Datei " + docs
                + "protected.doc ist durch ein Kennwort geschützt. Konvertierung unterbrochen");
        EXPECT_FALSE(std::filesystem::exists(docs + "protected.pdf"));
        c.setLanguage("english");
    }
    // A missing file and an empty queue refuse the batch: recorded in mode AppMsgBox, silent in
    // mode None.
    for (const bool emptyQueue : {false, true}) {
        for (const int mode : {1, 0}) {
            SCOPED_TRACE(
                std::string(emptyQueue ? "empty queue" : "missing file") + ", mode " + std::to_string(mode));
            c.setErrGestion(mode);
            Events events(c);
            ASSERT_OK(c.ClearListOfFile());
            if (!emptyQueue)
                ASSERT_OK(c.AddFile(QString::fromStdString(docs + "missing.doc")));
            ASSERT_OK(c.StartBatch());
            ASSERT_TRUE(runUntil([&] { return events.ended(); }, 30000));
            EXPECT_EQ(events.list, (std::vector<std::string> {"BatchStarted", "BatchTerminated"}));
            EXPECT_EQ(c.ErrType(), mode == 1 ? 5 : 0);
            // The message is compared exactly as the server writes it.
            EXPECT_EQ(c.ErrLibelle().toStdString(),
                mode == 1 ? "Not valid file format or unknown file : commande canceled" : "");
        }
    }
    // Back to mode 1 for the rest of the test.
    c.setErrGestion(1);
    {
        // Cancel during a batch: it stops after the current document.
        Events events(c);
        bool cancelled = false;
        // std::exchange returns the old value and sets true, so only the first BeginConvertion
        // cancels. The connection ends with the block's recorder.
        QObject::connect(&c, &FerroxClient::BeginConvertion, &events.context, [&] {
            if (!std::exchange(cancelled, true))
                (void)c.Cancel();
        });
        ASSERT_OK(c.ClearListOfFile());
        ASSERT_OK(c.AddListOfFile(
            {QString::fromStdString(docs + "notes.txt"), QString::fromStdString(docs + "data.csv")}));
        ASSERT_OK(c.StartBatch());
        ASSERT_TRUE(runUntil([&] { return events.ended(); }, 60000));
        // Counts the entries that start with "Begin "; there must be exactly one, so data.csv
        // never began.
        int begun = 0;
        for (const std::string& e : events.list)
            begun += e.rfind("Begin ", 0) == 0;
        EXPECT_EQ(begun, 1);
    }
    {
        // Start answers once the batch it ran has ended: the PDF is there when the call returns.
        Events events(c);
        // The cancel block above may have left notes.pdf, so it is removed first. Otherwise its
        // existence would not prove anything about this Start.
        std::filesystem::remove(docs + "notes.pdf");
        ASSERT_OK(c.ClearListOfFile());
        ASSERT_OK(c.AddFile(QString::fromStdString(docs + "notes.txt")));
        ASSERT_OK(c.Start());
        // Checked right after Start returns, without turning events.
        EXPECT_TRUE(std::filesystem::exists(docs + "notes.pdf"));
        // The batch's events still arrive afterwards through the event loop.
        EXPECT_TRUE(runUntil([&] { return events.ended(); }, 10000));
    }
    expectPrinterPutBack();
}

TEST_F(EndToEnd, FerroxConvertMakesRelativePathsAbsoluteAndReportsFailures)
{
    const std::string out = root + "/convert.out";
    // Runs ferrox-convert with docs as its working directory, so the relative names resolve there.
    // Everything it prints goes to out. The result is the exit code, or -1 when the process could
    // not be run or took longer than 180 s.
    auto run = [&](std::vector<std::string> arguments) {
        auto status = vh::runProcess({.program = FERROX_CONVERT_EXE,
                                         .arguments = std::move(arguments),
                                         .workingDirectory = docs,
                                         .output = vh::Output::ToFile,
                                         .outputFile = out},
            std::chrono::seconds(180));
        return status.ok() ? status->code : -1;
    };
    // Both forms of relative name, plain and "./", must come out as absolute paths in the "source
    // -> pdf" lines.
    EXPECT_EQ(run({"--quality", "screen", "notes.txt", "./data.csv"}), 0) << readText(out);
    EXPECT_NE(readText(out).find(docs + "notes.txt -> " + docs + "notes.pdf"), std::string::npos)
        << readText(out);
    EXPECT_TRUE(std::filesystem::exists(docs + "data.pdf"));

    // A failing document gives exit code 1, with the server's message in the output.
    EXPECT_EQ(run({"blank.xls", "notes.txt"}), 1);
    EXPECT_NE(readText(out).find("Excel file empty :  " + docs + "blank.xls"), std::string::npos)
        << readText(out);

    // A name that is not UTF-8 converts, its PDF named byte for byte beside it; an argument the
    // server refuses is left out and reported, and the others convert. One line per document.
    std::filesystem::copy_file(docs + "report.doc", docs + "caf\xe9.doc");
    // Exit code 1 comes from the refused missing.doc, while the other two convert.
    EXPECT_EQ(run({"caf\xe9.doc", "missing.doc", "notes.txt"}), 1) << readText(out);
    const std::string output = readText(out);
    EXPECT_NE(output.find(docs + "caf\xe9.doc -> " + docs + "caf\xe9.pdf\n"), std::string::npos) << output;
    EXPECT_NE(output.find("ferrox-convert: " + docs + "missing.doc: skipped: "), std::string::npos) << output;
    EXPECT_NE(output.find(docs + "notes.txt -> " + docs + "notes.pdf\n"), std::string::npos) << output;
    // Three lines: one for each argument.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 3) << output;
    // It is a copy of report.doc, so it has the same 2 pages.
    EXPECT_EQ(pageCount(docs + "caf\xe9.pdf", scratch()), 2);
    EXPECT_NE(pdfText(docs + "caf\xe9.pdf", scratch()).find("Bravo"), std::string::npos);
    // The temporary folder's own removal goes by decoded names, which these are not.
    std::filesystem::remove(docs + "caf\xe9.doc");
    std::filesystem::remove(docs + "caf\xe9.pdf");

    // An unknown quality gives exit code 2, apart from the 1 of a failed conversion; "screen" was
    // accepted above.
    EXPECT_EQ(run({"--quality", "best", "notes.txt"}), 2);
    // The relative merge name is written in docs: 1 page from notes.txt and 1 from data.csv make
    // 2.
    EXPECT_EQ(run({"--merge", "both.pdf", "notes.txt", "data.csv"}), 0) << readText(out);
    EXPECT_EQ(pageCount(docs + "both.pdf", scratch()), 2);
    expectPrinterPutBack();
}

TEST_F(EndToEnd, AnOfficeEngineKilledDuringADocumentFailsThatDocumentAndTheBatchGoesOnWithAFreshEngine)
{
    auto client = FerroxClient::create();
    ASSERT_OK(client);
    FerroxClient& c = **client;
    c.setErrGestion(1);
    // A long document keeps Word busy while its engine is killed; the first document has
    // started the engine, so that the long one finds it running.
    std::ofstream long_(docs + "long.htm");
    long_ << "<html><body>";
    for (int page = 1; page <= 400; ++page)
        long_ << "<p style=\"page-break-before: always\">Page " << page << " of a long document</p>";
    long_ << "</body></html>";
    long_.close();

    // notes.txt comes first, so the engine is already running when long.htm begins.
    const std::vector<std::string> names = {"notes.txt", "long.htm", "report.doc", "book.xls", "slides.ppt"};
    Events events(c);
    std::set<pid_t> killed;
    // The slot takes only the source argument. 300 ms after long.htm begins, every soffice.bin the
    // bus started is sent SIGKILL. Using the recorder's context drops the timer if the recorder is
    // gone.
    QObject::connect(&c, &FerroxClient::BeginConvertion, &events.context, [&](const QString& src) {
        if (!src.endsWith("long.htm"))
            return;
        QTimer::singleShot(300, &events.context, [&] {
            for (const auto& [pid, name] : bus->startedProcesses())
                if (name == "soffice.bin" && ::kill(pid, SIGKILL) == 0)
                    killed.insert(pid);
        });
    });
    ASSERT_OK(c.ClearListOfFile());
    for (const std::string& name : names)
        ASSERT_OK(c.AddFile(QString::fromStdString(docs + name)));
    ASSERT_OK(c.StartBatch());
    ASSERT_TRUE(runUntil([&] { return events.ended(); }, 240000));
    // At least one engine must really have been killed, or the rest of the test checks nothing.
    ASSERT_FALSE(killed.empty());

    // The killed document keeps its error; every other one converts.
    std::string log;
    for (const std::string& e : events.list)
        log += e + "\n";
    log += readText(install + "prinzo/prinzo.log");
    SCOPED_TRACE(log);
    // The error of long.htm stays, even though later documents convert.
    EXPECT_EQ(c.ErrType(), 2) << c.ErrLibelle().toStdString();
    EXPECT_EQ(c.ErrLibelle(), "Word abnormally shut down : convertion stopped");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string src = docs + name, pdf = docs + name.substr(0, name.rfind('.')) + ".pdf";
        // Only long.htm must end with 0; every other document ends with 1 and has at least one
        // page.
        const bool good = name != "long.htm";
        EXPECT_NE(std::find(events.list.begin(), events.list.end(),
                      "End " + src + " " + pdf + (good ? " 1" : " 0")),
            events.list.end());
        if (good) {
            EXPECT_GE(pageCount(pdf, scratch()), 1);
        }
    }
    int engines = 0;
    // Counts the engines the bus started that were not killed.
    for (const auto& [pid, name] : bus->startedProcesses())
        engines += name == "soffice.bin" && !killed.count(pid);
    // One fresh engine took over, and at most one more renders the next documents ahead.
    EXPECT_LE(engines, 2) << "an engine was started for each document";
    expectPrinterPutBack();
}

// The office service ends once no engine and no application object is left, so its leaving
// the bus while the converter is still held shows that the batch quit every application.
class EndToEndShortOfficeIdle : public EndToEnd {
protected:
    // The short idle and exit times are set before the base SetUp starts the bus, so the office
    // service inherits them.
    void SetUp() override
    {
        ::setenv("VARNHOLT_OFFICE_IDLE_MS", "500", 1);
        ::setenv("VARNHOLT_OFFICE_EXIT_MS", "500", 1);
        EndToEnd::SetUp();
    }
    // They are unset so that later fixtures in this process do not inherit them. The FERROX
    // variables are not unset, but every SetUp sets them again.
    void TearDown() override
    {
        ::unsetenv("VARNHOLT_OFFICE_IDLE_MS");
        ::unsetenv("VARNHOLT_OFFICE_EXIT_MS");
    }
    static bool officeRunning()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.varnholt.Office").value();
    }
};

TEST_F(EndToEndShortOfficeIdle, HaltOnErrorStopsAtTheFailingDocumentAndOfficeIsStillQuit)
{
    auto client = FerroxClient::create();
    ASSERT_OK(client);
    FerroxClient& c = **client;
    c.setErrGestion(1);
    // With HaltOnError, the batch stops at the first failing document.
    c.setHaltOnError(true);
    const std::string notes = docs + "notes.txt", corrupt = docs + "corrupt.doc", csv = docs + "data.csv";
    // 27 is the whole length of the literal, four escaped bytes and 23 characters, so every byte
    // is written.
    std::ofstream(corrupt) << std::string("\xd0\xcf\x11\xe0 this is not a document", 27);
    Events events(c);
    ASSERT_OK(c.ClearListOfFile());
    ASSERT_OK(c.AddListOfFile(
        {QString::fromStdString(notes), QString::fromStdString(corrupt), QString::fromStdString(csv)}));
    ASSERT_OK(c.StartBatch());
    ASSERT_TRUE(runUntil([&] { return events.ended(); }, 120000));

    const std::string notesPdf = docs + "notes.pdf", corruptPdf = docs + "corrupt.pdf";
    // 1 of 3 gives 33 and 2 of 3 gives 67. data.csv never begins.
    EXPECT_EQ(events.list,
        (std::vector<std::string> {"BatchStarted", "Begin " + notes + " " + notesPdf, "Progress 33",
            "End " + notes + " " + notesPdf + " 1", "Converted " + notes + " " + notesPdf,
            "Begin " + corrupt + " " + corruptPdf, "Progress 67", "End " + corrupt + " " + corruptPdf + " 0",
            "BatchTerminated"}));
    EXPECT_EQ(c.ErrType(), 3);
    EXPECT_EQ(c.ErrNumber(), 4605);
    EXPECT_EQ(c.ErrLibelle().toStdString(), corrupt + " is using by another program : can't convert");
    EXPECT_FALSE(std::filesystem::exists(docs + "data.pdf"));
    expectPrinterPutBack();
    // Up to 30 s for the office service to leave the bus while the client is still held.
    EXPECT_TRUE(runUntil([] { return !officeRunning(); }, 30000))
        << "the office service still holds the batch's application objects";
    EXPECT_TRUE(c.FullInstalled()) << "the converter itself is still held";
}

TEST_F(EndToEnd, APrinterThatIsNotInstalledGivesPrinzoNotFound)
{
    // The printer is unregistered in the test's store before the client is created.
    ASSERT_OK(vh::printer::unregisterPrinter(*registryStore, "PRINZO"));
    auto client = FerroxClient::create();
    ASSERT_OK(client);
    FerroxClient& c = **client;
    EXPECT_FALSE(c.FullInstalled());
    c.setErrGestion(1);
    // Only the two batch events: no document began.
    EXPECT_EQ(convertAndWait(c, docs + "notes.txt", 30000),
        (std::vector<std::string> {"BatchStarted", "BatchTerminated"}));
    EXPECT_EQ(c.ErrType(), 4);
    EXPECT_EQ(c.ErrLibelle().toStdString(), "Can't found the PRINZO dll : command canceled");
    EXPECT_FALSE(std::filesystem::exists(docs + "notes.pdf"));
    // The ini was never touched.
    EXPECT_EQ(readText(ini), iniBefore);
}

// Inkrest's tools on the last document Ferrox converted: the stationery, the stamp and the page
// numbers each show on the first page and on the last one of a Word document's A4 pages.
TEST_F(EndToEnd, InkrestOverlaysShowOnEveryPageOfAConvertedWordDocument)
{
    auto client = FerroxClient::create();
    ASSERT_OK(client);
    FerroxClient& c = **client;
    c.setErrGestion(1);
    // Returns the PDF's path even when the conversion failed; callers check that the file exists.
    auto convert = [&](const std::string& name) {
        EXPECT_FALSE(convertAndWait(c, docs + name + ".doc", 120000).empty());
        EXPECT_EQ(c.ErrType(), 0) << c.ErrLibelle().toStdString();
        return docs + name + ".pdf";
    };
    // Runs inkrest-cli; what it said, with a note when it failed.
    auto inkrest = [&](std::vector<std::string> arguments) {
        auto ran = vh::runProcess({.program = INKREST_CLI_EXE,
                                      .arguments = std::move(arguments),
                                      .output = vh::Output::ToFile,
                                      .outputFile = scratch()},
            std::chrono::seconds(120));
        const std::string said = readText(scratch());
        EXPECT_TRUE(ran.ok() && ran->success()) << "inkrest-cli failed: " << said;
        return said;
    };

    // The stationery: the letterhead, converted alone, taken from the printer.
    convert("letterhead word");
    ASSERT_TRUE(std::filesystem::exists(docs + "letterhead word.pdf"));
    inkrest({"stationery", "create"});
    ASSERT_TRUE(std::filesystem::exists(install + "prinzo/stationery.eps"));

    const std::string pdf = convert("a4 word");
    ASSERT_EQ(pageCount(pdf, scratch()), 3);
    // With -f and -l, pdfinfo prints one size line per page. Each page must say A4; the search
    // restarts one past each match.
    const std::string info = toolOutput("pdfinfo", {"-f", "1", "-l", "3", pdf}, scratch());
    std::size_t a4Pages = 0;
    for (std::size_t at = info.find("pts (A4)"); at != std::string::npos; at = info.find("pts (A4)", at + 1))
        ++a4Pages;
    ASSERT_EQ(a4Pages, 3u) << info;

    // Where each overlay paints, in the page's own points: the letterhead's footer line at the
    // lower left, the stamp's middle, the number at the bottom centre.
    struct Step {
        const char* name;
        std::vector<std::string> arguments;
        vh::testing::Box box;
        // The box is in page points; atLeast counts changed pixels in it at 50 dots per inch.
        int atLeast; // pixels at 50 dots per inch
    };
    const Step steps[] = {
        {"stationery", {"stationery", "impose"}, {40, 100, 262, 125}, 40},
        {"stamp", {"stamp", "ENTWURF"}, {220, 270, 390, 430}, 200},
        {"page numbers", {"number"}, {285, 30, 325, 55}, 4},
    };
    // Each step is compared with the render made before it, so its count covers only what that
    // step painted.
    std::vector<vh::testing::RenderedPage> previous = vh::testing::renderPages(pdf, root);
    ASSERT_EQ(previous.size(), 3u);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string said = inkrest(step.arguments);
        std::vector<vh::testing::RenderedPage> now = vh::testing::renderPages(pdf, root);
        ASSERT_EQ(now.size(), 3u) << said;
        // The first and the last page, stored at index page - 1.
        for (std::size_t page : {1u, 3u}) {
            SCOPED_TRACE("page " + std::to_string(page));
            EXPECT_GE(vh::testing::paintedPixels(previous[page - 1], now[page - 1], step.box), step.atLeast)
                << said;
        }
        // The next step is compared with this one's result.
        previous = std::move(now);
    }
    EXPECT_NE(pdfText(pdf, scratch()).find("Page 3 of the a4 document"), std::string::npos);
}

// --- Kill tests: a part of the system dies in the middle of a batch ---------------------------

namespace {

// A document long enough that printing it gives time to kill something on the way.
void writeLongDocument(const std::string& path)
{
    // The stream closes when the function returns.
    std::ofstream long_(path);
    long_ << "<html><body>";
    for (int page = 1; page <= 400; ++page)
        long_ << "<p style=\"page-break-before: always\">Page " << page << " of a long document</p>";
    long_ << "</body></html>";
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

TEST_F(EndToEnd, AnOfficeServiceKilledDuringADocumentFailsItTheBatchEndsCleanlyAndTheNextBatchWorks)
{
    auto client = FerroxClient::create();
    ASSERT_OK(client);
    FerroxClient& c = **client;
    c.setErrGestion(1);
    writeLongDocument(docs + "long.htm");
    Events events(c);
    bool killed = false;
    // 300 ms after long.htm begins, the office service the bus started is killed.
    QObject::connect(&c, &FerroxClient::BeginConvertion, &events.context, [&](const QString& src) {
        if (!src.endsWith("long.htm"))
            return;
        QTimer::singleShot(300, &events.context, [&] {
            for (const auto& [pid, name] : bus->startedProcesses())
                if (name == "varnholt-office" && ::kill(pid, SIGKILL) == 0)
                    killed = true;
        });
    });
    ASSERT_OK(c.ClearListOfFile());
    for (const char* name : {"notes.txt", "long.htm", "report.doc"})
        ASSERT_OK(c.AddFile(QString::fromStdString(docs + name)));
    ASSERT_OK(c.StartBatch());
    ASSERT_TRUE(runUntil([&] { return events.ended(); }, 180000));
    ASSERT_TRUE(killed);
    std::string log;
    for (const std::string& e : events.list)
        log += e + "\n";
    SCOPED_TRACE(log + readText(install + "prinzo/prinzo.log"));
    // long.htm fails, and the error it set stays as the batch's error.
    EXPECT_TRUE(contains(events.list, "End " + docs + "long.htm " + docs + "long.pdf 0"));
    EXPECT_EQ(c.ErrType(), 2) << c.ErrLibelle().toStdString();
    // The rest of the batch reached a new service.
    EXPECT_TRUE(contains(events.list, "End " + docs + "report.doc " + docs + "report.pdf 1"));
    expectPrinterPutBack();

    // A new batch on the same client works against a fresh service.
    ASSERT_FALSE(convertAndWait(c, docs + "data.csv", 120000).empty());
    EXPECT_EQ(c.ErrType(), 0) << c.ErrLibelle().toStdString();
    EXPECT_EQ(pageCount(docs + "data.pdf", scratch()), 1);
    expectPrinterPutBack();
}

TEST_F(EndToEnd, FerroxKilledMidBatchLeavesThePrinterSettingsForTheNextConverterToPutBack)
{
    {
        auto client = FerroxClient::create();
        ASSERT_OK(client);
        FerroxClient& c = **client;
        Events events(c);
        bool lost = false, killed = false;
        // The test waits for ServerLost rather than for the batch's end, which never comes once
        // the server is dead.
        QObject::connect(&c, &FerroxClient::ServerLost, &events.context, [&] { lost = true; });
        QObject::connect(&c, &FerroxClient::BeginConvertion, &events.context, [&](const QString& src) {
            if (!src.endsWith("report.doc"))
                return;
            // The server is killed inside the handler itself, as soon as report.doc begins, with
            // no delay.
            for (const auto& [pid, name] : bus->startedProcesses())
                if (name == "ferrox" && ::kill(pid, SIGKILL) == 0)
                    killed = true;
        });
        ASSERT_OK(c.ClearListOfFile());
        for (const char* name : {"notes.txt", "report.doc", "data.csv"})
            ASSERT_OK(c.AddFile(QString::fromStdString(docs + name)));
        ASSERT_OK(c.StartBatch());
        ASSERT_TRUE(runUntil([&] { return lost; }, 120000));
        ASSERT_TRUE(killed);
    }
    // The batch's settings are still in place: that is what the next converter puts right.
    EXPECT_NE(readText(ini), iniBefore);
    // Lock is still "TRUE", since the dead server never put it back.
    EXPECT_EQ(appData("Lock"), "TRUE");
    // Whatever the dead server had sent to the printer is finished before the next batch.
    ASSERT_TRUE(runUntil([&] { return processesUnder("prinzo-spooler", root).empty(); }, 60000));

    auto client = FerroxClient::create();
    ASSERT_OK(client);
    FerroxClient& c = **client;
    EXPECT_TRUE(c.FullInstalled());
    // The settings are already back after create and FullInstalled, before any batch has run.
    expectPrinterPutBack();
    c.setErrGestion(1);
    const std::vector<std::string> events = convertAndWait(c, docs + "data.csv", 120000);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(c.ErrType(), 0) << c.ErrLibelle().toStdString();
    EXPECT_TRUE(contains(events, "End " + docs + "data.csv " + docs + "data.pdf 1"));
    expectPrinterPutBack();
}

class EndToEndShortPrinterWait : public EndToEnd {
protected:
    void SetUp() override
    {
        ::setenv("FERROX_END_CONVERT_TIMEOUT", "20", 1);
        EndToEnd::SetUp();
    }
    void TearDown() override { ::unsetenv("FERROX_END_CONVERT_TIMEOUT"); }
};

TEST_F(EndToEndShortPrinterWait, ASpoolerKilledDuringGhostscriptLeavesNoHalfWrittenPdfAndTheNextJobWorks)
{
    auto client = FerroxClient::create();
    ASSERT_OK(client);
    FerroxClient& c = **client;
    c.setErrGestion(1);
    writeLongDocument(docs + "long.htm");
    Events events(c);
    bool killed = false;
    QTimer watch;
    // The spooler is killed once its Ghostscript is at work on the long document.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (killed || processesUnder("gs", root).empty())
            return;
        for (pid_t pid : processesUnder("prinzo-spooler", root))
            killed = ::kill(pid, SIGKILL) == 0 || killed;
    });
    QObject::connect(&c, &FerroxClient::BeginConvertion, &events.context, [&](const QString& src) {
        if (src.endsWith("long.htm"))
            watch.start(20);
        else
            watch.stop();
    });
    ASSERT_OK(c.ClearListOfFile());
    for (const char* name : {"long.htm", "notes.txt"})
        ASSERT_OK(c.AddFile(QString::fromStdString(docs + name)));
    ASSERT_OK(c.StartBatch());
    ASSERT_TRUE(runUntil([&] { return events.ended(); }, 180000));
    ASSERT_TRUE(killed);
    std::string log;
    for (const std::string& e : events.list)
        log += e + "\n";
    log += readText(install + "prinzo/prinzo.log");
    SCOPED_TRACE(log);

    EXPECT_TRUE(contains(events.list, "End " + docs + "long.htm " + docs + "long.pdf 0"));
    // No PDF exists for the document whose spooler was killed.
    EXPECT_FALSE(std::filesystem::exists(docs + "long.pdf")) << "no half-written PDF";
    EXPECT_TRUE(contains(events.list, "End " + docs + "notes.txt " + docs + "notes.pdf 1"));
    EXPECT_EQ(pageCount(docs + "notes.pdf", scratch()), 1);
    EXPECT_NE(pdfText(docs + "notes.pdf", scratch()).find("Plain notes"), std::string::npos);
    expectPrinterPutBack();
    // The next job's spooler dropped the killed one's job, rather than printing it again, and
    // removed the work folder it left.
    EXPECT_NE(
        readText(install + "prinzo/prinzo.log").find("not printed: its spooler ended"), std::string::npos);
    // No entry in the printer's folder may start with ".work-".
    for (const auto& entry : std::filesystem::directory_iterator(install + "prinzo/"))
        EXPECT_NE(entry.path().filename().string().rfind(".work-", 0), 0u) << "left behind: " << entry.path();
}
