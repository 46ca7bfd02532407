// inkrest-cli on a real PRINZO installation: documents printed to the printer, the tools run by
// the program itself, the regenerated PDFs read back with poppler's tools.
#include "platform/core/files.h"
#include "platform/core/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Three letter-size pages of text with a web address, printed through a PDF as applications do.
constexpr std::string_view kReport
    = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
      "/Helvetica findfont 14 scalefont setfont\n"
      "1 1 3 { /n exch def 72 700 moveto (Quarterly report page ) show n 3 string cvs "
      "show 72 680 moveto (Sales grew. See https://example.org/info today.) show "
      "showpage } for\n";
// A job that sets no page size, so the printer's default paper applies; its text runs sideways.
constexpr std::string_view kSidewaysJob
    = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"
      "%%Page: 1 1\ngsave /Helvetica findfont 14 scalefont setfont 300 100 translate 90 rotate 0 0 moveto "
      "(Sideways text on a page that turns, number 1) show grestore showpage\n"
      "%%Page: 2 2\ngsave /Helvetica findfont 14 scalefont setfont 300 100 translate 90 rotate 0 0 moveto "
      "(Sideways text on a page that turns, number 2) show grestore showpage\n%%EOF\n";

struct Ran {
    int code = -1;
    std::string output;
};

