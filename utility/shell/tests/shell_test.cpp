// The shared helpers: command lines without a shell, Help, and the printer's scripts.
#include "utility/shell/shell.h"

#include "common/registry.h"
#include "platform/core/files.h"
#include "platform/core/recording_launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sys/stat.h>

using namespace vh;
using namespace vh::inkrest;
using namespace std::chrono_literals;

namespace {

// Quotes group words, but $(id) stays literal text. With startError set, a failing start still
// returns true and is recorded. The unterminated quote returns true without reaching the launcher,
// so only two calls exist.
TEST(Shell, RunCommandLineSplitsWordsAndNeverFails)
{
    RecordingLauncher launcher;
    EXPECT_TRUE(RunCommandLine(launcher, "'/opt/my tools/splash' -x \"a b\" $(id)", vh::Window::Hidden));
    ASSERT_EQ(launcher.calls.size(), 1u);
    const auto& o = launcher.calls[0].options;
    EXPECT_EQ(o.program, "/opt/my tools/splash");
    EXPECT_EQ(o.arguments, (std::vector<std::string> {"-x", "a b", "$(id)"}));
    EXPECT_EQ(o.window, vh::Window::Hidden);
    EXPECT_FALSE(launcher.calls[0].waited);

    launcher.startError = vh::makeError("no such program");
    EXPECT_TRUE(RunCommandLine(launcher, "missing-program", vh::Window::Shown));
    EXPECT_TRUE(RunCommandLine(launcher, "'unterminated", vh::Window::Shown));
    EXPECT_EQ(launcher.calls.size(), 2u) << "an unsplittable line starts nothing";
}

// The lambda reads the memory store on every path call, so each SetKey takes effect at once. No
// value gives "/", and a value without its final "/" is glued to the relative text.
TEST(Shell, InstallFolderIsReadAfreshAndPrefixedAsItStands)
{
    auto store = vh::reg::makeMemoryStore();
    RecordingPageUi ui;
    RecordingLauncher launcher;
    PageContext context {ui, launcher, [&] { return GetInstallFolder(*store); }};
    EXPECT_EQ(context.path("prinzo/res/prinzo.ini"), "/prinzo/res/prinzo.ini") << "no registry value";

    vh::Registry registry(*store);
    registry.SetKey(vh::HKEY_LOCAL_MACHINE, "Software\\Prinzo", vh::reg::REG_SZ, "Path", "/opt/tools/");
    EXPECT_EQ(context.path("prinzo/res/prinzo.ini"), "/opt/tools/prinzo/res/prinzo.ini");
    registry.SetKey(vh::HKEY_LOCAL_MACHINE, "Software\\Prinzo", vh::reg::REG_SZ, "Path", "/opt/tools");
    EXPECT_EQ(context.path("prinzo/res/prinzo.ini"), "/opt/toolsprinzo/res/prinzo.ini")
        << "no separator added";
}

// Quotes and blanks in the folder reach xdg-open inside one argument, and the page sees no events.
TEST(Shell, ShowReadmeOpensTheHelpPageOfTheInstallFolder)
{
    RecordingPageUi ui;
    RecordingLauncher launcher;
    PageContext context {ui, launcher, [] { return std::string("/opt/a \"b\"/"); }};
    ShowReadme(context);
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0].options.program, vh::toolPath("xdg-open"));
    EXPECT_EQ(launcher.calls[0].options.arguments,
        (std::vector<std::string> {"/opt/a \"b\"/prinzo/res/utilities/readme.html"}));
    EXPECT_EQ(launcher.calls[0].options.window, vh::Window::Shown);
    EXPECT_TRUE(ui.events().empty());
}

class PrinterBatch : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    void SetUp() override
    {
        // The folder name holds $(x), quotes and a blank, so a script path is only found if it
        // reaches the launcher as one word.
        m_dir = std::filesystem::path(::testing::TempDir())
            / (std::string("inkrest batch $(x) 'q'") + " " + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    std::string script(const std::string& name, const std::string& body, bool executable = true)
    {
        std::string path = (m_dir / name).string();
        // Mode 0644 is used when executable is false, to reach the /bin/sh fallback.
        EXPECT_TRUE(vh::writeFileAtomic(path, "#!/bin/sh\n" + body + "\n", executable ? 0755 : 0644).ok());
        return path;
    }
    std::filesystem::path m_dir;
};

// This test starts real processes. ok.sh writes pwd into out.txt, which proves the working folder;
// slow.sh sleeps 30 s but is cut off by a 200 ms timeout.
TEST_F(PrinterBatch, ReportsHowTheScriptEnded)
{
    SystemLauncher launcher;
    std::string folder = m_dir.string();

    auto ok = RunPrinterBatch(launcher, folder, script("ok.sh", "pwd > out.txt"));
    EXPECT_TRUE(ok.ok()) << (ok.ok() ? "" : ok.error().description);
    EXPECT_EQ(*vh::readFile((m_dir / "out.txt").string()), folder + "\n") << "runs in the given folder";

    EXPECT_TRUE(RunPrinterBatch(launcher, folder, script("plain.sh", "exit 0", false)).ok())
        << "no execute bit";

    auto failed = RunPrinterBatch(launcher, folder, script("fail.sh", "exit 3"));
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().description.find("exited with status 3"), std::string::npos);

    auto missing = RunPrinterBatch(launcher, folder, (m_dir / "missing.sh").string());
    EXPECT_FALSE(missing.ok());

    auto slow = RunPrinterBatch(launcher, folder, script("slow.sh", "sleep 30"), 200ms);
    ASSERT_FALSE(slow.ok());
    EXPECT_NE(slow.error().description.find("did not end"), std::string::npos);
}

// hide ends the cursor early, and the destructor then does not hide it again, so the depth stays 0
// rather than -1. status keeps the last text set.
TEST(PageUi, WaitCursorAndRecording)
{
    RecordingPageUi ui;
    {
        WaitCursor wait(ui);
        ui.setStatus("Working...");
        EXPECT_TRUE(ui.waitCursorShown());
        wait.hide();
        EXPECT_FALSE(ui.waitCursorShown());
        ui.message("Done");
    }
    EXPECT_FALSE(ui.waitCursorShown()) << "hidden once only";
    EXPECT_EQ(ui.messages(), std::vector<std::string> {"Done"});
    EXPECT_EQ(ui.status(), "Working...");
}

} // namespace
