// The output, naming and PDF-level settings: the key each click writes and the message it shows.
#include "utility/sheet/settings/output_settings.h"

#include "utility/shell/testing/install_fixture.h"

#include <gtest/gtest.h>

namespace vh::inkrest {
namespace {

using testing::InstallFixture;

// The comment line and the second section check that each write replaces its own line in place and
// leaves everything else byte for byte.
constexpr std::string_view kIni = "; printer settings\r\n[Parameters]\r\nAutolaunch=0\r\nEmail=0\r\n"
                                  "Combine Documents=0\r\nOutput File=\r\n[Other]\r\nx=1\r\n";

TEST_F(InstallFixture, EachFlagWritesItsKeyInPlaceAndSaysWhatChanged)
{
    struct Case {
        std::string_view name;
        Outcome (*set)(const PageContext&, bool);
        bool on;
        std::string_view line;
        std::string_view message;
    };
    const Case cases[] = {
        {"display on", SetAutolaunch, true, "Autolaunch=1",
            "prinzo will automatically display PDF documents after they are created. Note: Requires a PDF "
            "viewer."},
        {"display off", SetAutolaunch, false, "Autolaunch=0",
            "prinzo will not automatically display PDF documents after they are created."},
        {"mail on", SetEmail, true, "Email=1",
            "prinzo will automatically attach PDF documents to an email message after they are created."},
        {"mail off", SetEmail, false, "Email=0",
            "prinzo will not automatically attach PDF documents to an email message after they are created."},
        {"combine on", SetCombine, true, "Combine Documents=1",
            "prinzo will append documents to the last document printed. Note: you can even print PDF "
            "documents "
            "with prinzo"},
        {"combine off", SetCombine, false, "Combine Documents=0",
            "prinzo will not combine documents. This is the default setting."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh file and an empty message list, so the cases do not see
        // each other's writes.
        write("prinzo/res/prinzo.ini", kIni);
        ui.clear();
        EXPECT_EQ(c.set(context, c.on), Outcome::Success);
        std::string expected(kIni);
        // The key is taken up to and including "=", for example "Autolaunch=". Then key plus one
        // character (the old "0") is replaced by the expected line, which relies on every old
        // value being one character.
        std::string key(c.line.substr(0, c.line.find('=') + 1));
        expected.replace(expected.find(key), key.size() + 1, c.line);
        EXPECT_EQ(read("prinzo/res/prinzo.ini"), expected);
        EXPECT_EQ(ui.messages(), std::vector<std::string> {std::string(c.message)});
    }
}

// Values convert as the C library does: "2" gives 2, " 1" gives 1, "yes" gives 0 and "-1x" gives
// -1. LF-only lines are read too, and an absent key gives the fallback.
TEST_F(InstallFixture, FlagsReadAsTheCLibraryConvertsNumbers)
{
    struct Case {
        std::string_view value;
        int expected;
    };
    for (auto c : {Case {"2", 2}, Case {" 1", 1}, Case {"yes", 0}, Case {"-1x", -1}}) {
        SCOPED_TRACE(c.value);
        write("prinzo/res/prinzo.ini", "[Parameters]\nAutolaunch=" + std::string(c.value) + "\n");
        EXPECT_EQ(profileNumber(context, "Autolaunch"), c.expected);
    }
    write("prinzo/res/prinzo.ini", "[Parameters]\n");
    EXPECT_EQ(profileNumber(context, "Level 1.3", 1), 1);
}

TEST_F(InstallFixture, OutputFileNamesTheMode)
{
    struct Case {
        std::string_view value;
        OutputNaming naming;
        std::string_view fixed;
    };
    // Only the exact upper-case marker selects automatic naming; the lower-case spelling is stored
    // and reported as a fixed path.
    for (auto c : {Case {"", OutputNaming::SaveAs, ""}, Case {"SAMEASDOCUMENT", OutputNaming::Automatic, ""},
             Case {"sameasdocument", OutputNaming::FixedFile, "sameasdocument"},
             Case {"/srv/out/all.pdf", OutputNaming::FixedFile, "/srv/out/all.pdf"}}) {
        SCOPED_TRACE(c.value);
        write("prinzo/res/prinzo.ini", "[Parameters]\nOutput File=" + std::string(c.value) + "\n");
        auto setting = readOutputFile(context);
        EXPECT_EQ(setting.naming, c.naming);
        EXPECT_EQ(setting.fixedFile, c.fixed);
    }
}

// Each naming button overwrites the same key in turn, and the messages come back in click order.
TEST_F(InstallFixture, NamingButtonsWriteOutputFile)
{
    write("prinzo/res/prinzo.ini", kIni);
    UseAutomaticName(context);
    EXPECT_NE(read("prinzo/res/prinzo.ini").find("Output File=SAMEASDOCUMENT\r\n"), std::string::npos);
    UseFixedFile(context, "/srv/out/all.pdf");
    EXPECT_NE(read("prinzo/res/prinzo.ini").find("Output File=/srv/out/all.pdf\r\n"), std::string::npos);
    UseSaveAsDialog(context);
    // Returning to Save As writes an empty value, which restores the original file exactly because
    // it held "Output File=" already.
    EXPECT_EQ(read("prinzo/res/prinzo.ini"), kIni);
    EXPECT_EQ(ui.messages(),
        (std::vector<std::string> {"prinzo will save PDF documents to the " + path("")
                + "prinzo/output folder with an automatically generated name.",
            "prinzo will save all PDF documents to /srv/out/all.pdf.",
            "prinzo will display the \"Save As\" dialog each time you print a document."}));
}

TEST_F(InstallFixture, FileNameValidation)
{
    struct Case {
        std::string name;
        bool valid;
    };
    // path() gives absolute paths under the test tree, whose name holds spaces, quotes and shell
    // characters, so the checks must not depend on quoting.
    const Case cases[] = {
        {"myfile.pdf", false}, // no folder
        {"/myfile.pdf", false}, // "/" at the very start
        {path("nosuchfolder/a.pdf"), false},
        {path("prinzo/output/a.PDF"), true},
        {path("prinzo/output/new.pdf"), true}, // the file need not exist
        {path("prinzo/output/a.pdf.txt"), false},
        {path("prinzo/output/.pdf"), true},
        {path("prinzo/output/a\n.pdf"), false}, // could not be stored as one value
        {"/x/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidPdfFileName(c.name), c.valid);
    }
}

TEST_F(InstallFixture, PdfLevelWritesBothKeys)
{
    // Conversion Parameters is absent at first, so the first write appends it after Level 1.3 in
    // the same section.
    write("prinzo/res/prinzo.ini", "[Parameters]\r\nLevel 1.3=1\r\n");
    SetPdfLevel13(context, false);
    EXPECT_EQ(read("prinzo/res/prinzo.ini"),
        "[Parameters]\r\nLevel 1.3=0\r\nConversion Parameters=" + std::string(kConversionLevel12) + "\r\n");
    SetPdfLevel13(context, true);
    EXPECT_EQ(read("prinzo/res/prinzo.ini"),
        "[Parameters]\r\nLevel 1.3=1\r\nConversion Parameters=" + std::string(kConversionLevel13) + "\r\n");
    EXPECT_EQ(ui.messages(),
        (std::vector<std::string> {"prinzo will generate PDF Level 1.2 Documents.",
            "prinzo will generate PDF Level 1.3 Documents. This is the default setting."}));
}

} // namespace
} // namespace vh::inkrest
