// prinzo-setup's installation: every file with its markers, the registry values, a second run
// that keeps the user's settings, and removal.
#include "platform/core/files.h"
#include "platform/printer/printer_layer.h"
#include "prinzo/installer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vh;
using namespace vh::prinzo;

namespace {

// Reads a registry value as a string and strips trailing NUL bytes, since string values are stored
// with a terminating '\0', as the machine values below are. An absent value gives "<missing>", so
// absence can be asserted by plain comparison.
std::string text(reg::RegistryStore& store, reg::Hive hive, const std::string& key, const std::string& name)
{
    auto v = store.queryValue(hive, key, name);
    if (!v)
        return "<missing>";
    std::string s = v->data;
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

// Each test gets a fresh folder named after the process id, cleared before and after, and a fresh
// in-memory registry store.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("vh-setup-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        // The install folder's name holds a space, "$(...)" and single quotes, so a script that
        // pasted it in unquoted would split it or run the command. The program paths are fixed and
        // the last string is left empty.
        m_options
            = {(m_dir / "my $(data) 'x'").string(), "/opt/vh/bin/prinzo-spooler", "/opt/vh/bin/belltap", ""};
        // install records the folder with a trailing slash (Path is compared with m_folder below),
        // so every path here is built from m_folder.
        m_folder = m_options.folder + "/";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
    SetupOptions m_options;
    std::string m_folder;
    std::unique_ptr<reg::RegistryStore> m_store = reg::makeMemoryStore();
};

TEST_F(InstallerTest, CreatesEveryFileWithTheMarkersTheToolsEdit)
{
    ASSERT_TRUE(install(*m_store, m_options));
    for (const char* file : {"prinzo/res/prinzo.ini", "prinzo/res/regen.sh", "prinzo/res/convert/gs_init.ps",
             "prinzo/res/convert/gs_pdfwr.ps", "prinzo/res/utilities/text.sh", "prinzo/res/utilities/char.sh",
             "prinzo/res/utilities/stationery.sh", "prinzo/res/utilities/High.set",
             "prinzo/res/utilities/Medium.set", "prinzo/res/utilities/Low.set",
             "prinzo/res/utilities/stop.txt", "prinzo/res/utilities/readme.html",
             "prinzo/res/utilities/splash", "prinzo/res/utilities/prinzo.dot",
             "prinzo/res/utilities/pdf16.jpg", "prinzo/res/utilities/inkrest16.jpg"}) {
        SCOPED_TRACE(file);
        // A size above zero shows that each file has content; file_size throws for a missing file,
        // which also fails the test.
        EXPECT_GT(fs::file_size(m_folder + file), 0u);
    }
    EXPECT_TRUE(fs::is_directory(m_folder + "prinzo/output"));
    // The three scripts must be executable for the current user.
    for (const char* script :
        {"prinzo/res/regen.sh", "prinzo/res/utilities/char.sh", "prinzo/res/utilities/splash"})
        EXPECT_EQ(::access((m_folder + script).c_str(), X_OK), 0) << script;
    // The scripts quote the paths they were given.
    std::string regen = *readFile(m_folder + "prinzo/res/regen.sh");
    // Single quoting keeps "$(data)" from being expanded. Each embedded quote is closed, escaped
    // and reopened as '\'', so "my $(data) 'x'" becomes 'my $(data) '\''x'\''/'.
    EXPECT_NE(regen.find("exec /opt/vh/bin/prinzo-spooler --install '" + m_dir.string()
                  + "/my $(data) '\\''x'\\''/' --regen"),
        std::string::npos)
        << regen;

    std::string init = *readFile(m_folder + "prinzo/res/convert/gs_init.ps");
    // The start-up files keep CRLF line ends. The line right after the marker must be exactly the
    // commented-out a4 paper-size line.
    const std::string marker = "Optionally choose a default paper size other than U.S. letter.\r\n";
    ASSERT_NE(init.find(marker), std::string::npos);
    EXPECT_EQ(init.substr(init.find(marker) + marker.size(), 66),
        "% (a4) /PAPERSIZE where { pop pop } { /PAPERSIZE exch def } ifelse");

    std::string pdfwr = *readFile(m_folder + "prinzo/res/convert/gs_pdfwr.ps");
    // 29 below is this marker's length, 27 characters plus "\r\n", so pdfwr[g + 29] is the first
    // character after it.
    size_t g = pdfwr.find("/.prepressACSImageDict mark\r\n");
    ASSERT_NE(g, std::string::npos);
    EXPECT_EQ(pdfwr[g + 29], '\n'); // the character the image edit keeps is a line end
    // The closing text must come after the marker, since an image edit replaces everything from
    // just past the marker up to it.
    EXPECT_NE(pdfwr.find(".dicttomark readonly\r\n\r\n.dicttomark readonly", g), std::string::npos);
    EXPECT_NE(pdfwr.find("/AutoRotatePages /PageByPage"), std::string::npos);

    // The stop-word list ends with a newline, holds one word per line ("the" between line ends)
    // and has no upper-case letter.
    std::string stop = *readFile(m_folder + "prinzo/res/utilities/stop.txt");
    EXPECT_EQ(stop.back(), '\n');
    EXPECT_NE(stop.find("\nthe\n"), std::string::npos);
    for (char c : stop)
        EXPECT_FALSE(c >= 'A' && c <= 'Z');

    // The help page has a section for each page of Inkrest, in the order of its tabs.
    std::string readme = *readFile(m_folder + "prinzo/res/utilities/readme.html");
    // section moves to each heading found, so each tab must appear after the one before it. A
    // missing heading fails once and leaves section in place, so the later tabs are still checked.
    size_t section = 0;
    for (const char* tab : {"Combine", "Rotate", "Autolaunch", "Auto-Name", "Page Size", "Fonts",
             "Confidential", "Stationery", "Text", "Image", "Batch", "Page Number", "Bookmark", "Links"}) {
        size_t next = readme.find(std::string("\">") + tab + "</h2>", section);
        EXPECT_NE(next, std::string::npos) << tab;
        section = next == std::string::npos ? section : next;
    }

    // Each key must follow a CRLF, so it begins a line, and the defaults shown (letter, High,
    // level 1.3 on, the rest off) must be the ones written.
    std::string ini = *readFile(m_folder + "prinzo/res/prinzo.ini");
    for (const char* key : {"Autolaunch=", "Email=", "Combine Documents=", "Output File=", "Output Folder=",
             "Fixed Dir=", "ProcessPDF=", "Conversion Parameters=-sDEVICE=pdfwrite", "Level 1.3=1",
             "Size=letter", "Extra Sizes=0", "Rotate Pages=0", "Edit Rotate Pages=0", "Use Word Buttons=0",
             "Autostationery=0", "Resolution=High"})
        EXPECT_NE(ini.find(std::string("\r\n") + key), std::string::npos) << key;
}

TEST_F(InstallerTest, RegistersThePrinterAndTheMachineValues)
{
    // The layer is made before install and still reports the printer install adds, reading
    // printers and the default from the same store.
    auto layer = printer::makeRegistryPrinterLayer(*m_store);
    ASSERT_TRUE(install(*m_store, m_options));
    EXPECT_EQ(text(*m_store, reg::Hive::LocalMachine, "Software\\Prinzo", "Path"), m_folder);
    EXPECT_EQ(text(*m_store, reg::Hive::LocalMachine, "Software\\Varnholt\\DLLs\\Ferrox", "EndProcessExe"),
        "/opt/vh/bin/belltap");
    EXPECT_EQ(layer->installedPrinters(), (std::vector<std::string> {"PRINZO"}));
    EXPECT_EQ(layer->defaultPrinter(), "PRINZO");
    auto entry = printer::findPrinter(*m_store, "PRINZO");
    // The printer spools into prinzo/spool/ inside the installation folder.
    EXPECT_EQ(entry->spoolFolder, m_folder + "prinzo/spool/");

    // A user who chose another printer keeps it.
    ASSERT_TRUE(printer::registerPrinter(*m_store, {"Laser", "lpr", "/tmp/laser"}));
    ASSERT_TRUE(layer->setDefaultPrinter("Laser"));
    ASSERT_TRUE(install(*m_store, m_options));
    EXPECT_EQ(layer->defaultPrinter(), "Laser");
}

TEST_F(InstallerTest, SecondRunKeepsTheUsersFilesAndRemovalTakesOnlyWhatItMade)
{
    ASSERT_TRUE(install(*m_store, m_options));
    const std::string ini = "[Parameters]\r\nAutolaunch=1\r\n";
    ASSERT_TRUE(writeFileAtomic(m_folder + "prinzo/res/prinzo.ini", ini));
    ASSERT_TRUE(writeFileAtomic(m_folder + "prinzo/res/convert/gs_init.ps", "edited"));
    ASSERT_TRUE(writeFileAtomic(m_folder + "prinzo/res/regen.sh", "stale"));
    m_options.spooler = "/usr/local/bin/prinzo-spooler";
    // The rerun keeps prinzo.ini and gs_init.ps as edited but rewrites regen.sh, which then names
    // the new spooler.
    ASSERT_TRUE(install(*m_store, m_options));
    EXPECT_EQ(*readFile(m_folder + "prinzo/res/prinzo.ini"), ini);
    EXPECT_EQ(*readFile(m_folder + "prinzo/res/convert/gs_init.ps"), "edited");
    EXPECT_NE(
        readFile(m_folder + "prinzo/res/regen.sh")->find("/usr/local/bin/prinzo-spooler"), std::string::npos);

    // What the printer and Inkrest leave behind goes with the installation.
    ASSERT_TRUE(writeFileAtomic(m_folder + "prinzo/temp.ps", "%!PS"));
    ASSERT_TRUE(writeFileAtomic(m_folder + "prinzo/res/utilities/batch.txt", "/docs/a.doc\r\n"));
    fs::create_directories(m_folder + "prinzo/.work-Ab12Cd");
    ASSERT_TRUE(writeFileAtomic(m_folder + "prinzo/.work-Ab12Cd/out.pdf", "%PDF"));
    ASSERT_TRUE(writeFileAtomic(m_folder + "prinzo/output/mine.pdf", "%PDF"));
    // uninstall returns the folders it left because they still hold files, innermost first.
    // output/ keeps mine.pdf, so prinzo/ stays too.
    auto kept = uninstall(*m_store, m_options);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(fs::exists(m_folder + "prinzo/output/mine.pdf"));
    EXPECT_FALSE(fs::exists(m_folder + "prinzo/res"));
    EXPECT_FALSE(fs::exists(m_folder + "prinzo/temp.ps"));
    EXPECT_FALSE(fs::exists(m_folder + "prinzo/.work-Ab12Cd"));
    EXPECT_EQ(*kept, (std::vector<std::string> {m_folder + "prinzo/output/", m_folder + "prinzo/"}));
    // Removal deletes the printer entry and both machine values, and the default printer becomes
    // empty instead of naming the removed printer.
    EXPECT_FALSE(printer::findPrinter(*m_store, "PRINZO"));
    EXPECT_EQ(text(*m_store, reg::Hive::LocalMachine, "Software\\Prinzo", "Path"), "<missing>");
    EXPECT_EQ(text(*m_store, reg::Hive::LocalMachine, "Software\\Varnholt\\DLLs\\Ferrox", "EndProcessExe"),
        "<missing>");
    EXPECT_EQ(printer::makeRegistryPrinterLayer(*m_store)->defaultPrinter(), "");
}

// A user of a machine-wide PRINZO: the installation is made on first use with the programs the
// machine names, found again afterwards, and made anew when its files are gone; a machine without
// PRINZO for every user makes none.
TEST_F(InstallerTest, MachineWidePrinterGivesAUserWithoutOneAnInstallation)
{
    // Points XDG_DATA_HOME at the test folder and puts the earlier value back, or unsets it, when
    // the object leaves scope, including when an ASSERT returns early.
    struct DataHome { // the user's data folder for this test, put back afterwards
        explicit DataHome(const std::string& path)
            : had(std::getenv("XDG_DATA_HOME") != nullptr)
            , saved(had ? std::getenv("XDG_DATA_HOME") : "")
        {
            ::setenv("XDG_DATA_HOME", path.c_str(), 1);
        }
        ~DataHome()
        {
            had ? (void)::setenv("XDG_DATA_HOME", saved.c_str(), 1) : (void)::unsetenv("XDG_DATA_HOME");
        }
        // Declared before saved, so it is initialised first and saved reads the variable only when
        // it is set. The value is copied into the string before setenv replaces it.
        bool had;
        std::string saved;
    } dataHome((m_dir / "data").string());
    // The installation lands under XDG_DATA_HOME, not at the "%HOME%/.local/share/prinzo/" the
    // machine's Path value names.
    const std::string folder = (m_dir / "data").string() + "/prinzo/";

    auto machine = reg::makeMemoryStore();
    // Each machine value is a REG_SZ string with a terminating '\0'.
    for (auto [key, name, value] : {std::tuple {"Software\\Prinzo", "Spooler", "/usr/bin/prinzo-spooler"},
             std::tuple {"Software\\Prinzo", "Splash", "/usr/bin/prinzo-splash"},
             std::tuple {"Software\\Prinzo", "Path", "%HOME%/.local/share/prinzo/"},
             std::tuple {"Software\\Varnholt\\DLLs\\Ferrox", "EndProcessExe", "/usr/bin/belltap"}}) {
        ASSERT_TRUE(machine->createKey(reg::Hive::LocalMachine, key));
        ASSERT_TRUE(machine->setValue(
            reg::Hive::LocalMachine, key, reg::Value {name, reg::REG_SZ, std::string(value) + '\0'}));
    }
    // An empty per-user store is layered with the machine store. After the first run, Path read
    // through the layer gives the user's folder rather than the machine's template.
    auto store = reg::makeLayeredStore(reg::makeMemoryStore(), std::move(machine));

    // The first call finds no installation, so it makes and registers one whose scripts name the
    // machine's spooler and splash.
    auto first = ensureMachineInstallation(*store);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->made);
    EXPECT_EQ(first->folder, folder);
    EXPECT_EQ(registeredInstallation(*store), folder);
    EXPECT_EQ(text(*store, reg::Hive::LocalMachine, "Software\\Prinzo", "Path"), folder);
    EXPECT_NE(readFile(folder + "prinzo/res/regen.sh")->find("exec /usr/bin/prinzo-spooler --install"),
        std::string::npos);
    EXPECT_NE(
        readFile(folder + "prinzo/res/utilities/splash")->find("/usr/bin/prinzo-splash"), std::string::npos);

