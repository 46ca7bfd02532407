// The spooler on hand-written jobs with the real gs: naming, combining, the settings that reach
// the conversion, and the ProcessPDF hook after every job.
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/recording_launcher.h"
#include "platform/printer/spool_folder.h"
#include "prinzo/installer.h"
#include "prinzo/spooler.h"
#include "testing/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vh;
using namespace vh::prinzo;

namespace {

// A job of `pages` pages of text; `pageSize` "" leaves the size to the printer.
std::string makeJob(int pages, const std::string& text, const std::string& pageSize = "")
{
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
    if (!pageSize.empty())
        ps += "<< /PageSize [" + pageSize + "] >> setpagedevice\n";
    for (int p = 1; p <= pages; ++p)
        ps += "%%Page: " + std::to_string(p) + " " + std::to_string(p)
            + "\n/Helvetica findfont 20 scalefont setfont\n72 300 moveto (" + text + " page "
            + std::to_string(p) + ") show showpage\n";
    return ps + "%%EOF\n";
}

// A PDF of `pages` pages of text, the first with a red square drawn at half opacity over a
// corner of nothing else; every page uses the translucent state in its resources.
std::string translucentPdf(int pages)
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int p = 1; p <= pages; ++p) {
        std::string content = "BT /F1 24 Tf 72 700 Td (Translucent page " + std::to_string(p) + ") Tj ET\n";
        if (p == 1)
            content += "q /Half gs 1 0 0 rg 300 300 200 200 re f Q\n";
        size_t page = objects.size() + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents "
            + std::to_string(page + 1)
            + " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
              "/BaseFont /Helvetica >> >> /ExtGState << /Half << /ca 0.5 /CA 0.5 >> >> >> >>");
        objects.push_back(
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(xref) + "\n%%EOF\n";
}

std::string run(const std::string& program, std::vector<std::string> args, const fs::path& dir)
{
    SpawnOptions o;
    o.program = program;
    o.arguments = std::move(args);
    o.output = Output::ToFile;
    o.outputFile = (dir / "tool.out").string();
    auto status = runProcess(o, std::chrono::seconds(60));
    auto text = readFile(o.outputFile);
    return status && status->success() && text ? *text : std::string("<failed>");
}

// gs's PDF of the PostScript file `ps`, written to `pdf` in `dir`; "<failed>" when gs fails.
std::string pdfOfPostScript(const std::string& ps, const std::string& pdf, const fs::path& dir)
{
    return run("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps}, dir);
}

class SpoolerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path()
            / ("vh-spooler-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        m_install = (m_dir / "install folder 'x'").string() + "/";
        m_store = reg::makeMemoryStore();
        ASSERT_TRUE(install(*m_store, {m_install, VH_BINARY_DIR "/prinzo/prinzo-spooler", "/bin/true", ""}));
        // The conversion tools run for real; every other program the spooler starts is recorded.
        m_launcher.passThrough = [](const SpawnOptions& o) {
            return o.program == toolPath("gs") || o.program == toolPath("pdftotext")
                || o.program == toolPath("pdftocairo") || o.program == toolPath("pdfinfo");
        };
        m_recorder = (m_dir / "rec dir" / "record.sh").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // prinzo.ini with these lines in section Parameters (and a ProcessPDF that records its calls).
    void settings(const std::string& lines)
    {
        std::string ini
            = "[Parameters]\r\nProcessPDF=" + shellQuote(m_recorder) + " 'a b' -EndConvert\r\n" + lines;
        ASSERT_TRUE(writeFileAtomic(m_install + "prinzo/res/prinzo.ini", ini));
        m_settings = ini;
    }
    std::string job(const std::string& name, const std::string& ps)
    {
        std::string path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary) << ps;
        return path;
    }
    // The recorded calls of `program` as "arg|arg|>where": what it was given, and where its output
    // went (nowhere, for programs the spooler leaves running, so that a reader of the spooler's
    // output never waits for them). Only detached starts count: nobody waits for these programs.
    std::vector<std::string> detachedCalls(const std::string& program)
    {
        std::vector<std::string> calls;
        for (const auto& call : m_launcher.callsOf(program)) {
            std::string line;
            for (const auto& a : call.options.arguments)
                line += a + "|";
            line += call.options.output == Output::Discard ? ">/dev/null" : ">inherited";
            calls.push_back(call.waited ? "waited for: " + line : line);
        }
        return calls;
    }
    std::vector<std::string> processPdfCalls() { return detachedCalls(m_recorder); }
    Spooler makeSpooler(decltype(SpoolerOptions::askSaveAs) askSaveAs = {})
    {
        return Spooler({m_install, std::move(askSaveAs), &m_launcher});
    }
    std::string info(const std::string& pdf) { return run("pdfinfo", {pdf}, m_dir); }
    std::string text(const std::string& pdf) { return run("pdftotext", {pdf, "-"}, m_dir); }

    fs::path m_dir;
    std::string m_install;
    std::string m_recorder;
    std::string m_settings;
    std::unique_ptr<reg::RegistryStore> m_store;
    RecordingLauncher m_launcher;
};

