// The Office drivers against the scripted automation twin: the calls each driver makes, in
// order and with their named arguments, and the error each failure turns into.
#include "server/converter/office_drivers.h"

#include "platform/automation/fake_automation.h"
#include "server/tests/ferrox_test_support.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace vh::ferrox;
using namespace vh::ferrox::test;
using vh::automation::Variant;
using vh::automation::fake::FakeAutomation;
using vh::automation::fake::FakeSheet;
using Err = PrinzoConverterError;
using Mode = PrinzoConverterErrorGestion;

namespace {

constexpr long kServerGone = 0x800706BE;

// A converter whose drivers are the Office drivers over the fake; each print raises the
// completion flag the way the notifier does.
struct DriverTest {
    // Member order matters here: inst is built before converterHolder, which is made from it, and
    // drivers is destroyed first, before the office fake and converter it refers to. The print
    // hook set below saves the settings file's text at each print, then raises EndConvert so the
    // driver's wait for the PDF can end.
    DriverTest()
        : converterHolder(inst)
    {
        // The converter's settings are set up from the installation's registry before any driver
        // is built over the converter.
        converter().settings().SetProcessPdfForBatch(*inst.registry);
        drivers = std::make_unique<OfficeDrivers>(converter(), office);
        // Each snapshot pushed here matches one print the fake saw, so printSettings.size() counts
        // the print jobs that reached the printer and shows what each job was told.
        office.onPrint([this](const vh::automation::fake::RecordedCall&) {
            printSettings.push_back(readText(inst.iniPath()));
            converter().registry().SetAppData("EndConvert", "TRUE");
        });
    }
    // The holder's converter can be replaced during a test (see the timeout test), so callers go
    // through this accessor rather than keeping a reference.
    cPrinzoConverter& converter() { return *converterHolder.converter; }
    // Returns a fresh copy of the fake's recorded call texts, in call order, each time it is
    // called.
    std::vector<std::string> calls() const { return office.callTexts(); }
    // One document through a driver, until it has answered.
    bool word(const std::string& source)
    {
        // The lambda captures source by reference and only forwards the driver's Done callback;
        // printed decides when the document has answered and what to return.
        return printed([&](DocumentPrinter::Done done) { drivers->PrintWithWord(source, std::move(done)); });
    }
    bool excel(const std::string& source)
    {
        return printed([&](DocumentPrinter::Done done) { drivers->PrintWithExcel(source, std::move(done)); });
    }
    bool powerpoint(const std::string& source)
    {
        return printed(
            [&](DocumentPrinter::Done done) { drivers->PrintWithPowerpoint(source, std::move(done)); });
    }

    Installation inst;
    ConverterUnderTest converterHolder;
    FakeAutomation office;
    std::unique_ptr<OfficeDrivers> drivers;
    // Filled only by the print hook set in the constructor; a test that replaces the hook leaves
    // it empty.
    std::vector<std::string> printSettings; // the settings file at each print
};

// Stands in for the office service's engines. Every object handed out belongs to the engine
// that was running when it was made; once that engine dies, each of them answers ServerGone, as
// the service's objects do, and the next application created gets a new engine.
class Engines : public vh::automation::ObjectFactory {
public:
    explicit Engines(FakeAutomation& office)
        : m_office(office)
    { }

    // created is counted before the result is checked, so failed creations count too. A failure is
    // passed back unwrapped, and a success is wrapped with the engine generation current at that
    // moment.
    vh::Result<vh::automation::ObjectPtr> createObject(const std::string& progId) override
    {
        ++created;
        auto made = m_office.createObject(progId);
        if (!made.ok())
            return made;
        return wrap(*made);
    }
    // Bumping the generation makes every object wrapped earlier mismatch and answer ServerGone,
    // while objects created or returned afterwards carry the new generation.
    void kill() { ++m_generation; }
    // The engine dies during the next call of `member` (on any object): that call answers
    // ServerGone.
    void killDuring(std::string member) { m_killDuring = std::move(member); }
    // The engine answers the next call of `member` and dies right after.
    void killAfter(std::string member) { m_killAfter = std::move(member); }

