// The tools against the real Ghostscript: the rewritten job must still make a PDF, and that PDF
// must show what was inserted. The printer's regeneration script is stood in for by one that runs
// gs on the job; skipped where gs or pdftotext is missing.
#include "utility/pipeline/bookmarks.h"
#include "utility/pipeline/links.h"
#include "utility/pipeline/stamp.h"
#include "utility/pipeline/stationery.h"

#include "utility/shell/testing/install_fixture.h"

#include <cstdlib>
#include <filesystem>

using namespace vh::inkrest;
using namespace vh::inkrest::testing;

namespace {

// A three-page document.
std::string threePageJob()
{
    // A hand-written DSC job: a prolog defining F as 14-point Helvetica, then three pages, each
    // opened by a %%Page comment with its own page setup.
    std::string job
        = "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n%%BeginProlog\n"
          "/F { /Helvetica findfont 14 scalefont setfont } def\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
    const char* bodies[] = {"Body one see www.example.org today", "Body two Contact us", "Body three"};
    for (int p = 1; p <= 3; ++p) {
        const std::string n = std::to_string(p);
        // For p = 2 this appends "%%Page: 2 2" and a page setup fixing the page at 612 by 792
        // points.
        job += "%%Page: " + n + " " + n
            + "\n%%BeginPageSetup\n<< /PageSize [612 792] >> setpagedevice\n%%EndPageSetup\n";
        // Each body goes between PostScript parentheses unescaped, so a body must not hold an
        // unbalanced parenthesis or a backslash.
        job += "F 72 700 moveto (" + std::string(bodies[p - 1]) + ") show\nshowpage\n";
    }
    return job + "%%Trailer\n%%EOF\n";
}

// The write, read, path and ui members used below come from InstallFixture.
class GhostscriptTools : public InstallFixture {
protected:
    void SetUp() override
    {
        // The tools are checked before InstallFixture::SetUp, so nothing is created when one is
        // missing; GTEST_SKIP here also keeps the test body from running.
        if (std::system("command -v gs >/dev/null && command -v pdftotext >/dev/null && command -v "
                        "pdftocairo >/dev/null")
            != 0)
            GTEST_SKIP() << "gs, pdftotext or pdftocairo missing";
        InstallFixture::SetUp();
        // The job as the printer receives it: a PDF printed to PostScript by pdftocairo.
        write("prinzo/source.ps", threePageJob());
        // gs turns the hand-written job into source.pdf, and pdftocairo prints that PDF back to
        // temp.ps. The tools therefore work on PostScript shaped the way pdftocairo writes it.
        ASSERT_TRUE(run("gs",
            {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                "-sOutputFile=" + path("prinzo/source.pdf"), path("prinzo/source.ps")}));
        ASSERT_TRUE(run("pdftocairo", {"-ps", path("prinzo/source.pdf"), path("prinzo/temp.ps")}));
        // regen.sh makes temp.pdf from temp.ps with gs, keeping page content streams uncompressed.
        // Both paths are shell-quoted so that any character in the fixture path survives /bin/sh.
        const std::string script
            = "#!/bin/sh\nexec gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dCompressPages=false "
              "-sOutputFile="
            + vh::shellQuote(path("prinzo/temp.pdf")) + " " + vh::shellQuote(path("prinzo/temp.ps")) + "\n";
        write("prinzo/res/regen.sh", script);
        // Adds owner execute to the script and keeps its other permission bits.
        std::filesystem::permissions(path("prinzo/res/regen.sh"), std::filesystem::perms::owner_exec,
            std::filesystem::perm_options::add);
    }

    // True only when the process starts and reports success; each call is given 60 seconds.
    static bool run(const std::string& program, std::vector<std::string> arguments)
    {
        vh::SpawnOptions options;
        options.program = program;
        options.arguments = std::move(arguments);
        auto status = vh::runProcess(options, std::chrono::seconds(60));
        return status.ok() && status->success();
    }

    // The text of each page of the regenerated PDF.
    std::vector<std::string> pageTexts()
    {
        std::vector<std::string> pages;
        // pdftotext ends each page with a form feed, so splitting on '\f' gives one entry per page
        // (three for this job). Any text after the last form feed is dropped.
        EXPECT_TRUE(run("pdftotext", {"-layout", path("prinzo/temp.pdf"), path("prinzo/temp.txt")}));
        std::string text = read("prinzo/temp.txt");
        std::size_t start = 0;
        for (std::size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', start)) {
            pages.push_back(text.substr(start, ff - start));
            start = ff + 1;
        }
        return pages;
    }