TEST_F(SpoolerTest, NamesThePdfAsTheSettingsSay)
{
    // A settings file value cannot hold a line break; everything else goes.
    fs::path odd = m_dir / "out $(touch pwned) \"q\" 'x' \xff";
    struct Case {
        const char* name;
        std::string lines, title, expected;
    };
    const Case cases[] = {
        {"same as document", "Output File=SAMEASDOCUMENT\r\n", "Minutes.odt",
            m_install + "prinzo/output/Minutes.pdf"},
        {"bare name in the output folder", "Output File=report\r\nOutput Folder=" + odd.string() + "/\r\n",
            "x", (odd / "report.pdf").string()},
        {"full path", "Output File=" + (odd / "full $(x).pdf").string() + "\r\n", "x",
            (odd / "full $(x).pdf").string()},
        {"automatic name without a dialog", "Output File=\r\n", "Plan 2.xls",
            m_install + "prinzo/output/Plan 2.pdf"},
    };
    Spooler spooler = makeSpooler();
    std::string input = job("in.ps", makeJob(2, "Hello"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.lines);
        JobOutcome outcome = spooler.printJob(c.title, input);
        EXPECT_TRUE(outcome.made) << outcome.reason;
        EXPECT_EQ(outcome.pdf, c.expected);
        EXPECT_NE(info(c.expected).find("Pages:           2"), std::string::npos);
        EXPECT_NE(text(c.expected).find("Hello page 2"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(m_dir / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    // The settings file is the user's: the spooler only reads it.
    EXPECT_EQ(*readFile(m_install + "prinzo/res/prinzo.ini"), m_settings);
    // One ProcessPDF per job, with its arguments as written.
    auto calls = processPdfCalls();
    ASSERT_EQ(calls.size(), 4u);
    for (const auto& call : calls)
        EXPECT_EQ(call, "a b|-EndConvert|>/dev/null");
}

// A name of the spooler's own (automatic, or "same as document") never replaces a file: three jobs
// of one title give three PDFs. A name the user gave (settings, dialog) replaces as asked.
TEST_F(SpoolerTest, AnAutomaticNameNeverReplacesAFileAndAGivenNameDoes)
{
    const std::string out = m_install + "prinzo/output/", shared = (m_dir / "shared").string() + "/";
    struct Case {
        const char* name;
        std::string lines, title;
        std::optional<std::string> dialogAnswer;
        std::vector<std::string> pdfs; // after three jobs, the first one's first
    };
    const Case cases[] = {
        {"same as document", "Output File=SAMEASDOCUMENT\r\n", "report.pdf", {},
            {out + "report.pdf", out + "report (2).pdf", out + "report (3).pdf"}},
        {"automatic, no dialog", "Output File=\r\nOutput Folder=" + shared + "\r\n", "Untitled", {},
            {shared + "Untitled.pdf", shared + "Untitled (2).pdf", shared + "Untitled (3).pdf"}},
        {"fixed name", "Output File=fixed\r\n", "report.pdf", {}, {out + "fixed.pdf"}},
        {"full path", "Output File=" + shared + "full.pdf\r\n", "report.pdf", {}, {shared + "full.pdf"}},
        {"the dialog's answer", "Output File=\r\n", "report.pdf", shared + "chosen.pdf",
            {shared + "chosen.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.lines);
        decltype(SpoolerOptions::askSaveAs) ask;
        if (c.dialogAnswer)
            ask = [&](const std::string&) { return c.dialogAnswer; };
        Spooler spooler = makeSpooler(ask);
        std::vector<std::string> made;
        for (int n = 1; n <= 3; ++n) {
            JobOutcome outcome
                = spooler.printJob(c.title, job("in.ps", makeJob(1, "Run " + std::to_string(n))));
            ASSERT_TRUE(outcome.made) << outcome.reason;
            made.push_back(outcome.pdf);
        }
        EXPECT_EQ(*readFile(m_install + "prinzo/lastpdf.txt"), made.back());
        const bool replaces = c.pdfs.size() == 1;
        EXPECT_EQ(made, replaces ? std::vector<std::string>(3, c.pdfs[0]) : c.pdfs);
        for (size_t i = 0; i < c.pdfs.size(); ++i)
            EXPECT_NE(text(c.pdfs[i]).find("Run " + std::to_string(replaces ? 3 : i + 1)), std::string::npos)
                << c.pdfs[i];
    }
    for (const auto& e : fs::directory_iterator(shared))
        EXPECT_EQ(e.path().filename().string().rfind(".prinzo-", 0), std::string::npos)
            << "left behind: " << e.path();
}

// Printers of several users that share an output folder, each naming its PDF "report" at the same
// moment: every PDF gets a name of its own.
TEST_F(SpoolerTest, SpoolersRacingForOneAutomaticNameEachGetTheirOwn)
{
    constexpr int kSpoolers = 8;
    const std::string shared = (m_dir / "shared").string() + "/";
    std::vector<std::unique_ptr<reg::RegistryStore>> stores;
    std::vector<std::unique_ptr<RecordingLauncher>> launchers;
    std::vector<Spooler> spoolers;
    for (int i = 0; i < kSpoolers; ++i) {
        std::string folder = (m_dir / ("user" + std::to_string(i))).string() + "/";
        stores.push_back(reg::makeMemoryStore());
        ASSERT_TRUE(
            install(*stores.back(), {folder, VH_BINARY_DIR "/prinzo/prinzo-spooler", "/bin/true", ""}));
        ASSERT_TRUE(writeFileAtomic(folder + "prinzo/res/prinzo.ini",
            "[Parameters]\r\nOutput File=\r\nOutput Folder=" + shared + "\r\n"));
        launchers.push_back(std::make_unique<RecordingLauncher>());
        launchers.back()->passThrough = [](const SpawnOptions& o) { return o.program == toolPath("gs"); };
        spoolers.push_back(Spooler({folder, {}, launchers.back().get()}));
    }
    std::vector<JobOutcome> outcomes(kSpoolers);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kSpoolers; ++i)
            threads.emplace_back([&, i] {
                outcomes[i] = spoolers[i].printJob(
                    "report", job("in" + std::to_string(i) + ".ps", makeJob(1, "User " + std::to_string(i))));
            });
    }
    std::set<std::string> names;
    for (int i = 0; i < kSpoolers; ++i) {
        ASSERT_TRUE(outcomes[i].made) << outcomes[i].reason;
        names.insert(outcomes[i].pdf);
        EXPECT_NE(text(outcomes[i].pdf).find("User " + std::to_string(i)), std::string::npos)
            << outcomes[i].pdf;
    }
    EXPECT_EQ(names.size(), size_t(kSpoolers));
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), kSpoolers);
    EXPECT_TRUE(names.count(shared + "report.pdf") && names.count(shared + "report (8).pdf"));
}

TEST_F(SpoolerTest, OpensAndMailsThePdfWhenTheSettingsSay)
{
    settings("Output File=" + (m_dir / "shown $(x).pdf").string() + "\r\nAutolaunch=1\r\nEmail=1\r\n");
    Spooler spooler = makeSpooler();
    JobOutcome outcome = spooler.printJob("t", job("in.ps", makeJob(1, "Shown")));
    ASSERT_TRUE(outcome.made) << outcome.reason;
    EXPECT_EQ(detachedCalls(toolPath("xdg-open")), std::vector<std::string> {outcome.pdf + "|>/dev/null"});
    EXPECT_EQ(detachedCalls(toolPath("xdg-email")),
        std::vector<std::string> {"--attach|" + outcome.pdf + "|>/dev/null"});

    // Without a desktop session the PDF is made all the same, and neither opened nor mailed; the
    // job's ProcessPDF still runs.
    settings("Output File=" + (m_dir / "unseen.pdf").string() + "\r\nAutolaunch=1\r\nEmail=1\r\n");
    Spooler unseen({.installFolder = m_install, .askSaveAs = {}, .launcher = &m_launcher, .desktop = false});
    outcome = unseen.printJob("t", job("in.ps", makeJob(1, "Unseen")));
    ASSERT_TRUE(outcome.made) << outcome.reason;
    EXPECT_EQ(detachedCalls(toolPath("xdg-open")).size(), 1u);
    EXPECT_EQ(detachedCalls(toolPath("xdg-email")).size(), 1u);
    EXPECT_EQ(processPdfCalls().size(), 2u);
}

TEST_F(SpoolerTest, AsksForTheNameWhenADialogCanAndRunsProcessPdfWhenCancelled)
{
    settings("Output File=\r\n");
    std::vector<std::string> suggestions;
    std::optional<std::string> answer = (m_dir / "chosen.pdf").string();
    Spooler spooler = makeSpooler([&](const std::string& s) {
        suggestions.push_back(s);
        return answer;
    });
    std::string input = job("in.ps", makeJob(1, "Asked"));
    JobOutcome chosen = spooler.printJob("Letter.doc", input);
    EXPECT_TRUE(chosen.made) << chosen.reason;
    EXPECT_EQ(chosen.pdf, (m_dir / "chosen.pdf").string());
    EXPECT_EQ(suggestions, (std::vector<std::string> {m_install + "prinzo/output/Letter.pdf"}));

    answer.reset();
    JobOutcome cancelled = spooler.printJob("Letter.doc", input);
    EXPECT_FALSE(cancelled.made);
    EXPECT_NE(readFile(m_install + "prinzo/prinzo.log")->find("cancelled"), std::string::npos);
    EXPECT_EQ(processPdfCalls().size(), 2u);
}

TEST_F(SpoolerTest, CombinedJobsMakeOnePdfWithAllPages)
{
    settings(
        "Combine Documents=1\r\nOutput File=combined\r\nOutput Folder=" + m_install + "prinzo/output/\r\n");
    Spooler spooler = makeSpooler();
    std::string noEof = makeJob(1, "Second");
    noEof.erase(noEof.find("%%EOF"));
    ASSERT_TRUE(spooler.printJob("one", job("1.ps", makeJob(2, "First"))).made);
    JobOutcome second = spooler.printJob("two", job("2.ps", noEof));
    ASSERT_TRUE(second.made) << second.reason;
    EXPECT_NE(info(second.pdf).find("Pages:           3"), std::string::npos);
    std::string all = text(second.pdf);
    EXPECT_LT(all.find("First page 2"), all.find("Second page 1"));
    std::string jobs = *readFile(m_install + "prinzo/temp.ps");
    EXPECT_EQ(jobs.find("%%EOF"), jobs.rfind("%%EOF", jobs.size() - 7)); // exactly two, one per job
    EXPECT_EQ(jobs.substr(jobs.size() - 6), "%%EOF\n");

    settings("Combine Documents=0\r\nOutput File=alone\r\n");
    JobOutcome alone = spooler.printJob("three", job("3.ps", makeJob(1, "Alone")));
    EXPECT_NE(info(alone.pdf).find("Pages:           1"), std::string::npos);
}

TEST_F(SpoolerTest, ConversionParametersAndStartUpFilesTakeEffect)
{
    Spooler spooler = makeSpooler();
    std::string input = job("in.ps", makeJob(1, "Sized"));
    settings("Output File=level\r\nConversion Parameters=-sDEVICE=pdfwrite -q -dPDFSETTINGS=/prepress "
             "-dCompatibilityLevel=1.2 -dNOPAUSE -dBATCH\r\n");
    JobOutcome level = spooler.printJob("t", input);
    ASSERT_TRUE(level.made) << level.reason;
    EXPECT_EQ(readFile(level.pdf)->substr(0, 8), "%PDF-1.2");
    EXPECT_NE(info(level.pdf).find("612 x 792"), std::string::npos); // letter unless told otherwise

    // The paper size line as Inkrest activates it.
    std::string init = *readFile(m_install + "prinzo/res/convert/gs_init.ps");
    const std::string marker = "Optionally choose a default paper size other than U.S. letter.\r\n";
    size_t at = init.find(marker);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(init.substr(at + marker.size(), 7), "% (a4) ");
    init.erase(at + marker.size(), 2);
    ASSERT_TRUE(writeFileAtomic(m_install + "prinzo/res/convert/gs_init.ps", init));
    settings("Output File=a4\r\n");
    EXPECT_NE(info(spooler.printJob("t", input).pdf).find("595 x 842"), std::string::npos);
    // A job that sets its own size keeps it.
    JobOutcome own = spooler.printJob("t", job("own.ps", makeJob(1, "Own", "300 400")));
    EXPECT_NE(info(own.pdf).find("300 x 400"), std::string::npos);
}

TEST_F(SpoolerTest, RotationSettingTurnsPagesWithSidewaysText)
{
    std::string sideways = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n/Helvetica findfont 14 "
                           "scalefont setfont\n";
    for (int line = 0; line < 20; ++line)
        sideways += "gsave " + std::to_string(100 + line * 20)
            + " 72 translate 90 rotate 0 0 moveto "
              "(Sideways text that reads from bottom to top) show grestore\n";
    sideways += "showpage\n%%EOF\n";
    std::string input = job("side.ps", sideways);
    Spooler spooler = makeSpooler();
    std::string pdfwr = m_install + "prinzo/res/convert/gs_pdfwr.ps";
    std::string byPage = *readFile(pdfwr);
    ASSERT_NE(byPage.find("/AutoRotatePages /PageByPage"), std::string::npos);

    settings("Output File=rotated\r\n");
    EXPECT_NE(info(spooler.printJob("t", input).pdf).find("Page rot:        90"), std::string::npos);
    std::string none = byPage;
    none.replace(none.find("/AutoRotatePages /PageByPage"), 28, "/AutoRotatePages /None");
    ASSERT_TRUE(writeFileAtomic(pdfwr, none));
    settings("Output File=upright\r\n");
    EXPECT_NE(info(spooler.printJob("t", input).pdf).find("Page rot:        0"), std::string::npos);

    // "Rotate all pages": every page of every combined job turns, upright or not, and keeps its
    // size and its text.
    settings("Output File=all\r\nRotate Pages=1\r\nCombine Documents=1\r\n");
    spooler.printJob("t", job("upright.ps", makeJob(2, "Upright")));
    std::string all = info(spooler.printJob("t", input).pdf);
    EXPECT_NE(all.find("Pages:           4"), std::string::npos) << all;
    for (int page = 1; page <= 4; ++page) {
        std::string pageInfo = run("pdfinfo",
            {"-f", std::to_string(page), "-l", std::to_string(page), m_install + "prinzo/output/all.pdf"},
            m_dir);
        SCOPED_TRACE(pageInfo);
        EXPECT_NE(pageInfo.find("rot:   90"), std::string::npos);
        EXPECT_NE(pageInfo.find("612 x 792"), std::string::npos);
    }
    EXPECT_NE(text(m_install + "prinzo/output/all.pdf").find("Upright page 2"), std::string::npos);
}

TEST_F(SpoolerTest, LowImageResolutionMakesSmallerPdfs)
{
    // A 600 x 600 photo-like image (smooth colour with noise), drawn 4 inches wide.
    std::string photo = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                        "/row 1800 string def /y 0 def 1 srand\n"
                        "72 200 translate 288 288 scale\n"
                        "600 600 8 [600 0 0 -600 0 600] {\n"
                        "  0 1 599 { /x exch def\n"
                        "    row x 3 mul x y add 2 idiv rand 31 mod add 255 and put\n"
                        "    row x 3 mul 1 add y rand 17 mod add 255 and put\n"
                        "    row x 3 mul 2 add x 2 idiv 128 add rand 23 mod add 255 and put } for\n"
                        "  /y y 1 add def row } false 3 colorimage\nshowpage\n%%EOF\n";
    std::string input = job("photo.ps", photo);
    Spooler spooler = makeSpooler();
    std::string pdfwr = m_install + "prinzo/res/convert/gs_pdfwr.ps";
    std::string original = *readFile(pdfwr);
    // The Image page's edit: keep the marker and one character after it, then the fragment.
    auto choose = [&](const std::string& level) {
        std::string fragment = *readFile(m_install + "prinzo/res/utilities/" + level + ".set");
        size_t g = original.find("/.prepressACSImageDict mark\r\n");
        size_t h = original.find(".dicttomark readonly\r\n\r\n.dicttomark readonly", g);
        ASSERT_NE(h, std::string::npos);
        ASSERT_TRUE(writeFileAtomic(pdfwr, original.substr(0, g + 30) + fragment + original.substr(h)));
    };
    std::map<std::string, uintmax_t> sizes;
    for (const std::string level : {"High", "Medium", "Low"}) {
        choose(level);
        settings("Output File=" + level + "\r\n");
        JobOutcome outcome = spooler.printJob("photo", input);
        ASSERT_TRUE(outcome.made) << level << ": " << outcome.reason;
        sizes[level] = fs::file_size(outcome.pdf);
    }
    EXPECT_LT(sizes["Low"], sizes["Medium"]);
    EXPECT_LT(sizes["Medium"], sizes["High"]);

    // A conversion that asks for a level made for a purpose keeps that level's own images: the
    // screen level shrinks them although High is chosen.
    choose("High");
    settings("Output File=screen\r\nConversion Parameters=-sDEVICE=pdfwrite -q -dPDFSETTINGS=/screen\r\n");
    JobOutcome screen = spooler.printJob("photo", input);
    ASSERT_TRUE(screen.made) << screen.reason;
    EXPECT_LT(fs::file_size(screen.pdf), sizes["Medium"]);
}

TEST_F(SpoolerTest, FailedConversionStillRunsProcessPdfAndLeavesNoPartialPdf)
{
    settings("Output File=broken\r\n");
    Spooler spooler = makeSpooler();
    JobOutcome outcome = spooler.printJob("bad", job("bad.ps", "%!PS\n/Helvetica findfont nosuchoperator\n"));
    EXPECT_FALSE(outcome.made);
    EXPECT_NE(outcome.reason.find("gs"), std::string::npos);
    EXPECT_NE(outcome.reason.find("the job uses \"nosuchoperator\", which PostScript does not define"),
        std::string::npos)
        << outcome.reason;
    EXPECT_FALSE(fs::exists(m_install + "prinzo/output/broken.pdf"));
    for (const auto& e : fs::directory_iterator(m_install + "prinzo/output"))
        ADD_FAILURE() << "left behind: " << e.path();
    // A job that fails half-way, after gs has written pages, leaves the earlier PDF of that name
    // as it was.
    ASSERT_TRUE(spooler.printJob("good", job("good.ps", makeJob(2, "Good"))).made);
    std::string good = *readFile(m_install + "prinzo/output/broken.pdf");
    std::string halfway = makeJob(3, "Half");
    halfway.insert(halfway.find("%%Page: 3 3"), "nosuchoperator\n");
    EXPECT_FALSE(spooler.printJob("half", job("half.ps", halfway)).made);
    EXPECT_TRUE(*readFile(m_install + "prinzo/output/broken.pdf") == good) << "the earlier PDF was touched";
    EXPECT_EQ(
        std::distance(fs::directory_iterator(m_install + "prinzo/output"), fs::directory_iterator()), 1);
    EXPECT_NE(readFile(m_install + "prinzo/prinzo.log")->find("bad: no PDF"), std::string::npos);

    JobOutcome missing = spooler.printJob("gone", (m_dir / "nothing.ps").string());
    EXPECT_FALSE(missing.made);
    EXPECT_EQ(processPdfCalls().size(), 4u);
}

// An office application hands its print over as a PDF: gs makes the PDF from it directly, and
// its PostScript (pages with their DSC comments, for the tools) is made once a tool asks: the PDF
// within it, each page drawn by gs's PDF reader, no cairo rendering.
TEST_F(SpoolerTest, PdfJobsAreMadeDirectlyAndRenderedForTheToolsOnDemand)
{
    settings("Output File=rendered\r\n");
    Spooler spooler = makeSpooler();
    std::string pdf;
    for (int pages : {3, 130}) {
        SCOPED_TRACE(pages);
        m_launcher.calls.clear();
        pdf = (m_dir / ("printed " + std::to_string(pages) + ".pdf")).string();
        ASSERT_NE(pdfOfPostScript(job("printed.ps", makeJob(pages, "Rendered")), pdf, m_dir), "<failed>");
        JobOutcome outcome = spooler.printJob("printed.doc", pdf);
        ASSERT_TRUE(outcome.made) << outcome.reason;
        std::string words = text(outcome.pdf);
        EXPECT_NE(words.find("Rendered page 1\n"), std::string::npos);
        EXPECT_NE(words.find("Rendered page " + std::to_string(pages) + "\n"), std::string::npos);
        EXPECT_NE(
            info(outcome.pdf).find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos);

        ASSERT_TRUE(spooler.prepareJobFile());
        ASSERT_TRUE(spooler.prepareJobFile()); // nothing left to render
        EXPECT_TRUE(m_launcher.callsOf(toolPath("pdftocairo")).empty());
        EXPECT_FALSE(fs::exists(m_install + "prinzo/temp.pdfjob"));
        std::string stored = *readFile(m_install + "prinzo/temp.ps");
        EXPECT_EQ(stored.rfind("%!PS-Adobe-3.0", 0), 0u);
        std::string last = "%%Page: " + std::to_string(pages) + " " + std::to_string(pages) + "\n";
        EXPECT_NE(stored.find(last), std::string::npos);
        EXPECT_EQ(stored.find("%%Page: " + std::to_string(pages + 1) + " "), std::string::npos);
        ASSERT_TRUE(spooler.extractText());
        std::string extracted = *readFile(m_install + "prinzo/temp.txt");
        EXPECT_NE(extracted.find("Rendered page " + std::to_string(pages) + "\n"), std::string::npos);
        EXPECT_EQ(std::count(extracted.begin(), extracted.end(), '\f'), pages);
    }
    // Wanted as PostScript at once, a PDF job is drawn by gs's reader too; one with transparency
    // at a level without it is rendered by cairo, past 40 pages a part in page ranges at once, one
    // per processor.
    const std::pair<std::string, size_t> wanted[] = {{pdf, 0},
        {job("translucent.pdf", translucentPdf(130)),
            std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 3)}};
    for (const auto& [wantedPdf, cairoRuns] : wanted) {
        m_launcher.calls.clear();
        settings("Output File=rendered\r\nRotate Pages=1\r\n");
        ASSERT_TRUE(spooler.printJob("printed.doc", wantedPdf).made);
        EXPECT_EQ(m_launcher.callsOf(toolPath("pdftocairo")).size(), cairoRuns);
        EXPECT_NE(readFile(m_install + "prinzo/temp.ps")->find("%%Page: 130 130\n"), std::string::npos);
    }
    settings("Output File=rendered\r\n");

    // A PDF that neither gs nor cairo can read fails the job and leaves the last job as it was; the
    // waiting converter still hears of the job's end.
    size_t before = processPdfCalls().size();
    std::string lastJob = *readFile(m_install + "prinzo/temp.ps");
    JobOutcome broken = spooler.printJob("broken.doc", job("broken.pdf", "%PDF-1.4\nnot a document\n"));
    EXPECT_FALSE(broken.made);
    EXPECT_NE(broken.reason.find("rendered as PostScript"), std::string::npos) << broken.reason;
    EXPECT_NE(readFile(m_install + "prinzo/prinzo.log")->find("gs found no pages"), std::string::npos);
    EXPECT_EQ(processPdfCalls().size(), before + 1);
    EXPECT_FALSE(fs::exists(m_install + "prinzo/temp.pdfjob"));
    EXPECT_TRUE(*readFile(m_install + "prinzo/temp.ps") == lastJob);
}

// At the installed PDF level (1.3), which knows no transparency, a PDF job keeps its words: the
// ligatures and the Chinese and Japanese text of an office export read as they do in the job, and
// a page that uses transparency stays text, only its translucent square flattened.
TEST_F(SpoolerTest, PdfJobsKeepTheirWordsAtALevelWithoutTransparency)
{
    struct Case {
        const char* name;
        std::string pdf;
        int pages;
    };
    const Case cases[] = {
        {"ligatures, Chinese, Japanese", VH_SOURCE_DIR "/testing/documents/languages.pdf", 1},
        {"transparency", job("translucent.pdf", translucentPdf(3)), 3},
    };
    Spooler spooler = makeSpooler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings("Output File=" + (m_dir / "out.pdf").string() + "\r\n");
        JobOutcome outcome = spooler.printJob("words.doc", c.pdf);
        ASSERT_TRUE(outcome.made) << outcome.reason;
        EXPECT_EQ(readFile(outcome.pdf)->substr(0, 8), "%PDF-1.3");
        std::string words = text(outcome.pdf);
        EXPECT_EQ(words, text(c.pdf));
        EXPECT_EQ(std::count(words.begin(), words.end(), '\f'), c.pages);
        EXPECT_EQ(words.find("\f\f"), std::string::npos) << "a page without text";
    }
    // The square is still half red over white; the words beside it are no picture.
    std::string ppm
        = run("pdftoppm", {"-r", "18", "-f", "1", "-l", "1", (m_dir / "out.pdf").string()}, m_dir);
    const std::string header = "P6\n149 211\n255\n";
    ASSERT_EQ(ppm.rfind(header, 0), 0u) << ppm.substr(0, 20);
    size_t pixel = header.size() + 3 * (110 * 149 + 100); // (400, 400) in points from the bottom left
    ASSERT_LT(pixel + 2, ppm.size());
    auto channel = [&](int k) { return static_cast<unsigned char>(ppm[pixel + k]); };
    EXPECT_GE(channel(0), 248);
    EXPECT_NEAR(channel(1), 128, 8);
    EXPECT_NEAR(channel(2), 128, 8);
}