class EndToEnd : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(m_dir); }
    void SetUp() override
    {
        m_dir = fs::path(::testing::TempDir()) / ("inkrest e2e " + std::string(testName()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "registry");
        m_install = (m_dir / "install 'x' $(y)").string() + "/";
        ASSERT_EQ(run(PRINZO_SETUP, {"--folder", m_install}).code, 0);
        std::string ini = m_install + "prinzo/res/prinzo.ini";
        auto text = vh::readFile(ini);
        ASSERT_TRUE(text.ok());
        std::string changed = *text;
        changed.replace(changed.find("Output File="), 12, "Output File=SAMEASDOCUMENT");
        ASSERT_TRUE(vh::writeFileAtomic(ini, changed).ok());
    }

    static std::string_view testName()
    {
        return ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    Ran run(const std::string& program, std::vector<std::string> arguments)
    {
        vh::SpawnOptions o;
        o.program = program;
        o.arguments = std::move(arguments);
        o.output = vh::Output::ToFile;
        o.outputFile = (m_dir / "output.txt").string();
        o.environment = {{"VARNHOLT_REGISTRY_DIR", (m_dir / "registry").string()},
            {"VARNHOLT_TOOL_XDG_OPEN", "true"}, {"XDG_DATA_HOME", (m_dir / "data").string()}};
        o.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
        auto status = vh::runProcess(o, 120s);
        Ran r;
        if (status && !status->timedOut && !status->signaled)
            r.code = status->code;
        auto out = vh::readFile(o.outputFile);
        r.output = out ? *out : "";
        return r;
    }

    Ran cli(std::vector<std::string> arguments) { return run(INKREST_CLI, std::move(arguments)); }

    // Hands a PostScript job to the printer and waits for its PDF. Returns the PDF's path.
    std::string printJob(std::string_view title, const std::string& job)
    {
        std::string made = m_install + "prinzo/output/" + std::string(title) + ".pdf";
        EXPECT_EQ(run(PRINZO_PRINT, {"-P", "PRINZO", "-T", std::string(title), job}).code, 0);
        // The spooler runs on its own: wait for the complete PDF to appear.
        for (int i = 0; i < 600 && !fs::exists(made); ++i)
            std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(fs::exists(made)) << "the printer made no PDF";
        return made;
    }

    // Prints a PostScript program the way an application does: a PDF, then a cairo job.
    std::string print(std::string_view title, std::string_view program)
    {
        std::string ps = (m_dir / "doc.ps").string(), pdf = (m_dir / "doc.pdf").string();
        std::string job = (m_dir / "job.ps").string();
        EXPECT_TRUE(vh::writeFileAtomic(ps, program).ok());
        EXPECT_EQ(
            run("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps}).code,
            0);
        EXPECT_EQ(run("pdftocairo", {"-ps", pdf, job}).code, 0);
        return printJob(title, job);
    }

    std::string text(const std::string& pdf) { return run("pdftotext", {"-layout", pdf, "-"}).output; }
    std::string info(const std::string& pdf) { return run("pdfinfo", {"-l", "99", pdf}).output; }
    std::string file(std::string_view relative)
    {
        auto r = vh::readFile(m_install + std::string(relative));
        return r ? *r : "<missing>";
    }

    fs::path m_dir;
    std::string m_install;
};

std::size_t count(std::string_view haystack, std::string_view needle)
{
    std::size_t n = 0;
    for (std::size_t p = haystack.find(needle); p != std::string_view::npos; p = haystack.find(needle, p + 1))
        ++n;
    return n;
}

TEST_F(EndToEnd, TextAndSummary)
{
    print("Quarterly report", kReport);
    Ran extracted = cli({"text"});
    EXPECT_EQ(extracted.code, 0) << extracted.output;
    std::string txt = file("prinzo/temp.txt");
    EXPECT_NE(txt.find("Quarterly report page 3"), std::string::npos) << txt;

    Ran summary = cli({"summary"});
    EXPECT_EQ(summary.code, 0) << summary.output;
    std::string sum = file("prinzo/summary.txt");
    EXPECT_NE(sum.find("Sales grew."), std::string::npos) << sum;
}

TEST_F(EndToEnd, OneImagePerPageAtTheChosenResolution)
{
    print("Quarterly report", kReport);
    Ran images = cli({"images", "png256", "36"});
    ASSERT_EQ(images.code, 0) << images.output;
    std::string pages = info(m_install + "prinzo/output/Quarterly report.pdf");
    for (const char* name : {"temp001.png", "temp002.png", "temp003.png"}) {
        SCOPED_TRACE(name);
        std::string png = file(std::string("prinzo/output/") + name);
        ASSERT_GT(png.size(), 24u);
        auto be32 = [&](std::size_t at) {
            return unsigned((unsigned char)png[at]) << 24 | unsigned((unsigned char)png[at + 1]) << 16
                | unsigned((unsigned char)png[at + 2]) << 8 | unsigned((unsigned char)png[at + 3]);
        };
        // The PDF's letter pages, 612 x 792 points, at 36 pixels per inch.
        EXPECT_EQ(be32(16), 306u) << pages;
        EXPECT_EQ(be32(20), 396u);
    }
    EXPECT_FALSE(fs::exists(m_install + "prinzo/output/temp004.png"));
}

TEST_F(EndToEnd, PaperSizeAndRotationShowInTheNextPdf)
{
    std::string job = (m_dir / "sideways.ps").string();
    ASSERT_TRUE(vh::writeFileAtomic(job, kSidewaysJob).ok());
    std::string pdf = printJob("Sideways", job);
    EXPECT_EQ(count(info(pdf), "612 x 792 pts (letter)"), 2u) << "the printer's default paper";
    EXPECT_EQ(count(info(pdf), "rot:   90"), 2u) << "pages turn by default";

    ASSERT_EQ(cli({"rotation", "1"}).code, 0);
    ASSERT_EQ(cli({"paper-size", "a4"}).code, 0);
    ASSERT_EQ(cli({"image-resolution", "Medium"}).code, 0) << "keeps the rotation choice";
    Ran numbered = cli({"number"});
    ASSERT_EQ(numbered.code, 0) << numbered.output;
    std::string after = info(pdf);
    EXPECT_EQ(count(after, "rot:   0\n"), 2u) << after;
    EXPECT_EQ(count(after, "595 x 842 pts (A4)"), 2u) << after;

    ASSERT_EQ(cli({"rotation", "0"}).code, 0);
    ASSERT_EQ(cli({"stamp", "Copy"}).code, 0);
    EXPECT_EQ(count(info(pdf), "rot:   90"), 2u);
}

TEST_F(EndToEnd, StampAndNumbersOnEveryPage)
{
    std::string pdf = print("Quarterly report", kReport);
    Ran stamped = cli({"stamp", "(Draft)"});
    EXPECT_EQ(stamped.code, 0);
    EXPECT_NE(stamped.output.find("stamped"), std::string::npos) << stamped.output;
    Ran numbered = cli({"number"});
    EXPECT_EQ(numbered.code, 0) << numbered.output;
    std::string pages = text(pdf);
    EXPECT_EQ(count(pages, "\f"), 3u);
    EXPECT_EQ(count(pages, "Quarterly report page"), 3u) << pages;

    // A failing printer script is reported, and the command fails.
    fs::remove(m_install + "prinzo/res/regen.sh");
    Ran failed = cli({"number"});
    EXPECT_EQ(failed.code, 1);
    EXPECT_FALSE(failed.output.empty());
}

} // namespace