    vh::SystemLauncher system;
    // The tools resolve their files from path(""), so the "prinzo/..." files written by the
    // fixture are the ones they read and rewrite.
    PageContext real {ui, system, [this] { return path(""); }};
};

TEST_F(GhostscriptTools, StampAndNumbersShowOnEveryPage)
{
    ASSERT_EQ(StampLastDocument(real, "SAMPLE (1)"), Outcome::Success)
        << ::testing::PrintToString(ui.messages());
    ASSERT_EQ(NumberLastDocument(real), Outcome::Success) << ::testing::PrintToString(ui.messages());
    const auto pages = pageTexts();
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i]);
        // The stamp runs diagonally: its letters come out spread over several lines, read top
        // down or bottom up.
        std::vector<std::string> lines;
        std::string line;
        // Spaces are dropped and line breaks kept. A rotated "SAMPLE (1)", whose letters land on
        // different lines, then joins into "SAMPLE(1)" when the lines are concatenated in one
        // order or the other.
        for (char c : pages[i]) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else if (c != ' ') {
                line += c;
            }
        }
        std::string down, up;
        for (const auto& l : lines)
            down += l;
        for (auto l = lines.rbegin(); l != lines.rend(); ++l)
            up += *l;
        EXPECT_TRUE(down.find("SAMPLE(1)") != std::string::npos || up.find("SAMPLE(1)") != std::string::npos);
        // The number must end a line after a space, e.g. " 2\n" on the second page.
        EXPECT_NE(pages[i].find(" " + std::to_string(i + 1) + "\n"), std::string::npos);
    }
}

TEST_F(GhostscriptTools, StationeryShowsUnderEveryPage)
{
    // A one-page EPS as large as the page, with its text at y 40. The page bodies sit at y 700, so
    // the two texts do not overlap.
    write("prinzo/stationery.eps",
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n"
        "/Helvetica findfont 10 scalefont setfont 72 40 moveto (Letterhead Ltd) show showpage\n%%EOF\n");
    ASSERT_EQ(ImposeStationery(real), Outcome::Success) << ::testing::PrintToString(ui.messages());
    const auto pages = pageTexts();
    ASSERT_EQ(pages.size(), 3u);
    for (const auto& page : pages) {
        EXPECT_NE(page.find("Letterhead Ltd"), std::string::npos) << page;
        EXPECT_NE(page.find("Body"), std::string::npos) << page;
    }
}

TEST_F(GhostscriptTools, BookmarksAndLinksReachThePdf)
{
    BookmarkList list;
    ASSERT_TRUE(list.define(ui, "1", "Introduction"));
    ASSERT_TRUE(list.define(ui, "3", "Results (final)"));
    ASSERT_EQ(InsertBookmarks(real, list), Outcome::Success) << ::testing::PrintToString(ui.messages());

    // char.sh copies this prepared file verbatim to char.txt, and both files exist before the link
    // tools run.
    write("prinzo/prepared_char.txt",
        "F 70 140\nS 720 7000 (see www.example.org today) 2400\nP 0 0\n"
        "F 70 140\nS 720 7000 (Contact us) 800\nP 0 0\nP 0 0\n");
    write("prinzo/res/utilities/char.sh",
        "#!/bin/sh\ncp " + vh::shellQuote(path("prinzo/prepared_char.txt")) + " "
            + vh::shellQuote(path("prinzo/char.txt")) + "\n");
    ASSERT_EQ(ConvertUrlsToLinks(real), Outcome::Success) << ::testing::PrintToString(ui.messages());
    ASSERT_EQ(ConvertTextToLinks(real, "contact", "https://example.org/contact"), Outcome::Success)
        << ::testing::PrintToString(ui.messages());

    const std::string pdf = read("prinzo/temp.pdf");
    // The catalog must open with the outline shown. Titles must carry their parentheses escaped as
    // PDF literal-string syntax requires, and both link targets must appear.
    EXPECT_NE(pdf.find("/PageMode/UseOutlines"), std::string::npos);
    EXPECT_NE(pdf.find("/Title(Introduction)"), std::string::npos);
    EXPECT_NE(pdf.find("/Title(Results \\(final\\))"), std::string::npos);
    EXPECT_NE(pdf.find("/URI(www.example.org)"), std::string::npos);
    EXPECT_NE(pdf.find("/URI(https://example.org/contact)"), std::string::npos);
    // Adding bookmarks and links must leave the page count at three.
    ASSERT_EQ(pageTexts().size(), 3u);
}

} // namespace