// PDF jobs combined are drawn by gs's PDF reader, each PDF's fonts under subset tags of its own;
// the PDF of both reads as the two did: ligatures, Chinese and Japanese, and two sheets exported
// alone, whose subsets have one tag and the second's glyphs begin with the first's.
TEST_F(SpoolerTest, CombinedPdfJobsKeepEveryLetter)
{
    const std::string documents = VH_SOURCE_DIR "/testing/documents/";
    const std::pair<const char*, const char*> cases[] = {{"a4", "languages"}, {"sheet1", "sheet2"}};
    Spooler spooler = makeSpooler();
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(second);
        settings("Output File=" + (m_dir / "both.pdf").string() + "\r\n");
        ASSERT_TRUE(spooler.printJob(first, documents + first + ".pdf").made);
        settings("Output File=" + (m_dir / "both.pdf").string() + "\r\nCombine Documents=1\r\n");
        JobOutcome both = spooler.printJob(second, documents + second + ".pdf");
        ASSERT_TRUE(both.made) << both.reason;
        EXPECT_EQ(run("pdffonts", {both.pdf}, m_dir).find("Type 3"), std::string::npos)
            << "glyphs drawn as pictures";
        EXPECT_EQ(text(both.pdf), text(documents + first + ".pdf") + text(documents + second + ".pdf"));
    }
}