    // Tests compare this before and after a document to see whether the driver made a new
    // application or reused the one it kept.
    int created = 0;
    int goneAnswers = 0; // calls answered ServerGone

private:
    // Wraps one object of the fake and remembers the generation it was made in. Every call, and
    // every object a call returns, goes through this check.
    class EngineObject : public vh::automation::Object {
    public:
        EngineObject(Engines& engines, vh::automation::ObjectPtr inner, int generation)
            : m_engines(engines)
            , m_inner(std::move(inner))
            , m_generation(generation)
        { }
        vh::Result<Variant> invoke(const vh::automation::Call& call) override
        {
            // The trigger is tested before the generation check, so the call that kills the engine
            // already answers ServerGone. It is cleared so only one call dies. It matches by
            // member name alone, so killDuring("Open") fires on Documents.Open or Workbooks.Open,
            // whichever comes first.
            if (m_engines.m_killDuring == call.member) {
                m_engines.m_killDuring.clear();
                m_engines.kill();
            }
            // A stale object never forwards to the fake, so these calls leave no trace in the
            // recorded call list; goneAnswers is the only record of them.
            if (m_generation != m_engines.m_generation) {
                ++m_engines.goneAnswers;
                return vh::automation::automationError(kServerGone, "The office engine has gone away.");
            }
            // With killAfter, the call runs on the fake and its result is returned normally. Only
            // the calls after it fail. This lets PrintOut reach the fake's print hook before the
            // engine dies.
            auto result = m_inner->invoke(call);
            if (m_engines.m_killAfter == call.member) {
                m_engines.m_killAfter.clear();
                m_engines.kill();
            }
            // Returned objects such as Documents, a Workbook or a Sheet are wrapped too, so the
            // whole object graph obeys the generation check. Null object results pass through as
            // they are.
            if (result.ok() && result->isObject() && *result->get<vh::automation::ObjectPtr>())
                return Variant(m_engines.wrap(*result->get<vh::automation::ObjectPtr>()));
            return result;
        }
        // Reports the inner object's type name unchanged.
        std::string typeName() const override { return m_inner->typeName(); }

    private:
        Engines& m_engines;
        vh::automation::ObjectPtr m_inner;
        int m_generation;
    };

    // The wrapper is stamped with the generation at the time of wrapping, not the one of the
    // object that produced it.
    vh::automation::ObjectPtr wrap(vh::automation::ObjectPtr inner)
    {
        return std::make_shared<EngineObject>(*this, std::move(inner), m_generation);
    }

    FakeAutomation& m_office;
    int m_generation = 0;
    std::string m_killDuring;
    std::string m_killAfter;
};

// A single used cell holding an empty string and no charts: the one shape the SheetEmptiness cases
// treat as empty.
FakeSheet blank()
{
    return FakeSheet {.usedCount = 1, .firstCell = Variant(""), .charts = 0};
}
// Twelve used cells already make the sheet non-empty; the emptiness probe stops at the count for
// such a sheet (see filledSheetTest below).
FakeSheet filled()
{
    return FakeSheet {.usedCount = 12, .firstCell = Variant("Total"), .charts = 0};
}

} // namespace

TEST(WordDriver, OpensPrintsWaitsClosesAndRestoresThePrinter)
{
    DriverTest t;
    auto word = t.office.addWord();
    const std::string doc = t.inst.document("letter.doc");
    // The expected list shows the printer switched to PRINZO before PrintOut, and Documents.Close
    // before the printer is set back to the saved "Default Printer".
    EXPECT_TRUE(t.word(doc));

    const std::vector<std::string> expected = {
        "CreateObject(\"Word.Application\")",
        "Word.Application.Visible = False",
        "Word.Application.Documents",
        "Documents.Open(fileName:=\"" + doc
            + "\", ConfirmConversions:=False, ReadOnly:=True, AddToRecentFiles:=False, "
              "PasswordDocument:=\"\", "
              "PasswordTemplate:=\"\", Revert:=False, WritePasswordDocument:=\"\", "
              "WritePasswordTemplate:=\"\", "
              "Format:=0s)",
        "Word.Application.Visible = False",
        "Word.Application.Documents",
        "Documents.Application",
        "Word.Application.ActivePrinter",
        "Word.Application.Documents",
        "Documents.Application",
        "Word.Application.ActivePrinter = \"PRINZO\"",
        "Word.Application.Visible = False",
        "Word.Application.PrintOut(fileName:=\"" + doc
            + "\", Range:=0s, Item:=0s, Copies:=1s, Pages:=\"\", PageType:=0s, collate:=False, "
              "Background:=False, "
              "printtofile:=False)",
        "Word.Application.Visible = False",
        "Word.Application.Visible = False",
        "Word.Application.Documents",
        "Documents.Close(0s)",
        "Word.Application.Visible = False",
        "Word.Application.Documents",
        "Documents.Application",
        "Word.Application.ActivePrinter = \"Default Printer\"",
        "Word.Application.Visible = False",
    };
    EXPECT_EQ(t.calls(), expected);
    // The fake's stored property, not just the recorded call, ends restored.
    EXPECT_EQ(word->value("ActivePrinter"), Variant("Default Printer"));
    // Set only by the print hook, so this shows the print request reached the printer.
    EXPECT_EQ(t.inst.appData("EndConvert"), "TRUE");

    // The application lives on for the batch's next document and is quit at its end.
    t.office.clearCalls();
    EXPECT_TRUE(t.word(doc));
    // A second document reuses the kept Word application, so no CreateObject starts the call list.
    EXPECT_NE(t.calls().front(), "CreateObject(\"Word.Application\")");
    t.drivers->QuitApplications();
    // Quitting is explicit: until QuitApplications runs, the application stays up for the batch.
    EXPECT_EQ(t.calls().back(), "Word.Application.Quit(0s)");
}

