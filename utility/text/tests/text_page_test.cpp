// ExtractText and BuildSummary on a small install folder, with the script's part played by the
// recording launcher.
#include "utility/text/text_page.h"

#include "platform/core/files.h"
#include "platform/core/recording_launcher.h"

#include "testing/prinzo_install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

using namespace vh;
using namespace vh::inkrest;
namespace fs = std::filesystem;

namespace {

class TextPage : public ::testing::Test {
protected:
    // The root is handed over through a callback, so the operations resolve every install path
    // inside the temporary folder.
    PageContext context()
    {
        return {m_ui, m_launcher, [this] { return m_root; }};
    }
    void write(const std::string& relative, std::string_view bytes)
    {
        // An ASSERT failing inside this void helper only leaves the helper; the calling test goes
        // on.
        ASSERT_TRUE(vh::writeFileAtomic(m_root + relative, bytes).ok());
    }
    std::string read(const std::string& relative)
    {
        auto r = vh::readFile(m_root + relative);
        // Any read failure, a missing file included, reads as "<missing>", which the tests compare
        // against.
        return r ? *r : "<missing>";
    }
    // What the launcher was asked to open with the desktop's program, in order.
    std::vector<std::string> opened() const
    {
        std::vector<std::string> out;
        // Waited calls are the script runs; the others are desktop opens, whose first argument is
        // the path.
        for (const auto& c : m_launcher.calls)
            if (!c.waited)
                out.push_back(c.options.arguments.at(0));
        return out;
    }