// PDF jobs with landscape pages combined after another PDF job: every page keeps its own size and
// orientation, as in the documents printed. "Rotate all pages" (at the installed parameters) turns
// every page a quarter turn, of the first job alone and of all combined.
TEST_F(SpoolerTest, CombinedPdfJobsKeepEachPagesOrientation)
{
    const std::string documents = VH_SOURCE_DIR "/testing/documents/";
    // A job of landscape pages only (as a workbook's chart sheet prints) and one of mixed pages.
    const std::string wide = (m_dir / "wide.pdf").string();
    ASSERT_NE(
        pdfOfPostScript(job("wide.ps",
                            "%!PS\n<< /PageSize [842 595] >> setpagedevice /Helvetica findfont 20 scalefont "
                            "setfont 72 300 moveto (A chart across the page) show showpage\n"),
            wide, m_dir),
        "<failed>");
    // Each page's width and height as a reader shows it (a page turned by 90 degrees shows its
    // width as its height).
    auto sizes = [&](const std::string& pdf) {
        std::string info = run("pdfinfo", {"-f", "1", "-l", "99", pdf}, m_dir);
        std::vector<std::pair<double, double>> found;
        for (size_t at = info.find("\nPage "); at != std::string::npos; at = info.find("\nPage ", at + 1)) {
            int page = 0, turn = 0;
            double width = 0, height = 0;
            if (std::sscanf(info.c_str() + at, "\nPage %d size: %lf x %lf", &page, &width, &height) == 3)
                found.emplace_back(width, height);
            else if (std::sscanf(info.c_str() + at, "\nPage %d rot: %d", &page, &turn) == 2 && turn % 180
                && !found.empty())
                std::swap(found.back().first, found.back().second);
        }
        return found;
    };
    auto expectSizes = [&](const std::string& pdf, const std::vector<std::string>& jobs, bool turned) {
        std::vector<std::pair<double, double>> expected;
        for (const std::string& one : jobs)
            for (auto [width, height] : sizes(one))
                expected.emplace_back(turned ? height : width, turned ? width : height);
        auto made = sizes(pdf);
        ASSERT_EQ(made.size(), expected.size());
        for (size_t page = 0; page < made.size(); ++page) {
            EXPECT_NEAR(made[page].first, expected[page].first, 1) << "page " << page + 1;
            EXPECT_NEAR(made[page].second, expected[page].second, 1) << "page " << page + 1;
        }
    };
    for (const std::string turn : {"",
             "Rotate Pages=1\r\nConversion Parameters=-sDEVICE=pdfwrite -q "
             "-dPDFSETTINGS=/prepress -dCompatibilityLevel=1.3\r\n"}) {
        SCOPED_TRACE(turn);
        Spooler spooler = makeSpooler();
        settings("Output File=" + (m_dir / "both.pdf").string() + "\r\n" + turn);
        JobOutcome first = spooler.printJob("a4", documents + "a4.pdf");
        ASSERT_TRUE(first.made) << first.reason;
        expectSizes(first.pdf, {documents + "a4.pdf"}, !turn.empty());
        settings("Output File=" + (m_dir / "both.pdf").string() + "\r\nCombine Documents=1\r\n" + turn);
        ASSERT_TRUE(spooler.printJob("wide", wide).made);
        JobOutcome both = spooler.printJob("landscape", documents + "landscape.pdf");
        ASSERT_TRUE(both.made) << both.reason;
        expectSizes(both.pdf, {documents + "a4.pdf", wide, documents + "landscape.pdf"}, !turn.empty());
    }
}

