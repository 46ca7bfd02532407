// Reading the printer's settings file and choosing where a job's PDF goes.
#include "prinzo/settings.h"

#include "common/private_profile.h"

#include <gtest/gtest.h>

using namespace vh::prinzo;

namespace {

TEST(SpoolerSettings, ReadsKeysAsTheProfileFunctionsDo)
{
    // Keys in [Other] and [Later] must be ignored; [parameters] is in another case, the first
    // autolaunch has blanks around name and value, and a second Autolaunch=0 follows it.
    const std::string ini = "[Other]\r\nAutolaunch=1\r\n"
                            "[parameters]\r\n"
                            "  autolaunch = 1 \r\n"
                            "Autolaunch=0\r\n"
                            "Email=yes\r\n"
                            "Combine Documents=1\r\n"
                            "Output File=SAMEASDOCUMENT\r\n"
                            "ProcessPDF=\"/opt/my tools/belltap\" -EndConvert\r\n"
                            "Conversion Parameters=\r\n"
                            "Fixed Dir = /srv/pdf \r\n"
                            "[Later]\r\nEmail=1\r\n";
    // The first match wins, giving "1" not "0", with section and key names matched in any case and
    // the blanks around them dropped.
    EXPECT_EQ(
        vh::profileLookup(ini, "Parameters", "AUTOLAUNCH"), "1"); // first match, any case, blanks dropped
    EXPECT_EQ(vh::profileLookup(ini, "Parameters", "Missing"), std::nullopt);
    // A present empty value reads as "", apart from a missing key's nullopt.
    EXPECT_EQ(vh::profileLookup(ini, "Parameters", "Conversion Parameters"), "");

    SpoolerSettings s = parseSettings(ini);
    EXPECT_TRUE(s.autolaunch);
    // "yes" is not "1", so email stays off.
    EXPECT_FALSE(s.email); // only "1" switches a flag on
    EXPECT_TRUE(s.combine);
    EXPECT_FALSE(s.autostationery);
    EXPECT_EQ(s.outputFile, "SAMEASDOCUMENT");
    EXPECT_EQ(s.fixedDir, "/srv/pdf");
    // Quotes inside the value are kept as written and the whole rest of the line is the value.
    EXPECT_EQ(s.processPdf, "\"/opt/my tools/belltap\" -EndConvert");
    // An empty Conversion Parameters falls back to the default, as a missing one does in the empty
    // file below.
    EXPECT_EQ(s.conversionParameters, kDefaultConversionParameters);

    SpoolerSettings none = parseSettings("");
    EXPECT_FALSE(none.autolaunch || none.email || none.combine);
    EXPECT_EQ(none.conversionParameters, kDefaultConversionParameters);
}

// Checks the path chooseOutput picks from the output file, output folder and fixed dir settings
// plus the title, and whether it asks the user.
TEST(SpoolerSettings, ChoosesTheOutputPath)
{
    struct Case {
        const char* name;
        std::string outputFile, outputFolder, fixedDir, title;
        bool dialog;
        std::string expected;
        bool ask;
        // Only the cases with a ninth value set it true.
        bool automatic = false; // named after the title: never replaces a file
    };
    // The default output folder is install + "prinzo/output/".
    const std::string install = "/home/u/.local/share/prinzo/";
    const std::string out = install + "prinzo/output/";
    // An empty Output File names the PDF after the title and asks only when a dialog is available;
    // SAMEASDOCUMENT ignores both folders, so "/docs/plan.xls" becomes out + "plan.pdf"; a bare
    // name goes into the output folder (a slash added if missing, a .pdf of any case kept), else
    // into the fixed dir; a full path is used as is without asking.
    const Case cases[] = {
        {"empty asks when it can", "", "", "", "report.docx", true, out + "report.pdf", true, true},
        {"empty without dialog", "", "", "", "report.docx", false, out + "report.pdf", false, true},
        {"empty into the output folder", "", "/data/out/", "", "a.b.odt", false, "/data/out/a.b.pdf", false,
            true},
        {"same as document", "SAMEASDOCUMENT", "/data/out/", "/fixed", "/docs/plan.xls", false,
            out + "plan.pdf", false, true},
        {"bare name", "report", "/data/out/", "", "x", false, "/data/out/report.pdf", false},
        {"bare name, folder without slash", "report", "/data/out", "", "x", false, "/data/out/report.pdf",
            false},
        {"bare name keeps .pdf", "report.PDF", "/data/out/", "", "x", false, "/data/out/report.PDF", false},
        {"fixed dir when no output folder", "report", "", "/fixed", "x", false, "/fixed/report.pdf", false},
        {"relative folders are ignored", "report", "D:\\Out\\", "0", "x", false, out + "report.pdf", false},
        {"full path", "/docs/plan.pdf", "/data/out/", "", "x", true, "/docs/plan.pdf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh SpoolerSettings per case leaves every field except these three at its default.
        SpoolerSettings s;
        s.outputFile = c.outputFile;
        s.outputFolder = c.outputFolder;
        s.fixedDir = c.fixedDir;
        OutputChoice choice
            = chooseOutput(s, install, c.title, c.dialog ? SaveDialog::Available : SaveDialog::Unavailable);
        EXPECT_EQ(choice.path, c.expected);
        EXPECT_EQ(choice.askUser, c.ask);
        EXPECT_EQ(choice.automatic, c.automatic);
    }
}

TEST(SpoolerSettings, MakesFileNamesFromTitles)
{
    struct Case {
        const char* name;
        std::string title, expected;
    };
    // Only the last extension is dropped ("plan.v2.xls" gives "plan.v2"); a name that leaves
    // nothing or only dots becomes "document"; the 199 x's followed by two two-byte é keep only
    // the x's, so the cut never splits a character.
    const Case cases[] = {
        {"extension dropped", "Quarterly report.docx", "Quarterly report"},
        {"path dropped", "/home/u/docs/plan.v2.xls", "plan.v2"},
        {"hidden name kept", ".profile", ".profile"},
        {"control characters", "a\nb\tc.odt", "a_b_c"},
        {"shell text stays text", "$(rm -rf x) 'q'.odt", "$(rm -rf x) 'q'"},
        {"nothing left", "", "document"},
        {"dot dot", "../..", "document"},
        {"long title cut on a character", std::string(199, 'x') + "\xc3\xa9\xc3\xa9.txt",
            std::string(199, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileStemFromTitle(c.title), c.expected);
    }
}

} // namespace