TEST(WordDriver, EachFailureBecomesItsError)
{
    struct Case {
        const char* name;
        const char* object;
        const char* member;
        long number;
        Err type;
        std::string text; // "{src}" stands for the document's path
    };
    const Case cases[] = {
        {"in use", "Documents", "Open", 4605, Err::FileNotFound,
            "{src} is using by another program : can't convert"},
        {"password-protected", "Documents", "Open", 5408, Err::FileNotFound,
            "The file {src} is password-protected : can't convert"},
        {"missing", "Documents", "Open", 5174, Err::FileNotFound, "Can't open {src} : convertion stopped"},
        {"Word closed while printing", "Word.Application", "PrintOut", kServerGone, Err::AppClosed,
            "Word abnormally shut down : convertion stopped"},
        {"Word closed after printing", "Documents", "Close", kServerGone, Err::AppClosed,
            "Word abnormally shut down : convertion stopped"},
        {"anything else", "Word.Application", "PrintOut", 1234, Err::Unknown, "Error n°1234 : it broke"},
    };
    // A fresh DriverTest per case keeps one case's armed failures and messages out of the next.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DriverTest t;
        t.office.addWord();
        // Arms the fake so that object.member fails with this number and text.
        t.office.failCall(k.object, k.member, k.number, "it broke");
        // As Word does, the steps after a failed opening fail too, with errors of their own.
        if (std::string(k.member) == "Open") {
            t.office.failCall("Word.Application", "PrintOut", 4248,
                "This command is not available because no document is open.");
            t.office.failCall(
                "Documents", "Close", 4248, "This command is not available because no document is open.");
        }
        const std::string doc = t.inst.document("a b.doc");
        // In DllMsgBox mode the error is both recorded on the converter and shown as one critical
        // box.
        t.converter().setErrGestion(Mode::DllMsgBox);
        EXPECT_FALSE(t.word(doc));

        std::string text = k.text;
        // Five is the length of "{src}"; only its first occurrence is replaced.
        if (auto at = text.find("{src}"); at != std::string::npos)
            text.replace(at, 5, doc);
        EXPECT_EQ(t.converter().ErrType(), k.type);
        // Casting through uint32 to int32 turns kServerGone into the negative value the converter
        // stores: 0x800706BE is 2147944126 as a long, which becomes -2147023170. Small numbers
        // such as 4605 are unchanged.
        EXPECT_EQ(t.converter().ErrNumber(), static_cast<std::int32_t>(static_cast<std::uint32_t>(k.number)));
        EXPECT_EQ(t.converter().ErrLibelle(), text);
        ASSERT_EQ(t.inst.messages.boxes.size(), 1u) << "shown in mode DllMsgBox";
        EXPECT_EQ(t.inst.messages.boxes[0].text, text);
        EXPECT_EQ(t.inst.messages.boxes[0].icon, MsgIcon::Critical);
        // Whatever failed, the document is closed and the printer put back.
        EXPECT_EQ(t.calls().back(), "Word.Application.Visible = False");
        // The restore is the call just before the last, which shows it happens on every failure
        // path, even when Open itself failed.
        EXPECT_EQ(t.calls()[t.calls().size() - 2], "Word.Application.ActivePrinter = \"Default Printer\"");
    }
}

// No setErrGestion here, so the converter's default mode applies. The driver still reports
// failure, but no error type is recorded and no box is shown.
TEST(WordDriver, DisplayModeNoneRecordsNothing)
{
    DriverTest t;
    t.office.addWord();
    t.office.failCall("Documents", "Open", 5174, "missing");
    EXPECT_FALSE(t.word(t.inst.folder() + "gone.doc"));
    EXPECT_EQ(t.converter().ErrType(), Err::NoError);
    EXPECT_TRUE(t.inst.messages.boxes.empty());
}

// Creating Word fails at CreateObject on the unnamed root object. Number 429 gets its own
// reinstall message and any other number the generic "Error n°" text. Either way the recorded
// error is Unknown with number 91, not the creation failure's number.
TEST(WordDriver, NoWordShowsItsBoxInEveryModeAndFailsWithObjectNotSet)
{
    struct Case {
        long number;
        const char* box;
    };
    for (Case k : {Case {429, "Can't launch MSWord : you should reinstall MSWord"},
             Case {1234, "Error n°1234 : cannot create"}}) {
        SCOPED_TRACE(k.number);
        DriverTest t;
        t.office.failCall("", "CreateObject", k.number, "cannot create");
        t.converter().setErrGestion(Mode::AppMsgBox);
        EXPECT_FALSE(t.word(t.inst.document("a.doc")));
        ASSERT_EQ(t.inst.messages.boxes.size(), 1u);
        EXPECT_EQ(t.inst.messages.boxes[0].text, k.box);
        EXPECT_EQ(t.inst.messages.boxes[0].caption, "Error");
        EXPECT_EQ(t.inst.messages.boxes[0].icon, MsgIcon::Critical);
        EXPECT_EQ(t.converter().ErrType(), Err::Unknown);
        EXPECT_EQ(t.converter().ErrNumber(), 91);
    }
}

