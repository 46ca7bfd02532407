// inkrest-cli: command parsing, exit status, messages on standard output; the tools themselves
// run on a small install folder with the printer's scripts played by the recording launcher.
#include "utility/cli/inkrest_cli.h"

#include "common/private_profile.h"
#include "platform/core/files.h"
#include "platform/core/recording_launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

using namespace vh;
using namespace vh::inkrest;
namespace fs = std::filesystem;

namespace {

// A two-page job with CRLF line ends; UsageErrors checks that it is still byte for byte the same
// after every rejected command.
constexpr std::string_view kJob
    = "%!PS-Adobe-3.0\r\n%%Pages: 2\r\n%%EndComments\r\n%%BeginProlog\r\n%%EndProlog\r\n"
      "%%Page: 1 1\r\nshowpage\r\n%%Page: 2 2\r\nshowpage\r\n%%EOF\r\n";

// Each test gets its own install folder; tools read and write under it, and the recording launcher
// stands in for every external program.
class InkrestCli : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(m_root); }
    void SetUp() override
    {
        // The folder name holds a space and "$(q)", so every path the tools build carries
        // characters a shell would split or expand; the pid keeps separate test processes apart,
        // and the trailing "/" lets paths be built as m_root + "prinzo/...".
        m_root = (fs::path(::testing::TempDir())
                     / (std::string("inkrest cli $(q)") + " " + std::to_string(::getpid())))
                     .string()
            + "/";
        fs::remove_all(m_root);
        for (const char* d : {"prinzo/res/convert", "prinzo/res/utilities", "prinzo/output"})
            fs::create_directories(m_root + d);
        put("prinzo/res/prinzo.ini", "[Parameters]\r\n");
        put("prinzo/temp.ps", kJob);
    }
    void put(std::string_view relative, std::string_view bytes)
    {
        ASSERT_TRUE(vh::writeFileAtomic(m_root + std::string(relative), bytes).ok());
    }
    std::string file(std::string_view relative) const
    {
        auto r = vh::readFile(m_root + std::string(relative));
        return r ? *r : "<missing>";
    }
    std::string key(std::string_view k) const
    {
        return GetPrivateProfileString("Parameters", k, "<none>", m_root + "prinzo/res/prinzo.ini");
    }
    // Clears both streams and the recorded calls first, so each check sees only this command's
    // output and launches; the install folder reported to the CLI is m_root.
    int run(std::vector<std::string> args)
    {
        m_out.str({});
        m_err.str({});
        m_launcher.calls.clear();
        return runInkrestCli(args, {m_out, m_err, m_launcher, [this] { return m_root; }});
    }

    std::string m_root;
    std::ostringstream m_out, m_err;
    RecordingLauncher m_launcher;
};

// Every malformed command line must exit with kCliUsage, print the usage text to standard error,
// and launch nothing; --help instead prints it to standard output and succeeds.
TEST_F(InkrestCli, UsageErrors)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"nothing", {}},
        {"unknown command", {"frobnicate"}},
        {"stamp without text", {"stamp"}},
        {"extra argument", {"number", "now"}},
        {"stationery what", {"stationery", "burn"}},
        {"bookmark without insert", {"bookmark", "1:Intro"}},
        {"bookmark without colon", {"bookmark", "Intro", "insert"}},
        {"bookmark list broken", {"bookmark", "1:A", "2:B", "insert"}},
        {"links with text only", {"links", "word"}},
        {"unknown device", {"images", "gif", "300"}},
        {"unknown paper", {"paper-size", "b52"}},
        {"rotation out of range", {"rotation", "3"}},
        {"resolution case", {"image-resolution", "high"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.args), kCliUsage);
        EXPECT_NE(m_err.str().find("usage: inkrest-cli"), std::string::npos);
        EXPECT_TRUE(m_launcher.calls.empty());
    }
    EXPECT_EQ(file("prinzo/temp.ps"), kJob);
    EXPECT_EQ(run({"--help"}), kCliSuccess);
    EXPECT_NE(m_out.str().find("usage: inkrest-cli"), std::string::npos);
}