// A Type 1 font that cairo embeds is defined under the name its pages select it by; combined, the
// font keeps that name too, and its words keep their widths instead of a stand-in font's.
TEST_F(SpoolerTest, CombinedPdfJobsKeepTheirType1Fonts)
{
    const std::string pdf = (m_dir / "bold.pdf").string();
    ASSERT_NE(pdfOfPostScript(job("bold.ps",
                                  "%!PS\n/Helvetica-Bold findfont 20 scalefont setfont 72 300 moveto "
                                  "(Wide words in bold) show showpage\n"),
                  pdf, m_dir),
        "<failed>");
    Spooler spooler = makeSpooler();
    settings("Output File=" + (m_dir / "both.pdf").string() + "\r\n");
    ASSERT_TRUE(spooler.printJob("first", pdf).made);
    settings("Output File=" + (m_dir / "both.pdf").string() + "\r\nCombine Documents=1\r\n");
    JobOutcome both = spooler.printJob("second", pdf);
    ASSERT_TRUE(both.made) << both.reason;
    // The words' boxes: left and right edges of each, as pdftotext places them.
    auto edges = [&](const std::string& file) {
        std::string boxes = run("pdftotext", {"-bbox", file, "-"}, m_dir), found;
        for (size_t at = boxes.find("<word xMin=\""); at != std::string::npos;
             at = boxes.find("<word xMin=\"", at + 1)) {
            size_t xMax = boxes.find("xMax=\"", at) + 6;
            found += boxes.substr(at + 12, 5) + "-" + boxes.substr(xMax, 5) + " ";
        }
        return found;
    };
    const std::string one = edges(pdf);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(edges(both.pdf), one + one);
}