TEST(ExcelDriver, PrintsEachFilledSheetIntoOnePdf)
{
    DriverTest t;
    t.office.addExcel({blank(), filled(), filled()});
    const std::string xls = t.inst.document("plan.xls");
    // Email and autolaunch are turned on so the test can show they are held back from every job
    // but the workbook's last.
    t.converter().setEMail(true);
    t.converter().setAutolaunch(true);
    EXPECT_TRUE(t.excel(xls));

    std::vector<std::string> prints;
    for (const std::string& call : t.calls())
        if (call.find("PrintOut") != std::string::npos)
            prints.push_back(call);
    EXPECT_EQ(prints,
        (std::vector<std::string> {
            "Sheet2.PrintOut(ActivePrinter:=\"PRINZO\", printtofile:=False, collate:=False)",
            "Sheet3.PrintOut(ActivePrinter:=\"PRINZO\", printtofile:=False, collate:=False)"}));
    // Opened twice (emptiness test, printing) and closed twice without saving.
    int opens = 0, closes = 0;
    for (const std::string& call : t.calls()) {
        // A bool added to an int counts as 0 or 1, so these tally exact matches of the open and
        // close call texts.
        opens += call
            == "Workbooks.Open(fileName:=\"" + xls
                + "\", ReadOnly:=True, UpdateLinks:=False, addtomru:=False)";
        closes += call == "Workbook.Close(savechanges:=False)";
    }
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(closes, 2);
    // The second sheet is appended to the first one's PDF, and only the last job of the
    // workbook may open or mail it.
    ASSERT_EQ(t.printSettings.size(), 2u);
    // The first job's settings file has Email and Autolaunch off, even though the converter's own
    // settings have them on.
    EXPECT_NE(t.printSettings[0].find("Email = 0"), std::string::npos);
    EXPECT_NE(t.printSettings[0].find("Autolaunch = 0"), std::string::npos);
    // The second job is told to combine, which appends it to the first job's PDF.
    EXPECT_NE(t.printSettings[1].find("Combine Documents = 1"), std::string::npos);
    EXPECT_NE(t.printSettings[1].find("Email = 1"), std::string::npos);
    EXPECT_NE(t.printSettings[1].find("Autolaunch = 1"), std::string::npos);
    // CombineDocuments is put back to false once the workbook is done, while the EMail setting the
    // caller chose stays on.
    EXPECT_FALSE(t.converter().settings().CombineDocuments) << "put back after the workbook";
    EXPECT_TRUE(t.converter().EMail());
}

TEST(ExcelDriver, TestsTheWorkbookThenOpensItAgainAndPrintsSheetBySheet)
{
    DriverTest t;
    t.office.addExcel({blank(), filled()});
    const std::string xls = t.inst.document("plan.xls");
    EXPECT_TRUE(t.excel(xls));
    const std::string open
        = "Workbooks.Open(fileName:=\"" + xls + "\", ReadOnly:=True, UpdateLinks:=False, addtomru:=False)";
    // The blank sheet runs the whole probe: used count 1, then the first cell, then the chart
    // count. The filled sheet stops after UsedRange.Count because its 12 cells already rule out
    // emptiness.
    const std::vector<std::string> blankSheetTest = {"Sheet1.UsedRange", "Sheet1.UsedRange.Count",
        "Sheet1.UsedRange.cells(1s, 1s)", "Sheet1.chartobjects", "Sheet1.ChartObjects.Count"};
    const std::vector<std::string> filledSheetTest = {"Sheet2.UsedRange", "Sheet2.UsedRange.Count"};
    std::vector<std::string> expected = {"CreateObject(\"Excel.Application\")",
        // The emptiness test: its own opening, every sheet, closed without saving.
        "Excel.Application.Workbooks", open, "Excel.Application.ActiveWorkbook", "Workbook.Sheets",
        "Sheets.Count", "Sheets.Item(1)"};
    expected.insert(expected.end(), blankSheetTest.begin(), blankSheetTest.end());
    expected.push_back("Sheets.Item(2)");
    expected.insert(expected.end(), filledSheetTest.begin(), filledSheetTest.end());
    for (const char* call : {"Excel.Application.ActiveWorkbook", "Workbook.Close(savechanges:=False)",
             // Printing: opened again, each sheet of the active workbook tested, the filled one printed.
             "Excel.Application.Workbooks"})
        expected.push_back(call);
    expected.push_back(open);
    // In the printing pass, the active workbook and its sheets are fetched again before each
    // sheet, unlike the emptiness pass, which fetched the sheets once.
    for (const char* call : {"Excel.Application.ActiveWorkbook", "Workbook.Sheets", "Sheets.Count",
             "Excel.Application.ActiveWorkbook", "Workbook.Sheets", "Sheets.Item(1)"})
        expected.push_back(call);
    expected.insert(expected.end(), blankSheetTest.begin(), blankSheetTest.end());
    for (const char* call : {"Excel.Application.ActiveWorkbook", "Workbook.Sheets", "Sheets.Item(2)"})
        expected.push_back(call);
    expected.insert(expected.end(), filledSheetTest.begin(), filledSheetTest.end());
    for (const char* call : {"Sheet2.PrintOut(ActivePrinter:=\"PRINZO\", printtofile:=False, collate:=False)",
             "Excel.Application.ActiveWorkbook", "Workbook.Close(savechanges:=False)"})
        expected.push_back(call);
    EXPECT_EQ(t.calls(), expected);
    // After the workbook, EndProcessFile in app data names the converter's output file.
    EXPECT_EQ(t.inst.appData("EndProcessFile"), t.converter().settings().OutputFile);
}