TEST_F(InkrestCli, SettingsCommands)
{
    // Rotation 2 turns /PageByPage into /None and records both keys, with "Rotate Pages" at 1,
    // while printing nothing.
    put("prinzo/res/convert/gs_pdfwr.ps", "/AutoRotatePages /PageByPage\r\n");
    EXPECT_EQ(run({"rotation", "2"}), kCliSuccess);
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(file("prinzo/res/convert/gs_pdfwr.ps"), "/AutoRotatePages /None\r\n");
    EXPECT_EQ(key("Edit Rotate Pages"), "2");
    EXPECT_EQ(key("Rotate Pages"), "1");

    put("prinzo/res/convert/gs_init.ps",
        "% Optionally choose a default paper size other than U.S. letter.\r\n"
        "% (letter) /PAPERSIZE where { pop pop } { /PAPERSIZE exch def } ifelse\r\n");
    // The size is accepted in upper case; the ini gets the lower-case name with its inches, and
    // the commented "(letter)" line becomes an active "(a4)" line.
    EXPECT_EQ(run({"paper-size", "A4"}), kCliSuccess);
    EXPECT_EQ(key("Size"), "a4       8.3   11.7");
    EXPECT_EQ(file("prinzo/res/convert/gs_init.ps"),
        "% Optionally choose a default paper size other than U.S. letter.\r\n"
        "(a4) /PAPERSIZE where { pop pop } { /PAPERSIZE exch def } ifelse\r\n");

    // This install has no .set file, so the tool fails with exit 1 and its message on standard
    // output, not as a usage error.
    EXPECT_EQ(run({"image-resolution", "Medium"}), kCliFailure);
    EXPECT_EQ(m_out.str(),
        "The .set file could not be opened. If this problem persists please reinstall Inkrest.\n");
}

TEST_F(InkrestCli, TextCommands)
{
    // A nonzero exit from the launched extractor makes "text" fail, and the message names the
    // status.
    m_launcher.runResult.code = 4;
    EXPECT_EQ(run({"text"}), kCliFailure);
    EXPECT_NE(m_out.str().find("exited with status 4"), std::string::npos);

    // With an empty stop list, each sentence becomes its own paragraph followed by a blank CRLF
    // line.
    put("prinzo/res/utilities/stop.txt", "");
    put("prinzo/temp.txt", "The cat sat. The cat ran.");
    EXPECT_EQ(run({"summary"}), kCliSuccess);
    EXPECT_EQ(file("prinzo/summary.txt"), "The cat sat.\r\n\r\nThe cat ran.\r\n\r\n");

    // A non-integer or out-of-range resolution (1 to 1200) reaches the tool and fails with exit 1
    // rather than kCliUsage.
    EXPECT_EQ(run({"images", "jpeg", "many"}), kCliFailure);
    EXPECT_EQ(m_out.str(), "Please enter an integer.\n");
    EXPECT_EQ(run({"images", "jpeg", "1201"}), kCliFailure);
    EXPECT_EQ(m_out.str(), "Please specify a resolution between 1 and 1200 pixels per inch.\n");
}

TEST_F(InkrestCli, JobCommandsRewriteTheJobAndRegenerate)
{
    // Parentheses and the backslash are escaped in the job; the last launch is regen.sh, either as
    // the program or as its last argument.
    EXPECT_EQ(run({"stamp", "(Draft) \\"}), kCliSuccess) << m_out.str();
    EXPECT_NE(file("prinzo/temp.ps").find("\\(Draft\\) \\\\"), std::string::npos) << "escaped for PostScript";
    ASSERT_FALSE(m_launcher.calls.empty());
    EXPECT_EQ(m_launcher.calls.back().options.arguments.empty()
            ? m_launcher.calls.back().options.program
            : m_launcher.calls.back().options.arguments.back(),
        m_root + "prinzo/res/regen.sh");

    put("prinzo/temp.ps", kJob);
    // Bookmarks may repeat, and only the first colon splits page from title, so "Intro: part one"
    // keeps its colon.
    EXPECT_EQ(run({"bookmark", "1:Intro: part one", "bookmark", "2:Results", "insert"}), kCliSuccess)
        << m_out.str();
    std::string job = file("prinzo/temp.ps");
    EXPECT_NE(job.find("Intro: part one"), std::string::npos);
    EXPECT_NE(job.find("Results"), std::string::npos);

    // A failing regen script turns a job command into exit 1 with a message.
    m_launcher.runResult.code = 1; // the printer fails to make the PDF
    EXPECT_EQ(run({"number"}), kCliFailure);
    EXPECT_FALSE(m_out.str().empty());
}

} // namespace