// What comes after a PDF job that was never rendered: a job combined with it renders it first;
// the text, character and stationery files and regen.sh render it too.
TEST_F(SpoolerTest, APdfJobIsRenderedOnceAJobIsCombinedWithItOrAToolReadsIt)
{
    Spooler spooler = makeSpooler();
    auto pdfOf = [&](const std::string& title) {
        std::string pdf = (m_dir / (title + ".pdf")).string();
        EXPECT_NE(pdfOfPostScript(job(title + ".ps", makeJob(1, title)), pdf, m_dir), "<failed>");
        return pdf;
    };
    settings("Output File=first\r\n");
    ASSERT_TRUE(spooler.printJob("first", pdfOf("first")).made);
    EXPECT_TRUE(fs::exists(m_install + "prinzo/temp.pdfjob"));
    settings("Output File=both\r\nCombine Documents=1\r\n");
    JobOutcome both = spooler.printJob("second", pdfOf("second"));
    ASSERT_TRUE(both.made) << both.reason;
    std::string all = text(both.pdf);
    EXPECT_NE(all.find("first page 1"), std::string::npos);
    EXPECT_LT(all.find("first page 1"), all.find("second page 1"));
    EXPECT_FALSE(fs::exists(m_install + "prinzo/temp.pdfjob"));

    settings("Output File=third\r\n");
    ASSERT_TRUE(spooler.printJob("third", pdfOf("third")).made);
    ASSERT_TRUE(spooler.extractText());
    std::string words = *readFile(m_install + "prinzo/temp.txt");
    EXPECT_NE(words.find("third page 1"), std::string::npos);
    EXPECT_EQ(words.find("second"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_install + "prinzo/temp.pdfjob"));
}

