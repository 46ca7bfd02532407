// The batch page's work: the queue file, printing through the Office applications' automation
// objects (scripted twins here), and Word's toolbar files.
#include "utility/sheet/settings/batch.h"

#include "platform/automation/fake_automation.h"
#include "platform/registry/registry_store.h"
#include "utility/shell/testing/install_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vh::inkrest {
namespace {

using automation::fake::FakeAutomation;
using testing::InstallFixture;
using Strings = std::vector<std::string>;

// parseQueueFile splits lines at CR LF, a lone CR or a lone LF, and keeps empty lines in the
// middle. A final line without an end is kept only at five characters or more ("a.doc" is kept,
// "a.xl" is dropped), and a zero byte ends the text.
TEST(QueueFile, Lines)
{
    struct Case {
        std::string_view name;
        std::string_view bytes;
        Strings queue;
    };
    // The zero-byte case passes its length 21 explicitly, because a string_view built from the
    // literal alone would stop at the \0 and never see the bytes after it.
    const Case cases[] = {
        {"CR LF lines", "/d/a.doc\r\n/d/b.xls\r\n", {"/d/a.doc", "/d/b.xls"}},
        {"empty line kept", "/d/a.doc\r\n\r\n/d/b.xls\r\n", {"/d/a.doc", "", "/d/b.xls"}},
        {"CR-only lines keep every letter", "/d/a.doc\r/d/b.xls\r", {"/d/a.doc", "/d/b.xls"}},
        {"final lone CR", "/d/a.doc\r", {"/d/a.doc"}},
        {"LF-only lines", "/d/a.doc\n/d/b.xls\n", {"/d/a.doc", "/d/b.xls"}},
        {"last line long enough", "/d/a.doc\r\nC:/a.doc", {"/d/a.doc", "C:/a.doc"}},
        {"last line of five", "a.doc", {"a.doc"}},
        {"last line too short", "/d/a.doc\r\na.xl", {"/d/a.doc"}},
        {"text ends at a zero byte", std::string_view("/d/a.doc\r\n\0/d/b.xls\r\n", 21), {"/d/a.doc"}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseQueueFile(c.bytes), c.queue);
    }
}

// SaveQueue ends every entry with CR LF, empty ones included. An empty queue leaves an empty file,
// and a missing file loads as an empty queue.
TEST_F(InstallFixture, QueueFileRoundTrip)
{
    Strings queue {"/home/u/Report 1.doc", "", "/home/u/b.xls"};
    ASSERT_EQ(SaveQueue(context, queue), Outcome::Success);
    EXPECT_EQ(read("prinzo/res/utilities/batch.txt"), "/home/u/Report 1.doc\r\n\r\n/home/u/b.xls\r\n");
    EXPECT_EQ(LoadQueue(context), queue);
    ASSERT_EQ(SaveQueue(context, {}), Outcome::Success);
    EXPECT_EQ(read("prinzo/res/utilities/batch.txt"), "");
    // The file is removed so the last check covers loading when the queue file does not exist at
    // all.
    std::filesystem::remove(path("prinzo/res/utilities/batch.txt"));
    EXPECT_TRUE(LoadQueue(context).empty());
}

// The match is on the lower-cased ending with no dot required: "dataxls" is Excel, ".docx" matches
// nothing, and an empty path gives None.
TEST(BatchDriver, ChosenByTheLowerCasedEnding)
{
    struct Case {
        std::string_view path;
        OfficeApplication app;
    };
    for (auto c : {Case {"/Docs/REPORT.DOC", OfficeApplication::Word},
             Case {"/Docs/report.docx", OfficeApplication::None},
             Case {"/Docs/dataxls", OfficeApplication::Excel},
             Case {"/d/s.Ppt", OfficeApplication::PowerPoint}, Case {"", OfficeApplication::None}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(applicationFor(c.path), c.app);
    }
}

// Pairs the install fixture with scripted Office automation and a pause function that only
// records, so the batch runs without real applications or waiting.
class Batch : public InstallFixture {
protected:
    FakeAutomation office;
    std::vector<std::chrono::milliseconds> pauses;
    // Each pause the batch asks for is recorded as its duration instead of being slept.
    BatchEnvironment environment {office, [this](std::chrono::milliseconds d) { pauses.push_back(d); }};
};

// Word, Excel and PowerPoint each get their own calls in order. The .txt entry is skipped without
// any call, and the old job file is deleted before printing starts.
TEST_F(Batch, EachApplicationGetsItsCallsByIdentifier)
{
    office.addWord();
    office.addExcel({{}});
    office.addPowerPoint();
    // With Autolaunch already 0 no spreadsheet note is shown, which is why only the closing
    // message is expected below.
    write("prinzo/res/prinzo.ini", "[Parameters]\r\nAutolaunch=0\r\n");
    write("prinzo/temp.ps", "old job");
    EXPECT_EQ(
        BatchPrint(context, environment, {"/Docs/Mixed Case.DOC", "/d/skip.txt", "/d/b.xls", "/d/c.ppt"}),
        Outcome::Success);
    EXPECT_FALSE(exists("prinzo/temp.ps"));
    // Excel's sequence has no Close call, while the Word and PowerPoint sequences each end with
    // one.
    EXPECT_EQ(office.callTexts(),
        (Strings {"CreateObject(\"Word.Application\")", "Word.Application.Visible = True",
            "Word.Application.Documents",
            "Documents.Open(\"/Docs/Mixed Case.DOC\", <Missing>, 1s, <Missing>, <Missing>, <Missing>, "
            "<Missing>, "
            "<Missing>, <Missing>, <Missing>, <Missing>, <Missing>)",
            "Document.PrintOut(0, 0, 0, \"\", \"\", \"\", 0, 1, \"\", 0, 0, 0, \"\", 0, 1, 1, 0, 0)",
            "Document.Close(0, 0, 0)", "CreateObject(\"Excel.Application\")",
            "Excel.Application.Visible = True", "Excel.Application.Workbooks",
            "Workbooks.Open(\"/d/b.xls\", <Missing>, 1s, <Missing>, <Missing>, <Missing>, <Missing>, "
            "<Missing>, "
            "<Missing>, <Missing>, <Missing>, <Missing>, <Missing>)",
            "Workbook.PrintOut(<Missing>, <Missing>, <Missing>, <Missing>, <Missing>, <Missing>, <Missing>, "
            "<Missing>)",
            "CreateObject(\"Powerpoint.Application\")", "Powerpoint.Application.Visible = 1",
            "Powerpoint.Application.Presentations", "Presentations.Open(\"/d/c.ppt\", 1, 0, 0)",
            "Presentation.PrintOut(-1, -1, \"\", 0, 0)", "Presentation.Close()"}));
    // A pause after each printed document, none for the skipped one.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, kBatchPause));
    EXPECT_EQ(ui.messages(),
        (Strings {"The documents have been sent to the printer. It makes their PDFs in accordance with the "
                  "Combine and Naming parameters specified in Inkrest"}));
}

// Two spreadsheets, one in upper case, still give a single note and a single write of
// Autolaunch=0. The second message is the closing report.
TEST_F(Batch, AutolaunchIsSwitchedOffOnceForSpreadsheets)
{
    office.addExcel({{}});
    write("prinzo/res/prinzo.ini", "[Parameters]\r\nAutolaunch=1\r\n");
    BatchPrint(context, environment, {"/d/a.xls", "/d/b.XLS"});
    EXPECT_EQ(read("prinzo/res/prinzo.ini"), "[Parameters]\r\nAutolaunch=0\r\n");
    ASSERT_EQ(ui.messages().size(), 2u);
    EXPECT_EQ(ui.messages()[0],
        "Note: Auto-launch will be turned off in order to ensure proper printing of Excel Spreadsheets.");
}

// An empty queue makes no automation call, yet it still removes the old job and shows the closing
// message.
TEST_F(Batch, EmptyQueueStillClearsTheJobAndReports)
{
    write("prinzo/temp.ps", "old job");
    EXPECT_EQ(BatchPrint(context, environment, {}), Outcome::Success);
    EXPECT_FALSE(exists("prinzo/temp.ps"));
    EXPECT_EQ(ui.messages().size(), 1u);
    EXPECT_TRUE(office.calls().empty());
}

// When Word cannot be created its message is shown and the Excel file still prints. Two pauses
// show that the failed document is also followed by a pause.
TEST_F(Batch, MissingApplicationIsReportedAndTheBatchGoesOn)
{
    office.addExcel({{}});
    EXPECT_EQ(BatchPrint(context, environment, {"/d/a.doc", "/d/b.xls"}), Outcome::Success);
    EXPECT_EQ(ui.messages().front(), "Failed to open Word Application");
    EXPECT_EQ(pauses.size(), 2u);
    EXPECT_EQ(ui.messages().size(), 2u);
}

// An automation error ends the batch with Failure. Only the error's description is shown, with no
// closing report and no pause recorded.
TEST_F(Batch, AutomationErrorStopsTheBatchWithItsDescription)
{
    office.addWord();
    office.failCall("Documents", "Open", automation::errors::FileNotFound, "This file could not be found.");
    EXPECT_EQ(BatchPrint(context, environment, {"/d/gone.doc", "/d/next.doc"}), Outcome::Failure);
    EXPECT_EQ(ui.messages(), Strings {"This file could not be found."});
    EXPECT_TRUE(pauses.empty());
}

// A missing source leaves the destination as it was. A missing destination folder ("new/") is
// created, an existing file is overwritten, and a failed write keeps the old contents.
TEST_F(InstallFixture, CopyWholeFileNeverDamagesTheDestination)
{
    write("prinzo/output/dest.dot", "precious");
    EXPECT_FALSE(CopyWholeFile(path("prinzo/nosuch.dot"), path("prinzo/output/dest.dot")));
    EXPECT_EQ(read("prinzo/output/dest.dot"), "precious");

    write("prinzo/src.dot", "template");
    ASSERT_TRUE(CopyWholeFile(path("prinzo/src.dot"), path("prinzo/output/new/dest.dot")));
    EXPECT_EQ(read("prinzo/output/new/dest.dot"), "template");
    ASSERT_TRUE(CopyWholeFile(path("prinzo/src.dot"), path("prinzo/output/dest.dot")));
    EXPECT_EQ(read("prinzo/output/dest.dot"), "template");

    // The write-protection case is skipped when running as root, since permission bits do not stop
    // root.
    if (::geteuid() != 0) { // root writes anywhere
        ::chmod(path("prinzo/output").c_str(), 0555);
        write("prinzo/src.dot", "other");
        EXPECT_FALSE(CopyWholeFile(path("prinzo/src.dot"), path("prinzo/output/dest.dot")));
        ::chmod(path("prinzo/output").c_str(), 0755);
        EXPECT_EQ(read("prinzo/output/dest.dot"), "template");
    }
}

class WordButtons : public InstallFixture {
protected:
    // Starts with the buttons off in the ini, the template and two pictures in the utilities
    // folder, and an empty folder standing for the Office install.
    void SetUp() override
    {
        InstallFixture::SetUp();
        write("prinzo/res/prinzo.ini", "[Parameters]\r\nUse Word Buttons=0\r\n");
        write("prinzo/res/utilities/prinzo.dot", "dot");
        write("prinzo/res/utilities/pdf16.jpg", "pdf");
        write("prinzo/res/utilities/inkrest16.jpg", "ink");
        std::filesystem::create_directories(path("office"));
    }
    // Registers the Office folder under the InstallRoot key of one Office version, in the
    // in-memory registry only.
    void setPath(std::string_view version)
    {
        std::string key = "Software\\Microsoft\\Office\\" + std::string(version) + "\\Common\\InstallRoot";
        ASSERT_TRUE(store->createKey(reg::Hive::LocalMachine, key));
        std::string data = path("office/");
        // The REG_SZ data carries its terminating zero byte, as registry string values do.
        data.push_back('\0');
        ASSERT_TRUE(store->setValue(reg::Hive::LocalMachine, key, {"Path", reg::REG_SZ, data}));
    }
    std::unique_ptr<reg::RegistryStore> store = reg::makeMemoryStore();
};

// With the 10.0 key present, the template and both pictures are copied into its startup folder and
// the key is set to 1.
TEST_F(WordButtons, InstallCopiesTheTemplateAndPictures)
{
    setPath("10.0");
    EXPECT_EQ(SetWordButtons(context, *store, true), Outcome::Success);
    EXPECT_EQ(read("office/startup/prinzo.dot"), "dot");
    EXPECT_EQ(read("office/startup/pdf16.jpg"), "pdf");
    EXPECT_EQ(read("office/startup/inkrest16.jpg"), "ink");
    EXPECT_EQ(read("prinzo/res/prinzo.ini"), "[Parameters]\r\nUse Word Buttons=1\r\n");
    EXPECT_EQ(ui.messages(), Strings {"prinzo will include buttons in Microsoft Word 2000 or XP."});
}

// With only the 9.0 key, the Word 2000 folder is used. Removal deletes the template but leaves the
// pictures, and a second removal fails with the file error and no removal note.
TEST_F(WordButtons, RemovalFallsBackToWord2000AndLeavesThePictures)
{
    setPath("9.0");
    ASSERT_EQ(SetWordButtons(context, *store, true), Outcome::Success);
    ui.clear();
    EXPECT_EQ(SetWordButtons(context, *store, false), Outcome::Success);
    EXPECT_FALSE(exists("office/startup/prinzo.dot"));
    EXPECT_TRUE(exists("office/startup/pdf16.jpg"));
    EXPECT_EQ(read("prinzo/res/prinzo.ini"), "[Parameters]\r\nUse Word Buttons=0\r\n");
    EXPECT_EQ(ui.messages(),
        Strings {
            "In order to complete removal of the prinzo buttons from Word, select Tools->Customize->Toolbars "
            "and delete the Prinzo toolbar."});
    // A second removal finds no template: the file error, and no removal note.
    ui.clear();
    EXPECT_EQ(SetWordButtons(context, *store, false), Outcome::Failure);
    EXPECT_EQ(ui.messages(), Strings {"an unnamed file was not found."});
}

// With no key, the service folder passed in is used and created as needed, and no registry key is
// created along the way.
TEST_F(WordButtons, WithoutAKeyTheOfficeServicesOwnFolderIsUsed)
{
    // Before the service first ran: its folder is not there yet, and no key names it.
    const std::string service = path("data/varnholt-office/");
    EXPECT_EQ(SetWordButtons(context, *store, true, service), Outcome::Success);
    EXPECT_EQ(read("data/varnholt-office/startup/prinzo.dot"), "dot");
    EXPECT_EQ(read("data/varnholt-office/startup/inkrest16.jpg"), "ink");
    EXPECT_EQ(read("prinzo/res/prinzo.ini"), "[Parameters]\r\nUse Word Buttons=1\r\n");
    EXPECT_EQ(ui.messages(), Strings {"prinzo will include buttons in Microsoft Word 2000 or XP."});
    EXPECT_FALSE(
        store->keyExists(reg::Hive::LocalMachine, "Software\\Microsoft\\Office\\10.0\\Common\\InstallRoot"));
    ui.clear();
    EXPECT_EQ(SetWordButtons(context, *store, false, service), Outcome::Success);
    EXPECT_FALSE(exists("data/varnholt-office/startup/prinzo.dot"));

    // A folder a key names comes first.
    setPath("10.0");
    EXPECT_EQ(SetWordButtons(context, *store, true, service), Outcome::Success);
    EXPECT_EQ(read("office/startup/prinzo.dot"), "dot");
    EXPECT_FALSE(exists("data/varnholt-office/startup/prinzo.dot"));
}

// With no Office key, SetWordButtons fails naming the Word 2000 folder, the ini keeps 0, and
// neither key is created by the lookup.
TEST_F(WordButtons, WithoutOfficeNothingIsWrittenAndTheRegistryIsOnlyRead)
{
    EXPECT_EQ(SetWordButtons(context, *store, true), Outcome::Failure);
    EXPECT_EQ(ui.messages(), Strings {"prinzo could not locate the Startup folder for Word 2000."});
    EXPECT_EQ(read("prinzo/res/prinzo.ini"), "[Parameters]\r\nUse Word Buttons=0\r\n");
    EXPECT_FALSE(
        store->keyExists(reg::Hive::LocalMachine, "Software\\Microsoft\\Office\\10.0\\Common\\InstallRoot"));
    EXPECT_FALSE(
        store->keyExists(reg::Hive::LocalMachine, "Software\\Microsoft\\Office\\9.0\\Common\\InstallRoot"));

    // The XP key without its value does not fall back to Word 2000.
    ASSERT_TRUE(
        store->createKey(reg::Hive::LocalMachine, "Software\\Microsoft\\Office\\10.0\\Common\\InstallRoot"));
    setPath("9.0");
    ui.clear();
    EXPECT_EQ(SetWordButtons(context, *store, true), Outcome::Failure);
    EXPECT_EQ(ui.messages(), Strings {"prinzo could not locate the Startup folder for Word XP."});
}

} // namespace
} // namespace vh::inkrest