    // The folder name holds spaces, a quote and $(b) plus the process id; every expected path is
    // built from m_root, so those characters must come back unchanged.
    vh::testing::InstallTree m_tree {"inkrest text 'a' $(b) " + std::to_string(::getpid()),
        {"prinzo/res/utilities", "prinzo/res/convert"}};
    // Relies on m_tree being declared first, since members are initialised in declaration order.
    std::string m_root = m_tree.folder();
    RecordingPageUi m_ui;
    RecordingLauncher m_launcher;
};

TEST_F(TextPage, ExtractTextRunsTheScriptAndOpensItsText)
{
    write("prinzo/temp.txt", "previous document");
    // The callback runs in the script's place, so the checks inside see the state during the run.
    m_launcher.onRun = [&](const vh::SpawnOptions& o) -> vh::Result<vh::ExitStatus> {
        EXPECT_EQ(read("prinzo/temp.txt"), "<missing>") << "the old text is gone before the script runs";
        EXPECT_EQ(m_ui.status(), "Extracting text...");
        EXPECT_TRUE(m_ui.waitCursorShown());
        // Plays the script's output.
        write("prinzo/temp.txt", "new text");
        return vh::ExitStatus {};
    };
    EXPECT_EQ(ExtractText(context()), Outcome::Success);
    // One waited run of the script, then one desktop open of its text.
    ASSERT_EQ(m_launcher.calls.size(), 2u);
    const auto& run = m_launcher.calls[0];
    EXPECT_TRUE(run.waited);
    EXPECT_EQ(run.timeout, kPrinterBatchTimeout);
    EXPECT_EQ(run.options.workingDirectory, m_root + "prinzo/res/convert/");
    EXPECT_EQ(run.options.window, vh::Window::Hidden);
    EXPECT_EQ(opened(), std::vector<std::string> {m_root + "prinzo/temp.txt"});
    EXPECT_EQ(m_ui.status(), "");
    EXPECT_FALSE(m_ui.waitCursorShown());
    EXPECT_TRUE(m_ui.messages().empty());
}

TEST_F(TextPage, ExtractTextReportsAFailedScript)
{
    write("prinzo/temp.txt", "previous document");
    // Without onRun nothing is written; the nonzero exit must be reported, and the removed
    // temp.txt stays missing.
    m_launcher.runResult.code = 2;
    EXPECT_EQ(ExtractText(context()), Outcome::Failure);
    ASSERT_EQ(m_ui.messages().size(), 1u);
    EXPECT_NE(m_ui.messages()[0].find("exited with status 2"), std::string::npos);
    EXPECT_TRUE(opened().empty()) << "the previous document's text is not shown";
    EXPECT_EQ(read("prinzo/temp.txt"), "<missing>");
    EXPECT_EQ(m_ui.status(), "");
    EXPECT_FALSE(m_ui.waitCursorShown());

    m_ui.clear();
    m_launcher.runResult.code = 0; // ends well but writes nothing
    // The run succeeds, but temp.txt was removed and not rewritten, so the missing file is the
    // failure.
    EXPECT_EQ(ExtractText(context()), Outcome::Failure);
    EXPECT_EQ(m_ui.messages().size(), 1u);

    // An old text that cannot be removed: the script is not run at all.
    m_ui.clear();
    m_launcher.calls.clear();
    // A directory with content inside cannot be removed, so removing temp.txt fails before any
    // run.
    fs::create_directories(m_root + "prinzo/temp.txt/inside");
    EXPECT_EQ(ExtractText(context()), Outcome::Failure);
    EXPECT_TRUE(m_launcher.calls.empty());
    ASSERT_EQ(m_ui.messages().size(), 1u);
    EXPECT_NE(m_ui.messages()[0].find("could not be replaced"), std::string::npos);
    EXPECT_EQ(m_ui.status(), "");
    EXPECT_FALSE(m_ui.waitCursorShown());
}

TEST_F(TextPage, BuildSummaryWritesAndOpensTheSummary)
{
    write("prinzo/res/utilities/stop.txt", "the\n");
    // The explicit length 53 keeps the zero byte and what follows in the file; only the first 25
    // bytes are summarised.
    write("prinzo/temp.txt", std::string("The cat sat. The cat ran.\0 ignored after a zero byte.", 53));
    write("prinzo/summary.txt", "old");
    EXPECT_EQ(BuildSummary(context()), Outcome::Success);
    // With stop word the, cat=2, sat=1 and ran=1 give each sentence 3, and both stay.
    EXPECT_EQ(read("prinzo/summary.txt"), "The cat sat.\r\n\r\nThe cat ran.\r\n\r\n");
    EXPECT_EQ(opened(), std::vector<std::string> {m_root + "prinzo/summary.txt"});
    EXPECT_TRUE(m_ui.messages().empty());
    // Every phase status in order, ending with the status cleared after the summary was opened.
    EXPECT_EQ(m_ui.statuses(),
        (std::vector<std::string> {"Loading stop words...", "Loading document...", "Generating histogram...",
            "Analyzing sentences...", "Pruning sentences...", "Storing summary...", ""}));
    EXPECT_FALSE(m_ui.waitCursorShown());
}

TEST_F(TextPage, BuildSummaryRefusals)
{
    struct Case {
        const char* name;
        std::optional<std::string> stop, text;
        std::string message;
    } cases[] = {
        {"no stop words", std::nullopt, "A b.",
            "The file: ../prinzo/res/utilities/stop.txt could not be opened. Please re-install Inkrest."},
        {"no text", "", std::nullopt,
            "Please extract text from the last document printed with prinzo and try again."},
        {"text too long", "", std::string(250'001, '\n'),
            "This text content exceeds 250k and therefore cannot be summarized"},
        {"longest text", "", std::string(250'000, '\n'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no stop words, no text and no summary, with messages and launcher
        // calls cleared.
        fs::remove(m_root + "prinzo/res/utilities/stop.txt");
        fs::remove(m_root + "prinzo/temp.txt");
        fs::remove(m_root + "prinzo/summary.txt");
        if (c.stop)
            write("prinzo/res/utilities/stop.txt", *c.stop);
        if (c.text)
            write("prinzo/temp.txt", *c.text);
        m_ui.clear();
        m_launcher.calls.clear();
        Outcome outcome = BuildSummary(context());
        EXPECT_EQ(m_ui.status(), "");
        // Exactly 250000 bytes is still accepted; each line end there ends an empty entry of score
        // 0, so the ten kept are the first ten, all empty.
        if (c.message.empty()) {
            EXPECT_EQ(outcome, Outcome::Success);
            EXPECT_TRUE(m_ui.messages().empty());
            std::string tenEmptyEntries;
            for (int i = 0; i < 10; ++i)
                tenEmptyEntries += "\r\n\r\n";
            EXPECT_EQ(read("prinzo/summary.txt"), tenEmptyEntries);
        } else {
            EXPECT_EQ(outcome, Outcome::Failure);
            EXPECT_EQ(m_ui.messages(), std::vector<std::string> {c.message});
            EXPECT_EQ(read("prinzo/summary.txt"), "<missing>");
            EXPECT_TRUE(opened().empty());
        }
    }
}

} // namespace