TEST_F(SpoolerTest, AutomaticStationeryLetsInkrestImposeBeforeTheConversion)
{
    // Inkrest's windowless imposition rewrites temp.ps; here a stand-in that marks the job.
    bool inkrestInstalled = true;
    m_launcher.onRun = [&](const SpawnOptions& o) -> Result<ExitStatus> {
        if (o.program != toolPath("inkrest") || o.arguments != std::vector<std::string> {"stationery"})
            return ExitStatus {.code = 2};
        if (!inkrestInstalled)
            return makeError("cannot start inkrest: No such file or directory", ENOENT);
        std::string jobs = *readFile(m_install + "prinzo/temp.ps");
        jobs.replace(jobs.find("(Plain"), 6, "(Imposed");
        EXPECT_TRUE(writeFileAtomic(m_install + "prinzo/temp.ps", jobs));
        return ExitStatus {};
    };
    Spooler spooler = makeSpooler();
    std::string input = job("in.ps", makeJob(1, "Plain"));
    settings("Output File=auto\r\nAutostationery=1\r\n");
    JobOutcome imposed = spooler.printJob("t", input);
    settings("Output File=off\r\nAutostationery=0\r\n");
    JobOutcome off = spooler.printJob("t", input);
    // Without Inkrest the job goes on and the log says why nothing was imposed.
    inkrestInstalled = false;
    settings("Output File=missing\r\nAutostationery=1\r\n");
    JobOutcome missing = spooler.printJob("t", input);

    // Inkrest was waited for, before the conversion that made the PDF.
    auto inkrest = m_launcher.callsOf(toolPath("inkrest"));
    ASSERT_EQ(inkrest.size(), 2u);
    EXPECT_TRUE(inkrest[0].waited);
    ASSERT_TRUE(imposed.made && off.made && missing.made);
    EXPECT_NE(text(imposed.pdf).find("Imposed page 1"), std::string::npos);
    EXPECT_NE(text(off.pdf).find("Plain page 1"), std::string::npos);
    EXPECT_NE(text(missing.pdf).find("Plain page 1"), std::string::npos);
    EXPECT_NE(readFile(m_install + "prinzo/prinzo.log")->find("needs Inkrest"), std::string::npos);
}

TEST_F(SpoolerTest, QueueTakesJobsInOrderAndRegenerateRemakesTheLastPdf)
{
    settings("Output File=SAMEASDOCUMENT\r\nCombine Documents=1\r\n");
    std::string spool = m_install + "prinzo/spool/";
    // PostScript and PDF jobs mixed: each PDF job is rendered while the one before it converts.
    for (const char* title : {"first", "second", "broken", "third", "fourth"}) {
        std::string ps = job(std::string(title) + ".ps", makeJob(1, title)), document = ps;
        if (title[0] != 'f') {
            document = (m_dir / (std::string(title) + ".pdf")).string();
            if (title[0] == 'b')
                std::ofstream(document) << "%PDF-1.4\nnot a document\n";
            else
                ASSERT_NE(pdfOfPostScript(ps, document, m_dir), "<failed>");
        }
        ASSERT_TRUE(printer::spoolJob(spool, title, document));
    }
    Spooler spooler = makeSpooler();
    EXPECT_EQ(spooler.runQueue(spool), 5);
    EXPECT_TRUE(printer::pendingJobs(spool).empty());
    EXPECT_TRUE(printer::takenJobs(spool).empty());
    for (const auto& e : fs::directory_iterator(m_install + "prinzo"))
        EXPECT_NE(e.path().filename().string().rfind(".work-", 0), 0u) << "left behind: " << e.path();
    EXPECT_NE(readFile(m_install + "prinzo/prinzo.log")->find("broken: no PDF"), std::string::npos);
    std::string pdf = m_install + "prinzo/output/fourth.pdf";
    std::string all = text(pdf);
    EXPECT_LT(all.find("first page 1"), all.find("second page 1"));
    EXPECT_LT(all.find("second page 1"), all.find("third page 1"));
    EXPECT_LT(all.find("third page 1"), all.find("fourth page 1"));
    EXPECT_EQ(all.find("broken"), std::string::npos);

    // Inkrest rewrites temp.ps, then regen.sh makes the same PDF anew.
    std::string jobs = *readFile(m_install + "prinzo/temp.ps");
    jobs.replace(jobs.find("(fourth page 1)"), 15, "(stamped page 1)");
    ASSERT_TRUE(writeFileAtomic(m_install + "prinzo/temp.ps", jobs));
    SpawnOptions regenScript;
    regenScript.program = m_install + "prinzo/res/regen.sh";
    auto regen = runProcess(regenScript, std::chrono::seconds(60));
    ASSERT_TRUE(regen && regen->success());
    EXPECT_NE(text(pdf).find("stamped page 1"), std::string::npos);
}