    // Overwriting regen.sh marks it. The second call finds the installation, makes nothing and
    // leaves the file as it is.
    ASSERT_TRUE(writeFileAtomic(folder + "prinzo/res/regen.sh", "mine"));
    auto again = ensureMachineInstallation(*store);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->made);
    EXPECT_EQ(again->folder, folder);
    EXPECT_EQ(*readFile(folder + "prinzo/res/regen.sh"), "mine") << "an installation in place is left alone";

    // The programs moved (an upgrade): the machine names a spooler that is there, the installation
    // one that is gone. It is refreshed, and the user's settings stay.
    const std::string moved = (m_dir / "libexec/prinzo-spooler").string();
    fs::create_directories(m_dir / "libexec");
    ASSERT_TRUE(writeFileAtomic(moved, "#!/bin/sh\n", 0755));
    ASSERT_TRUE(store->setValue(
        reg::Hive::LocalMachine, "Software\\Prinzo", reg::Value {"Spooler", reg::REG_SZ, moved + '\0'}));
    ASSERT_TRUE(writeFileAtomic(folder + "prinzo/res/prinzo.ini", "[Settings]\nOutput File=mine.pdf\n"));
    auto upgraded = ensureMachineInstallation(*store);
    ASSERT_TRUE(upgraded);
    EXPECT_FALSE(upgraded->made);
    EXPECT_NE(printer::findPrinter(*store, "PRINZO")->spooler.find(moved), std::string::npos);
    EXPECT_NE(
        readFile(folder + "prinzo/res/regen.sh")->find("exec " + moved + " --install"), std::string::npos);
    EXPECT_EQ(*readFile(folder + "prinzo/res/prinzo.ini"), "[Settings]\nOutput File=mine.pdf\n");

    // With the folder gone, the installation is made again from the machine values.
    fs::remove_all(folder);
    auto remade = ensureMachineInstallation(*store);
    ASSERT_TRUE(remade);
    EXPECT_TRUE(remade->made);
    EXPECT_TRUE(fs::exists(folder + "prinzo/res/prinzo.ini"));

    fs::remove_all(folder);
    // A store without machine values gives no installation: made is false, folder is empty, and no
    // folder is created.
    auto alone = reg::makeMemoryStore();
    auto none = ensureMachineInstallation(*alone);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->made);
    EXPECT_EQ(none->folder, "");
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(InstallerTest, RefusesARelativeFolder)
{
    // A relative folder is refused by both install and uninstall.
    m_options.folder = "relative/prinzo";
    EXPECT_FALSE(install(*m_store, m_options));
    EXPECT_FALSE(uninstall(*m_store, m_options));
}

} // namespace