TEST(ExcelDriver, SheetEmptiness)
{
    struct Case {
        const char* name;
        FakeSheet sheet;
        bool empty;
    };
    // Only a single used cell holding "" with a chart count of 0 is empty. A chart, a non-empty
    // cell, more than one used cell, or a sheet with no chart objects member all count as
    // non-empty.
    const Case cases[] = {
        {"one blank cell", blank(), true},
        {"one filled cell", FakeSheet {.usedCount = 1, .firstCell = Variant("x"), .charts = 0}, false},
        {"blank cell with a chart", FakeSheet {.usedCount = 1, .firstCell = Variant(""), .charts = 1}, false},
        {"no chart objects member",
            FakeSheet {.usedCount = 1, .firstCell = Variant(""), .charts = std::nullopt}, false},
        {"a range", FakeSheet {.usedCount = 4, .firstCell = Variant(""), .charts = 0}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeAutomation office;
        auto excel = office.addExcel({k.sheet});
        // Walks Workbooks.Open("/x.xls").Sheets.Item(1). The intermediate results are dereferenced
        // without checks; only the final one is asserted.
        auto sheets = vh::automation::getObject(
            *vh::automation::getObject(
                *vh::automation::call(
                    vh::automation::getObject(excel, "Workbooks").value(), "Open", {Variant("/x.xls")})
                     ->toObject(),
                "Sheets"),
            "Item", {Variant::int32(1)});
        ASSERT_TRUE(sheets.ok());
        EXPECT_EQ(IsSheetEmpty(*sheets), k.empty);
    }
}

TEST(ExcelDriver, BlankWorkbookIsNotPrintedAndUnopenableOneKeepsItsError)
{
    {
        DriverTest t;
        // Both sheets are blank, so the emptiness test rejects the workbook before any print.
        t.office.addExcel({blank(), blank()});
        const std::string xls = t.inst.document("empty.xls");
        t.converter().setErrGestion(Mode::DllMsgBox);
        EXPECT_FALSE(t.excel(xls));
        EXPECT_EQ(t.converter().ErrType(), Err::ExcelFileEmpty);
        EXPECT_EQ(t.converter().ErrNumber(), kErrExcelEmpty);
        // The message has two spaces after the colon, followed by the path.
        EXPECT_EQ(t.converter().ErrLibelle(), "Excel file empty :  " + xls);
        EXPECT_TRUE(t.printSettings.empty());
        // Recorded in DllMsgBox mode but never shown as a box, and nothing printed.
        EXPECT_TRUE(t.inst.messages.boxes.empty()) << "never shown as a box";
    }
    {
        DriverTest t;
        t.office.addExcel({filled()});
        // Each failure is armed for one call, and two are queued so both the emptiness-test
        // opening and the printing opening fail.
        t.office.failCall("Workbooks", "Open", 5174, "missing", 1);
        t.office.failCall("Workbooks", "Open", 5174, "missing", 1);
        t.converter().setErrGestion(Mode::AppMsgBox);
        const std::string xls = t.inst.folder() + "gone.xls";
        EXPECT_FALSE(t.excel(xls));
        EXPECT_EQ(t.converter().ErrType(), Err::FileNotFound);
        EXPECT_EQ(t.converter().ErrLibelle(), "Can't open " + xls + " : convertion stopped");
    }
}

TEST(ExcelDriver, NoExcelShowsItsBoxAndFails)
{
    DriverTest t;
    // Two single failures, so a second attempt at creating Excel fails as well.
    t.office.failCall("", "CreateObject", 429, "cannot create", 1);
    t.office.failCall("", "CreateObject", 429, "cannot create", 1);
    t.converter().setErrGestion(Mode::AppMsgBox);
    EXPECT_FALSE(t.excel(t.inst.document("a.xls")));
    // Only the first box's text is checked; the number of boxes is not pinned here.
    ASSERT_FALSE(t.inst.messages.boxes.empty());
    EXPECT_EQ(t.inst.messages.boxes[0].text, "Can't launch MSExcel : you should reinstall MSExcel");
    EXPECT_EQ(t.converter().ErrType(), Err::Unknown);
    EXPECT_EQ(t.converter().ErrNumber(), 91);
}

TEST(PowerpointDriver, PrintsWithItsOwnPrinterOptions)
{
    DriverTest t;
    t.office.addPowerPoint();
    const std::string ppt = t.inst.document("talk.ppt");
    EXPECT_TRUE(t.powerpoint(ppt));
    const std::vector<std::string> expected = {
        "CreateObject(\"Powerpoint.Application\")",
        "Powerpoint.Application.Presentations",
        "Presentations.Open(fileName:=\"" + ppt + "\", ReadOnly:=True, WithWindow:=0s)",
        "Presentation.PrintOptions",
        "PrintOptions.ActivePrinter",
        "Presentation.PrintOptions",
        "PrintOptions.ActivePrinter = \"PRINZO\"",
        "Presentation.PrintOptions",
        "PrintOptions.PrintInBackground = False",
        "Presentation.PrintOut()",
        "Presentation.PrintOptions",
        "PrintOptions.ActivePrinter = \"Default Printer\"",
        "Presentation.Close()",
    };
    EXPECT_EQ(t.calls(), expected);
    EXPECT_EQ(t.printSettings.size(), 1u);
}

TEST(PowerpointDriver, NoPowerpointIsRecordedInEveryMode)
{
    DriverTest t;
    t.office.failCall("", "CreateObject", 429, "cannot create");
    EXPECT_FALSE(t.powerpoint(t.inst.document("a.ppt")));
    EXPECT_EQ(t.converter().ErrType(), Err::CantCreatePowerpoint);
    EXPECT_EQ(t.converter().ErrNumber(), kErrCantCreatePowerpoint);
    ASSERT_EQ(t.inst.messages.boxes.size(), 1u);
    EXPECT_EQ(t.inst.messages.boxes[0].text, "Can't launch MSPowerpoint : you should reinstall MSPowerpoint");
}

TEST(ExcelAndPowerpointDrivers, EachFailureBecomesItsErrorInTheDisplayModesThatRecordIt)
{
    struct Case {
        const char* name;
        bool excel;
        const char* object;
        const char* member;
        long number;
        Mode mode;
        Err type;
        std::string text; // "{src}" stands for the document's path
    };
    // Excel and PowerPoint map the engine-gone number to Unknown with the generic text. Mode None
    // leaves the type at NoError and the text empty.
    const Case cases[] = {
        {"workbook missing", true, "Workbooks", "Open", 5174, Mode::DllMsgBox, Err::FileNotFound,
            "Can't open {src} : convertion stopped"},
        {"sheet print fails", true, "Sheet1", "PrintOut", 1234, Mode::DllMsgBox, Err::Unknown,
            "Error n°1234 : it broke"},
        {"Excel gone while printing", true, "Sheet1", "PrintOut", kServerGone, Mode::AppMsgBox, Err::Unknown,
            "Error n°-2147023170 : it broke"},
        {"sheet print fails, mode None", true, "Sheet1", "PrintOut", 1234, Mode::None, Err::NoError, ""},
        {"presentation missing", false, "Presentations", "Open", 5174, Mode::DllMsgBox, Err::FileNotFound,
            "Can't open {src} : convertion stopped"},
        {"workbook password-protected", true, "Workbooks", "Open", 5408, Mode::AppMsgBox, Err::FileNotFound,
            "The file {src} is password-protected : can't convert"},
        {"PowerPoint gone while printing", false, "Presentation", "PrintOut", kServerGone, Mode::AppMsgBox,
            Err::Unknown, "Error n°-2147023170 : it broke"},
        {"presentation in use, mode None", false, "Presentations", "Open", 4605, Mode::None, Err::NoError,
            ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DriverTest t;
        if (k.excel)
            t.office.addExcel({filled(), filled()});
        else
            t.office.addPowerPoint();
        // Both openings of a workbook fail alike.
        t.office.failCall(k.object, k.member, k.number, "it broke", 1);
        t.office.failCall(k.object, k.member, k.number, "it broke", 1);
        t.converter().setErrGestion(k.mode);
        const std::string doc = t.inst.document(k.excel ? "a b.xls" : "a b.ppt");
        EXPECT_FALSE(k.excel ? t.excel(doc) : t.powerpoint(doc));

        std::string text = k.text;
        if (auto at = text.find("{src}"); at != std::string::npos)
            text.replace(at, 5, doc);
        EXPECT_EQ(t.converter().ErrType(), k.type);
        EXPECT_EQ(t.converter().ErrLibelle(), text);
        // ErrNumber is compared only when an error was recorded, since mode None records none.
        if (k.type != Err::NoError) {
            EXPECT_EQ(
                t.converter().ErrNumber(), static_cast<std::int32_t>(static_cast<std::uint32_t>(k.number)));
        }
        // Only DllMsgBox shows a box; AppMsgBox records the error with no box in these cases.
        const std::size_t boxes = k.mode == Mode::DllMsgBox ? 1 : 0;
        ASSERT_EQ(t.inst.messages.boxes.size(), boxes);
        if (boxes) {
            EXPECT_EQ(t.inst.messages.boxes[0].text, text);
            EXPECT_EQ(t.inst.messages.boxes[0].caption, "Error");
            EXPECT_EQ(t.inst.messages.boxes[0].icon, MsgIcon::Critical);
        }
        // A failed Sheet1 print also stops the workbook, so Sheet2 is never printed and the print
        // hook never runs.
        EXPECT_TRUE(t.printSettings.empty()) << "nothing printed, so nothing waited for";
        // A document that opened is closed whatever failed.
        if (std::string(k.member) != "Open") {
            // Failures after opening end with the document's close as the last recorded call.
            EXPECT_EQ(
                t.calls().back(), k.excel ? "Workbook.Close(savechanges:=False)" : "Presentation.Close()");
        }
    }
}

TEST(ExcelDriver, ASheetWhosePdfNeverComesEndsTheWorkbook)
{
    DriverTest t;
    // The timeout lives in the holder's services, so a new converter is built over them and new
    // drivers over that converter; drivers made earlier point at the converter they were given.
    t.converterHolder.services.endConvertTimeout = std::chrono::milliseconds(50);
    t.converterHolder.converter = std::make_unique<cPrinzoConverter>(t.converterHolder.services);
    t.drivers = std::make_unique<OfficeDrivers>(t.converter(), t.office);
    // Replacing the hook means EndConvert is never raised, so each wait ends only by the 50 ms
    // timeout.
    t.office.onPrint([](const vh::automation::fake::RecordedCall&) {}); // the printer never reports
    t.office.addExcel({filled(), filled()});
    // The driver still reports success. Only one sheet is printed because the missing PDF ends the
    // workbook, which is then closed.
    EXPECT_TRUE(t.excel(t.inst.document("plan.xls")));
    int prints = 0;
    for (const std::string& call : t.calls())
        prints += call.find("PrintOut") != std::string::npos;
    EXPECT_EQ(prints, 1);
    EXPECT_EQ(t.calls().back(), "Workbook.Close(savechanges:=False)");
}

TEST(PowerpointDriver, FailuresAreUnknownExceptAMissingFile)
{
    DriverTest t;
    t.office.addPowerPoint();
    // Armed without a trailing count argument, on the presentation's own PrintOut.
    t.office.failCall("Presentation", "PrintOut", kServerGone, "engine gone");
    t.converter().setErrGestion(Mode::AppMsgBox);
    EXPECT_FALSE(t.powerpoint(t.inst.document("a.ppt")));
    EXPECT_EQ(t.converter().ErrType(), Err::Unknown);
    EXPECT_EQ(t.converter().ErrLibelle(), "Error n°-2147023170 : engine gone");
    // The print request itself failed, so the driver does not wait for a PDF and the hook never
    // ran.
    EXPECT_TRUE(t.printSettings.empty()) << "no wait after a failed print request";
    EXPECT_EQ(t.calls().back(), "Presentation.Close()");
}

TEST(DeadEngine, TheDocumentItKilledFailsAndTheNextGetsAFreshApplication)
{
    struct Case {
        const char* name;
        const char* document;
        const char* dyingCall; // the engine dies while answering it
        Err type;
        std::string text;
    };
    const Case cases[] = {
        {"Word, while printing", "a.doc", "PrintOut", Err::AppClosed,
            "Word abnormally shut down : convertion stopped"},
        {"Word, while opening", "a.doc", "Open", Err::AppClosed,
            "Word abnormally shut down : convertion stopped"},
        {"Excel, while printing a sheet", "a.xls", "PrintOut", Err::Unknown,
            "Error n°-2147023170 : The office engine has gone away."},
        {"Excel, while loading for the emptiness test", "a.xls", "Open", Err::Unknown,
            "Error n°-2147023170 : The office engine has gone away."},
        {"PowerPoint, while printing", "a.ppt", "PrintOut", Err::Unknown,
            "Error n°-2147023170 : The office engine has gone away."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DriverTest t;
        t.office.addWord();
        t.office.addExcel({filled()});
        t.office.addPowerPoint();
        // The fake's applications are created before the wrapper is installed. The drivers are
        // rebuilt over Engines so every application and object passes through the generation
        // check, while the fake still records the calls that reach it.
        Engines engines(t.office);
        t.drivers = std::make_unique<OfficeDrivers>(t.converter(), engines);
        t.converter().setErrGestion(Mode::AppMsgBox);
        const std::string doc = t.inst.document(k.document);
        auto print = [&] {
            // The last three characters of the path pick the driver.
            const std::string ext = doc.substr(doc.size() - 3);
            if (ext == "doc")
                return t.word(doc);
            if (ext == "xls")
                return t.excel(doc);
            return t.powerpoint(doc);
        };

        // The engine dies on the first call of that member, whichever object it is on. For Excel,
        // Open is hit first by the emptiness-test opening.
        engines.killDuring(k.dyingCall);
        EXPECT_FALSE(print());
        EXPECT_EQ(t.converter().ErrType(), k.type);
        EXPECT_EQ(t.converter().ErrLibelle(), k.text);
        // Word maps a dead engine to AppClosed with its own message; Excel and PowerPoint record
        // Unknown with the wrapper's text.
        EXPECT_EQ(engines.created, 1);

        // The next document of the batch: a new application, no error of its own.
        t.converter().clearError();
        const int goneBefore = engines.goneAnswers;
        EXPECT_TRUE(print()) << t.converter().ErrLibelle();
        EXPECT_EQ(t.converter().ErrType(), Err::NoError);
        EXPECT_EQ(engines.created, 2);
        // goneAnswers is unchanged, so the driver made no call at all on the stale application
        // before replacing it.
        EXPECT_EQ(engines.goneAnswers, goneBefore) << "nothing asked of the dead application";
        EXPECT_TRUE(t.inst.messages.boxes.empty());
    }
}

TEST(DeadEngine, ApplicationsKeptFromEarlierDocumentsAreReplacedWhenTheirEngineDiedSince)
{
    // One engine serves every application of the batch: a Word document that takes it down
    // takes the workbook's Excel with it. Neither later document pays for it.
    DriverTest t;
    t.office.addWord();
    t.office.addExcel({filled()});
    Engines engines(t.office);
    t.drivers = std::make_unique<OfficeDrivers>(t.converter(), engines);
    t.converter().setErrGestion(Mode::AppMsgBox);
    const std::string xls = t.inst.document("a.xls"), doc = t.inst.document("a.doc");

    // Excel is created first (created 1) and kept. Word is created next (2) and dies in PrintOut,
    // which bumps the generation and makes the kept Excel stale too.
    EXPECT_TRUE(t.excel(xls));
    engines.killDuring("PrintOut");
    EXPECT_FALSE(t.word(doc));
    EXPECT_EQ(t.converter().ErrType(), Err::AppClosed);
    t.converter().clearError();
    // Word (3) and then Excel (4) are recreated, and neither document fails.
    EXPECT_TRUE(t.word(doc));
    EXPECT_TRUE(t.excel(xls));
    EXPECT_EQ(t.converter().ErrType(), Err::NoError) << t.converter().ErrLibelle();
    EXPECT_EQ(engines.created, 4) << "Excel, Word, then a fresh Word and a fresh Excel";

    // An engine ended between documents (killed, or gone for any reason): the same.
    engines.kill();
    EXPECT_TRUE(t.excel(xls));
    EXPECT_EQ(engines.created, 5);
    t.drivers->QuitApplications();
    // Excel's Quit is recorded without an argument, unlike Word's Quit(0s). Calls on stale objects
    // never reach the fake's record.
    EXPECT_EQ(t.calls().back(), "Excel.Application.Quit()");
}

TEST(DeadEngine, AJobSentBeforeWordDiedIsAwaitedSoThatItsFlagCannotEndTheNextDocumentsWait)
{
    DriverTest t;
    t.office.addWord();
    Engines engines(t.office);
    t.drivers = std::make_unique<OfficeDrivers>(t.converter(), engines);
    t.converter().setErrGestion(Mode::AppMsgBox);
    // The printer reports the PDF a moment after the request, as the real one does.
    bool reported = false;
    // Both the flag and reported are set only when the 30 ms timer fires, not when PrintOut is
    // called.
    t.office.onPrint([&](const vh::automation::fake::RecordedCall&) {
        QTimer::singleShot(30, [&] {
            t.converter().registry().SetAppData("EndConvert", "TRUE");
            reported = true;
        });
    });
    // PrintOut succeeds and triggers the hook, and the engine is dead for every call after it.
    engines.killAfter("PrintOut");
    EXPECT_FALSE(t.word(t.inst.document("a.doc")));
    EXPECT_EQ(t.converter().ErrType(), Err::AppClosed);
    // reported being true shows the driver did not return before the delayed flag was raised, so
    // that flag cannot end the next document's wait.
    EXPECT_TRUE(reported) << "the driver returned before the printer finished the job it was sent";
}
