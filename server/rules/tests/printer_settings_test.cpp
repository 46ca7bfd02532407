// The printer settings file: locating it, reading it, the snapshot around a batch, the values
// written for each document, the naming of each PDF and the notifier's command line.
#include "server/rules/printer_settings.h"

#include "server/rules/tests/test_folder.h"

#include "common/inifile.h"
#include "common/registry.h"
#include "platform/core/process.h"
#include "platform/printer/printer_layer.h"
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <filesystem>

namespace vh::ferrox {
namespace {

using test::readAll;
using test::TestFolder;

// Folder of the input settings file and of the file expected after a write.
const std::string kTestData = std::string(VH_SOURCE_DIR) + "/server/rules/testdata/";

// A printer layer whose installed printers are just names. The default printer is the first name,
// or empty when there are none. Setting the default and submitting a job succeed and do nothing.
class FakePrinters : public printer::PrinterLayer {
public:
    std::vector<std::string> names {"Office Laser", "PRINZO"};
    std::vector<std::string> installedPrinters() override { return names; }
    std::string defaultPrinter() override { return names.empty() ? "" : names.front(); }
    Result<void> setDefaultPrinter(const std::string&) override { return {}; }
    Result<void> submit(const printer::PrintJob&) override { return {}; }
};

// An installation in a folder with a blank in its name, registered in an in-memory registry.
class PrinterSettingsTest : public ::testing::Test {
protected:
    // m_store is declared before registry, so it is built first and registry can be made over it.
    PrinterSettingsTest()
        : m_store(reg::makeMemoryStore())
        , registry(*m_store)
    {
        // The install folder has a blank in its name and ends in "/". The settings file goes where
        // LocatePrinterIni expects it for this registry value.
        install = dir.path() + "inst dir/";
        ini = dir.write("inst dir/prinzo/res/prinzo.ini", readAll(kTestData + "prinzo.ini"));
        registry.SetKey(HKEY_LOCAL_MACHINE, "Software\\Prinzo", reg::REG_SZ, "Path", install);
        // The notifier path has a blank in it as well.
        registry.SetKey(HKEY_LOCAL_MACHINE, "Software\\Varnholt\\DLLs\\Ferrox", reg::REG_SZ, "EndProcessExe",
            "/opt/varn holt/belltap");
    }

    // As a converter is created: located, found installed, settings read.
    PrinterSettings created()
    {
        // installed is set before LoadPrinterSettings, because loading reads nothing when it is
        // false.
        PrinterSettings s;
        s.installed = s.IsPrinterInstalled(registry, printers);
        EXPECT_TRUE(s.installed);
        EXPECT_TRUE(s.LoadPrinterSettings().ok());
        return s;
    }