// A spooler killed while gs works leaves its job marked as printing and its work folder behind.
// The next run drops that job (no PDF, no ProcessPDF for it) and the dead spooler's folder, prints
// the next job, and leaves the folder of a spooler still at work alone.
TEST_F(SpoolerTest, TheNextRunDropsTheJobAndWorkFolderOfAKilledSpooler)
{
    settings("Output File=SAMEASDOCUMENT\r\n");
    const std::string spool = m_install + "prinzo/spool/", work = m_install + "prinzo/";
    auto ticket = printer::spoolJob(spool, "killed", job("killed.ps", makeJob(1, "Killed")));
    ASSERT_TRUE(ticket);
    // A gs that tells its process id once it has started, then takes its time.
    const std::string started = (m_dir / "gs started").string(), slowGs = (m_dir / "slow gs").string();
    ASSERT_TRUE(writeFileAtomic(slowGs,
        "#!/bin/sh\necho $$ > " + shellQuote(started + ".new") + " && mv " + shellQuote(started + ".new")
            + " " + shellQuote(started) + "\nexec sleep 60\n"));
    fs::permissions(slowGs, fs::perms::owner_all);
    SpawnOptions o;
    o.program = VH_BINARY_DIR "/prinzo/prinzo-spooler";
    o.arguments = {"--install", m_install, *ticket};
    o.environment = {{"VARNHOLT_TOOL_GS", slowGs}};
    o.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
    o.output = Output::Discard;
    auto killed = Process::start(o);
    ASSERT_TRUE(killed);
    vh::testing::waitUntil([&] { return fs::exists(started); }, std::chrono::seconds(30));
    auto gs = readFile(started);
    ::kill(killed->pid(), SIGKILL);
    killed->wait();
    ASSERT_TRUE(gs) << "gs never started";
    ::kill(std::stoi(*gs), SIGKILL);
    auto workFolders = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work))
            if (e.path().filename().string().rfind(".work-", 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    };
    ASSERT_EQ(workFolders().size(), 1u);
    ASSERT_EQ(printer::takenJobs(spool).size(), 1u);

    // Another spooler is at work: its folder is locked for as long as it lives.
    fs::create_directory(work + ".work-busy");
    int busy = ::open((work + ".work-busy").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    ASSERT_TRUE(printer::spoolJob(spool, "next", job("next.ps", makeJob(1, "Next"))));
    Spooler spooler = makeSpooler();
    EXPECT_EQ(spooler.runQueue(spool), 1);
    ::close(busy);
    EXPECT_NE(text(m_install + "prinzo/output/next.pdf").find("Next page 1"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_install + "prinzo/output/killed.pdf")) << "printed again";
    EXPECT_EQ(processPdfCalls().size(), 1u);
    EXPECT_TRUE(printer::takenJobs(spool).empty());
    EXPECT_TRUE(printer::pendingJobs(spool).empty());
    EXPECT_EQ(workFolders(), std::vector<std::string> {".work-busy"});
    std::string log = *readFile(m_install + "prinzo/prinzo.log");
    EXPECT_NE(log.find("job killed: not printed"), std::string::npos) << log;
    EXPECT_NE(log.find("removed the work folder"), std::string::npos) << log;
}

TEST_F(SpoolerTest, StationeryIsTheFirstPageOfTheLastJob)
{
    settings("Combine Documents=1\r\nOutput File=combined\r\n");
    Spooler spooler = makeSpooler();
    ASSERT_TRUE(spooler.printJob("one", job("1.ps", makeJob(2, "Earlier"))).made);
    ASSERT_TRUE(spooler.printJob("two", job("2.ps", makeJob(2, "Letterhead"))).made);
    ASSERT_TRUE(spooler.makeStationery());

    // Embedded in a job, it must not read as a page or a job end of its own.
    std::string eps = *readFile(m_install + "prinzo/stationery.eps");
    EXPECT_EQ(eps.substr(0, 11), "%!PS-Adobe-");
    EXPECT_EQ(eps.find("\n%%EOF"), std::string::npos);
    EXPECT_EQ(eps.find("\n%%Page:"), std::string::npos);
    std::string pdf = (m_dir / "stationery.pdf").string();
    run("gs",
        {"-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dEPSCrop", "-sOutputFile=" + pdf,
            m_install + "prinzo/stationery.eps"},
        m_dir);
    std::string drawn = text(pdf);
    EXPECT_NE(drawn.find("Letterhead page 1"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("page 2"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("Earlier"), std::string::npos) << drawn;
}

TEST(SpoolerText, JobBoundaries)
{
    EXPECT_EQ(withEofLine("%!PS\nshowpage\n%%EOF\n"), "%!PS\nshowpage\n%%EOF\n");
    EXPECT_EQ(withEofLine("%!PS\r\n%%EOF"), "%!PS\r\n%%EOF");
    EXPECT_EQ(withEofLine("%!PS\nshowpage"), "%!PS\nshowpage\n%%EOF\n");
    EXPECT_EQ(withEofLine("%!PS\n% not %%EOF\n"), "%!PS\n% not %%EOF\n%%EOF\n");

    EXPECT_EQ(lastJob("one\n%%EOF\ntwo\n%%EOF\n"), "two\n%%EOF\n");
    EXPECT_EQ(lastJob("one\r\n%%EOF\r\ntwo\r\n%%EOF\r\n\r\n"), "two\r\n%%EOF\r\n\r\n");
    EXPECT_EQ(lastJob("only\n%%EOF\n"), "only\n%%EOF\n");
    EXPECT_EQ(lastJob("a (%%EOF) b\n%%EOF\n"), "a (%%EOF) b\n%%EOF\n");
    // Stationery imposed on the pages ends its embedded document with "%%EOF" and "end".
    EXPECT_EQ(
        lastJob("one\n%%EOF\ntwo\r\n%%EOF\r\nend\r\npage\n%%EOF\n"), "two\r\n%%EOF\r\nend\r\npage\n%%EOF\n");
    EXPECT_EQ(
        lastJob("only\r\n%%EOF\r\nend\r\npage\r\n%%EOF\r\n"), "only\r\n%%EOF\r\nend\r\npage\r\n%%EOF\r\n");

    EXPECT_EQ(embeddableEps("%!PS-Adobe-3.0 EPSF-3.0\n%%Page: 1 1\ndraw\nshowpage\n%%EOF\n"),
        "%!PS-Adobe-3.0 EPSF-3.0\ndraw\nshowpage\n");
}

} // namespace
