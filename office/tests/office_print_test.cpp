/*
 * Drives printFiles against a FakeAutomation that records every automation call as text, then
 * checks the calls in order, the returned failure count and the lines written to the error stream.
 * A second test checks that failures are reported one by one and that printing goes on after them.
 * A third covers parsePrintArguments: its options, the "--" separator, help and rejected command
 * lines.
 */
#include "office/office_print.h"
#include "platform/automation/fake_automation.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace vh::office;
using vh::automation::fake::FakeAutomation;
namespace errors = vh::automation::errors;

// The file kind is chosen by extension in any letter case, so ".DOC" goes to Word and ".pps" to
// PowerPoint. Each application is created on its first file and quits only after the last one. The
// printer is set in a different place for each application: on Word's ActivePrinter, as Excel's
// PrintOut argument, and through PowerPoint's PrintOptions.
TEST(OfficePrint, PrintsEachFileWithItsApplicationOnTheChosenPrinter)
{
    FakeAutomation fake;
    fake.addWord();
    fake.addExcel({{}});
    fake.addPowerPoint();
    std::ostringstream err;
    // printFiles returns how many files failed; on success err stays empty, and it is streamed
    // into the failure message to show why otherwise.
    int failures
        = printFiles(fake, {.printer = "PRINZO", .files = {"/d/a b.DOC", "/d/t.xls", "/d/s.pps"}}, err);
    EXPECT_EQ(failures, 0) << err.str();
    const std::vector<std::string> expected = {
        "CreateObject(\"Word.Application\")",
        "Word.Application.Documents",
        "Documents.Open(FileName:=\"/d/a b.DOC\", ReadOnly:=True)",
        "Word.Application.ActivePrinter = \"PRINZO\"",
        "Document.PrintOut()",
        "Document.Close(SaveChanges:=False)",
        "CreateObject(\"Excel.Application\")",
        "Excel.Application.Workbooks",
        "Workbooks.Open(FileName:=\"/d/t.xls\", ReadOnly:=True)",
        "Workbook.PrintOut(ActivePrinter:=\"PRINZO\")",
        "Workbook.Close(SaveChanges:=False)",
        "CreateObject(\"Powerpoint.Application\")",
        "Powerpoint.Application.Presentations",
        "Presentations.Open(FileName:=\"/d/s.pps\", ReadOnly:=True)",
        "Presentation.PrintOptions",
        "PrintOptions.ActivePrinter = \"PRINZO\"",
        "Presentation.PrintOut()",
        "Presentation.Close(SaveChanges:=False)",
        "Word.Application.Quit()",
        "Excel.Application.Quit()",
        "Powerpoint.Application.Quit()",
    };
    EXPECT_EQ(fake.callTexts(), expected);
}

// Of the four files, three fail: /gone.doc on Open, /x.doc on PrintOut, and /notes.zip because no
// application takes it. /y.doc prints, so each failCall below fails one call only.
TEST(OfficePrint, ReportsEachFailureAndGoesOn)
{
    FakeAutomation fake;
    fake.addWord();
    fake.failCall("Documents", "Open", errors::FileNotFound, "The file /gone.doc could not be found.");
    fake.failCall("Document", "PrintOut", errors::ServerGone, "The application has been closed.");
    std::ostringstream err;
    int failures = printFiles(fake, {.files = {"/gone.doc", "/x.doc", "/notes.zip", "/y.doc"}}, err);
    EXPECT_EQ(failures, 3);
    // Each failure is one line of the form "office-print: path: error number: description".
    EXPECT_EQ(err.str(),
        "office-print: /gone.doc: error 5174: The file /gone.doc could not be found.\n"
        "office-print: /x.doc: error 2147944126: The application has been closed.\n"
        "office-print: /notes.zip: error 4605: no application prints this kind of file (Word, Excel or "
        "PowerPoint documents)\n");
    // After the application went away it was created again for the last file.
    int creations = 0;
    // Word is created for the first file and again after the application went away during /x.doc;
    // /notes.zip creates nothing, so the count is two.
    for (const auto& c : fake.calls())
        creations += c.call.member == "CreateObject";
    EXPECT_EQ(creations, 2);
}

TEST(OfficePrint, ParsesItsCommandLine)
{
    // "-P" takes the next argument as the printer, and "--" ends the options, so "-odd.doc" counts
    // as a file.
    auto parsed = parsePrintArguments({"-P", "Office Printer", "a.doc", "--", "-odd.doc"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->printer, "Office Printer");
    EXPECT_EQ(parsed->files, (std::vector<std::string> {"a.doc", "-odd.doc"}));
    // The printer may also follow "-P" directly in the same argument.
    EXPECT_EQ(parsePrintArguments({"-PX", "b.xls"})->printer, "X");
    // Parsing fails when no files are given, when "-P" has no value, or when an option is unknown.
    EXPECT_FALSE(parsePrintArguments({}));
    EXPECT_FALSE(parsePrintArguments({"-P"}));
    EXPECT_FALSE(parsePrintArguments({"-x", "a.doc"}));
    // Help is asked for without files, and wins over them.
    EXPECT_TRUE(parsePrintArguments({"--help"})->help);
    EXPECT_TRUE(parsePrintArguments({"a.doc", "-h"})->help);
    EXPECT_FALSE(parsePrintArguments({"a.doc"})->help);
}