    TestFolder dir;
    std::unique_ptr<reg::RegistryStore> m_store;
    Registry registry;
    FakePrinters printers;
    std::string install;
    std::string ini;
};

// LocatePrinterIni appends "prinzo/res/prinzo.ini" to the registered path without adding a
// separator. When the value is empty or missing, the result starts at "/".
TEST_F(PrinterSettingsTest, LocatesTheSettingsFile)
{
    struct Case {
        const char* name;
        const char* path; // nullptr: no value
        std::string expected;
    };
    const Case cases[] = {
        {"install folder with final slash", "/opt/tools/", "/opt/tools/prinzo/res/prinzo.ini"},
        {"nothing is inserted", "/opt/tools", "/opt/toolsprinzo/res/prinzo.ini"},
        {"empty value", "", "/prinzo/res/prinzo.ini"},
        {"no value", nullptr, "/prinzo/res/prinzo.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null path removes the value, to test the missing case.
        if (c.path)
            registry.SetKey(HKEY_LOCAL_MACHINE, "Software\\Prinzo", reg::REG_SZ, "Path", c.path);
        else
            registry.RemoveKey(HKEY_LOCAL_MACHINE, "Software\\Prinzo", reg::REG_SZ, "Path");
        EXPECT_EQ(LocatePrinterIni(registry), c.expected);
    }
    // SnapshotPath puts "swd" in place of the file name's extension. It appends ".swd" when only a
    // folder name has a dot.
    EXPECT_EQ(SnapshotPath("/opt/tools/prinzo/res/prinzo.ini"), "/opt/tools/prinzo/res/prinzo.swd");
    EXPECT_EQ(SnapshotPath("/a.b/settings"), "/a.b/settings.swd");
}

// IsPrinterInstalled is true only when the settings file exists and a printer of that exact name
// is installed. printerIni is recorded either way.
TEST_F(PrinterSettingsTest, InstalledNeedsTheFileAndThePrinter)
{
    PrinterSettings s;
    EXPECT_TRUE(s.IsPrinterInstalled(registry, printers));
    EXPECT_EQ(s.printerIni, ini);

    // Neither a case variant nor a longer name counts.
    printers.names = {"prinzo", "PRINZO 2"}; // the device name must be exactly "PRINZO"
    EXPECT_FALSE(s.IsPrinterInstalled(registry, printers));

    printers.names = {"PRINZO"};
    std::filesystem::remove(ini);
    EXPECT_FALSE(s.IsPrinterInstalled(registry, printers));
    // The path is still recorded when the file is gone.
    EXPECT_EQ(s.printerIni, ini);
}

// These values come from the testdata settings file.
TEST_F(PrinterSettingsTest, ReadsTheSettingsWhenInstalled)
{
    PrinterSettings s = created();
    EXPECT_TRUE(s.Autolaunch);
    EXPECT_FALSE(s.EMail);
    EXPECT_FALSE(s.CombineDocuments);
    EXPECT_EQ(s.OutputFile, "SAMEASDOCUMENT");
    EXPECT_EQ(s.OutputFolder, "");
    EXPECT_EQ(s.FixedDir, "/home/ann/PDF/");
    EXPECT_EQ(s.convParam.Quality(), "/printer");
    EXPECT_EQ(s.convParam.GetParam("sFONTPATH"), "\"/usr/share/fonts/my fonts\"");

    // An empty stored string gives the default one.
    dir.write("inst dir/prinzo/res/prinzo.ini", "[Parameters]\r\nConversion Parameters=\r\nAutolaunch=0\r\n");
    ASSERT_TRUE(s.LoadPrinterSettings().ok());
    // An empty stored conversion string gives the default one, composed with its trailing blank.
    EXPECT_EQ(s.convParam.Datas(), std::string(kDefaultConversionParameters) + " ");
    EXPECT_FALSE(s.Autolaunch);

    // Not installed: nothing is read.
    PrinterSettings bare;
    bare.printerIni = ini;
    EXPECT_FALSE(bare.LoadPrinterSettings().ok());
    EXPECT_EQ(bare.convParam.Datas(), "");
}

// The whole file after one document's write is compared byte for byte with prinzo.expected.ini.
TEST_F(PrinterSettingsTest, WritesOneDocumentsSettings)
{
    PrinterSettings s = created();
    s.EMail = true;
    s.FixedDir = ""; // the stored "Fixed Dir" stays
    s.convParam.SetQuality(QualitySetting(2));
    s.SetProcessPdfForBatch(registry);
    std::string destination = "/home/ann/Out put/report.pdf";
    // destination is passed by reference, and NameOutput may rewrite it.
    s.NameOutput("/home/ann/Docs/plan.xls", destination);

    ASSERT_TRUE(s.WritePrinterSettings().ok());
    EXPECT_EQ(readAll(ini), readAll(kTestData + "prinzo.expected.ini"));
}

// BackupPrinterIni copies the raw bytes, and RestorePrinterIni brings them back exactly, even
// after a write through the INI model.
TEST_F(PrinterSettingsTest, RestoreGivesBackTheFileOfTheBatchStartByteForByte)
{
    // A layout of the printer's own, which the INI model would write differently.
    std::ofstream(ini, std::ios::binary | std::ios::app) << "; a comment\n\nKey=value  \r\n";
    const std::string asSaved = readAll(ini);

    PrinterSettings s = created();
    ASSERT_TRUE(s.BackupPrinterIni().ok());
    EXPECT_EQ(readAll(SnapshotPath(ini)), asSaved);

    s.Autolaunch = false;
    s.OutputFile = "other";
    ASSERT_TRUE(s.WritePrinterSettings().ok());
    // Checks that the write did change the file, so the restore below really restores something.
    ASSERT_NE(readAll(ini), asSaved);

    ASSERT_TRUE(s.RestorePrinterIni().ok());
    EXPECT_EQ(readAll(ini), asSaved);
}

// The snapshot and the settings file are replaced by a rename, never rewritten in place: a second
// name for the old file keeps its bytes, so a crash leaves either the old or the new file.
TEST_F(PrinterSettingsTest, FilesAreReplacedWhole)
{
    PrinterSettings s = created();
    ASSERT_TRUE(s.BackupPrinterIni().ok());
    const std::string original = readAll(ini);
    const std::string snapshot = readAll(SnapshotPath(ini));
    // A hard link shares the file's contents. Rewriting in place would show the new bytes through
    // the link, while a rename gives the path a new file and leaves the link on the old bytes.
    std::filesystem::create_hard_link(ini, dir.path() + "ini.link");
    std::filesystem::create_hard_link(SnapshotPath(ini), dir.path() + "swd.link");

    s.OutputFile = "other";
    ASSERT_TRUE(s.WritePrinterSettings().ok());
    EXPECT_EQ(readAll(dir.path() + "ini.link"), original);
    ASSERT_TRUE(s.BackupPrinterIni().ok());
    EXPECT_EQ(readAll(dir.path() + "swd.link"), snapshot);
    ASSERT_TRUE(s.RestorePrinterIni().ok());

    // Lists the settings folder afterwards, to see that only the two files remain.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ini).parent_path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"prinzo.ini", "prinzo.swd"})) << "no temporary file is left";
}

// Each failing call returns an error, and the files already there keep their contents.
TEST_F(PrinterSettingsTest, FailuresAreReportedAndLoseNothing)
{
    PrinterSettings s = created();
    ASSERT_TRUE(s.BackupPrinterIni().ok());
    const std::string snapshot = readAll(SnapshotPath(ini));

    // No settings file: no backup, the older snapshot stays; nothing to write into.
    std::filesystem::rename(ini, ini + ".away");
    EXPECT_FALSE(s.BackupPrinterIni().ok());
    EXPECT_EQ(readAll(SnapshotPath(ini)), snapshot);
    EXPECT_FALSE(s.WritePrinterSettings().ok());
    EXPECT_FALSE(std::filesystem::exists(ini));
    std::filesystem::rename(ini + ".away", ini);

    // No snapshot: the settings file stays as it is.
    std::filesystem::remove(SnapshotPath(ini));
    const std::string before = readAll(ini);
    EXPECT_FALSE(s.RestorePrinterIni().ok());
    EXPECT_EQ(readAll(ini), before);

    // Not installed: nothing is written.
    s.installed = false;
    EXPECT_FALSE(s.WritePrinterSettings().ok());
    EXPECT_EQ(readAll(ini), before);

    // A converter that never located the file restores nothing.
    EXPECT_FALSE(PrinterSettings().RestorePrinterIni().ok());
    EXPECT_FALSE(PrinterSettings().BackupPrinterIni().ok());
}

// NameOutput itself does not fail here. WritePrinterSettings refuses a line break or carriage
// return in a name or folder, and a blank at either end of the bare name. The error's description
// contains "cannot be stored", and the file is left unchanged.
TEST_F(PrinterSettingsTest, RefusesValuesTheFileCannotHold)
{
    struct Case {
        const char* name;
        std::string source;
        std::string destination;
    };
    const Case cases[] = {
        {"line break in a derived name", "/Docs/line\nbreak.htm", ""},
        {"carriage return in a destination folder", "/Docs/a.doc", "/Out\r/a.pdf"},
        {"blank at the start of a bare name", "/Docs/a.doc", "/Out/ report.pdf"},
        {"blank at the end of a bare name", "/Docs/a.doc", "/Out/report .pdf"},
    };
    const std::string before = readAll(ini);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh settings object for each case, so a value refused in one case is not carried
        // into the next.
        PrinterSettings s = created();
        std::string destination = c.destination;
        s.NameOutput(c.source, destination);
        auto written = s.WritePrinterSettings();
        ASSERT_FALSE(written.ok());
        EXPECT_NE(written.error().description.find("cannot be stored"), std::string::npos);
        EXPECT_EQ(readAll(ini), before);
    }

    // Blanks inside a name are fine.
    PrinterSettings s = created();
    // The file keeps the bare name without ".pdf" and the folder with its final "/".
    std::string destination = "/Out put/my report.pdf";
    s.NameOutput("/Docs/a.doc", destination);
    ASSERT_TRUE(s.WritePrinterSettings().ok());
    IniFile written;
    written.parse(readAll(ini));
    EXPECT_EQ(written.GetVar("Output File", "Parameters"), "my report");
    EXPECT_EQ(written.GetVar("Output Folder", "Parameters"), "/Out put/");
}

// NameOutput overwrites OutputFile and OutputFolder, and sets destination to the PDF that will
// appear. With no destination, OutputFile is the source path with ".pdf" in place of its
// extension. With a destination, OutputFile is the bare name with a final ".pdf" in any case
// removed, and any other extension is kept with ".pdf" added. A folder ending in "/" takes the
// source's base name, and a name that is only ".pdf" is kept, giving "/Out/.pdf.pdf".
TEST(OutputNaming, DestinationsAndDerivedNames)
{
    struct Case {
        const char* name;
        const char* source;
        const char* destination;
        const char* outputFile;
        const char* outputFolder;
        const char* finalDestination;
    };
    const Case cases[] = {
        {"derived from the source", "/Docs/plan.xls", "", "/Docs/plan.pdf", "/Docs/", "/Docs/plan.pdf"},
        {"derived, dotted folder", "/my.docs/a.b.doc", "", "/my.docs/a.b.pdf", "/my.docs/",
            "/my.docs/a.b.pdf"},
        {"client destination", "/Docs/plan.xls", "/Out/report.pdf", "report", "/Out/", "/Out/report.pdf"},
        {"destination without extension", "/Docs/plan.xls", "/Out/report", "report", "/Out/",
            "/Out/report.pdf"},
        {"destination with another extension", "/Docs/plan.xls", "/Out/report.v2", "report.v2", "/Out/",
            "/Out/report.v2.pdf"},
        {"extension in capitals", "/Docs/plan.xls", "/Out/report.PDF", "report", "/Out/", "/Out/report.pdf"},
        {"dotted folder, bare name", "/Docs/plan.xls", "/my.out/report", "report", "/my.out/",
            "/my.out/report.pdf"},
        {"a folder", "/Docs/plan.xls", "/Out/", "plan", "/Out/", "/Out/plan.pdf"},
        {"name that is only the extension", "/Docs/plan.xls", "/Out/.pdf", ".pdf", "/Out/", "/Out/.pdf.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterSettings s;
        // Stale values show that each call sets both fields.
        s.OutputFile = "stale";
        s.OutputFolder = "stale";
        std::string destination = c.destination;
        s.NameOutput(c.source, destination);
        EXPECT_EQ(s.OutputFile, c.outputFile);
        EXPECT_EQ(s.OutputFolder, c.outputFolder);
        EXPECT_EQ(destination, c.finalDestination);
        // What the printer makes of a bare name is the file the converter checks for.
        if (destination != s.OutputFile) {
            EXPECT_EQ(s.OutputFolder + s.OutputFile + ".pdf", destination);
        }
    }
}

// NotifierCommandLine escapes the path so that a shell-word split gives back exactly the path and
// "-EndConvert". The paths used contain blanks, quotes, "$()", backticks and a newline.
TEST(NotifierCommandLine, SplitsBackIntoThePathAndTheArgument)
{
    const char* paths[] = {"/usr/lib/varnholt/belltap", "/opt/varn holt/belltap", "/opt/it's/$(rm -rf x)/`b`",
        "/opt/\"q\"\n/belltap"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        auto words = splitShellWords(NotifierCommandLine(path));
        ASSERT_TRUE(words.ok());
        EXPECT_EQ(*words, (std::vector<std::string> {path, "-EndConvert"}));
    }
    // A plain path stays as it was.
    EXPECT_EQ(NotifierCommandLine("/usr/lib/varnholt/belltap"), "/usr/lib/varnholt/belltap -EndConvert");
}

} // namespace
} // namespace vh::ferrox
