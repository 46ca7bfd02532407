// inkrest-cli on a real PRINZO installation: documents printed to the printer, the tools run by
// the program itself, the regenerated PDFs read back with poppler's tools.
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "testing/page_pixels.h"
#include "testing/prinzo_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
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

using vh::testing::Box;
using vh::testing::paintedPixels;
using vh::testing::Ran;
using vh::testing::RenderedPage;

class EndToEnd : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(m_dir); }
    void SetUp() override
    {
        m_dir = fs::path(::testing::TempDir()) / ("inkrest e2e " + std::string(testName()));
        fs::remove_all(m_dir);
        auto install = vh::testing::PrinzoInstall::make(PRINZO_SETUP, m_dir, "install 'x' $(y)");
        ASSERT_TRUE(install) << install.error().description;
        ASSERT_TRUE(install->setSetting("Output File", "SAMEASDOCUMENT"));
        m_prinzo = *install;
        m_install = install->folder();
        m_environment = install->environment();
    }

    static std::string_view testName()
    {
        return ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    Ran run(const std::string& program, std::vector<std::string> arguments)
    {
        return vh::testing::runWithoutDisplay(
            program, std::move(arguments), m_environment, (m_dir / "output.txt").string(), 120s);
    }

    Ran cli(std::vector<std::string> arguments) { return run(INKREST_CLI, std::move(arguments)); }

    // Hands a PostScript job to the printer and waits for its PDF. Returns the PDF's path.
    std::string printJob(std::string_view title, const std::string& job)
    {
        auto made = m_prinzo->printAndWait(PRINZO_PRINT, title, job);
        EXPECT_TRUE(made) << made.error().description;
        return made ? *made : std::string();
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

    // Every page of `pdf`, rendered in grey at a low resolution, with its size and rotation.
    std::vector<RenderedPage> render(const std::string& pdf)
    {
        return vh::testing::renderPages(pdf, m_dir.string());
    }

    // One Inkrest tool, and where its overlay must paint at least `atLeast` pixels on every page.
    struct OverlayStep {
        std::vector<std::string> arguments;
        Box box;
        int atLeast;
    };

    // Runs the tool and checks its overlay on every page of the PDF made again against the pages
    // before; returns the pages as they are now.
    std::vector<RenderedPage> applyOverlay(
        const OverlayStep& step, const std::string& pdf, const std::vector<RenderedPage>& previous)
    {
        Ran ran = cli(step.arguments);
        EXPECT_EQ(ran.code, 0) << ran.output;
        std::vector<RenderedPage> now = render(pdf);
        EXPECT_EQ(now.size(), previous.size());
        for (size_t page = 0; page < std::min(now.size(), previous.size()); ++page)
            EXPECT_GE(paintedPixels(previous[page], now[page], step.box), step.atLeast)
                << "page " << page + 1;
        return now;
    }

    // Prints a letterhead (a grey bar down the left edge) and makes it the stationery.
    void makeLetterheadStationery()
    {
        const std::string letterhead = (m_dir / "letterhead.ps").string();
        ASSERT_TRUE(vh::writeFileAtomic(letterhead,
            "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n0.3 setgray 6 120 14 560 rectfill "
            "showpage\n%%EOF\n")
                        .ok());
        printJob("letterhead", letterhead);
        ASSERT_EQ(cli({"stationery", "create"}).code, 0);
    }

    std::string text(const std::string& pdf) { return run("pdftotext", {"-layout", pdf, "-"}).output; }
    std::string info(const std::string& pdf) { return run("pdfinfo", {"-l", "99", pdf}).output; }
    // The lines of pdfinfo on each page's size and rotation.
    std::string pageSizes(const std::string& pdf)
    {
        std::istringstream in(info(pdf));
        std::string lines;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Page ", 0) == 0)
                lines += line + "\n";
        return lines;
    }
    void setting(const std::string& key, const std::string& value)
    {
        ASSERT_TRUE(m_prinzo->setSetting(key, value));
    }
    std::string file(std::string_view relative)
    {
        auto r = vh::readFile(m_install + std::string(relative));
        return r ? *r : "<missing>";
    }

    fs::path m_dir;
    std::string m_install;
    std::optional<vh::testing::PrinzoInstall> m_prinzo;
    vh::testing::Environment m_environment;
};

// The words of a text (split at white space) and how often each occurs.
std::map<std::string, int> words(const std::string& text)
{
    std::map<std::string, int> out;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        ++out[word];
    return out;
}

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

// What the user types with accents is what the page shows and what a reader finds: the stamp
// (drawn, and text to search), a bookmark's title in the outline, a link word in any case.
TEST_F(EndToEnd, AccentedTextAsTyped)
{
    // Two pages in a font that shows Latin-1, each with the word in two cases.
    const std::string program
        = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
          "/Helvetica findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
          "/Encoding ISOLatin1Encoding def currentdict end /Latin exch definefont pop\n"
          "1 1 2 { /Latin findfont 14 scalefont setfont 72 700 moveto (Kapitel ) show 3 string cvs show\n"
          "72 680 moveto (Die \\334bersicht und die \\334BERSICHT.) show showpage } for\n";
    std::string pdf = print("Accents", program);
    std::vector<RenderedPage> before = render(pdf);
    ASSERT_EQ(before.size(), 2u);

    Ran stamped = cli({"stamp", "Ärger €"});
    ASSERT_EQ(stamped.code, 0) << stamped.output;
    std::vector<RenderedPage> after = render(pdf);
    for (size_t page = 0; page < after.size(); ++page)
        EXPECT_GE(paintedPixels(before[page], after[page], {220, 270, 390, 430}), 150) << "page " << page + 1;
    // The stamp runs diagonally: its letters come one a line.
    std::string letters;
    for (char c : run("pdftotext", {"-raw", "-f", "1", "-l", "1", pdf, "-"}).output)
        if (c != '\n' && c != ' ')
            letters += c;
    EXPECT_NE(letters.find("Ärger€"), std::string::npos) << letters;

    Ran marked = cli({"bookmark", "2:Übersicht (Seite 2)", "insert"});
    ASSERT_EQ(marked.code, 0) << marked.output;
    std::string json = run("qpdf", {"--json", "--json-key=outlines", pdf}).output;
    EXPECT_NE(json.find("\"title\": \"Übersicht (Seite 2)\""), std::string::npos) << json;

    Ran linked = cli({"links", "übersicht", "https://example.org/übersicht"});
    ASSERT_EQ(linked.code, 0) << linked.output;
    // Both cases of the word on both pages: four link annotations (their dictionaries are plain
    // text in the printer's PDF), the URL percent-encoded.
    EXPECT_EQ(count(file(pdf.substr(m_install.size())), "/URI(https://example.org/%C3%BCbersicht)"), 4u);
    std::string xml = run("pdftohtml", {"-xml", "-i", "-stdout", pdf}).output;
    EXPECT_EQ(
        count(xml, "<a href=\"https://example.org/%C3%BCbersicht\">Die Übersicht und die ÜBERSICHT"), 2u)
        << xml;
}

// Jobs as other programs print them, handed to the printer as they are: every overlay shows on
// every page. A book's front matter labels its pages in roman numerals ("%%Page: i 1"); a driver
// that paints every page white before its text would hide what is drawn under the page; a page
// that sets its size in the middle of its content (as gs's PostScript writer's pages do) paints
// itself white then too.
TEST_F(EndToEnd, OverlaysOnEveryPageOfJobsFromOtherPrograms)
{
    const auto job = [](std::initializer_list<const char*> labels, std::string_view pageStart) {
        std::string text = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(labels.size())
            + "\n%%EndComments\n%%BeginProlog\n/F { /Helvetica findfont 14 scalefont setfont } bind def\n"
              "/A4 { << /PageSize [595 842] >> setpagedevice } bind def\n%%EndProlog\n";
        int n = 0;
        for (const char* label : labels)
            text += "%%Page: " + std::string(label) + " " + std::to_string(++n) + "\n"
                + std::string(pageStart) + " 0 setgray F 72 700 moveto (Page " + std::string(label)
                + ") show showpage\n";
        return text + "%%EOF\n";
    };
    struct Case {
        const char* name;
        std::string job;
        bool stationery; // whether stationery shows: it lies under the page, so not under a white one
    };
    const Case cases[] = {
        {"labelled", job({"i", "ii", "1", "2"}, ""), true},
        {"opaque", job({"1", "2", "3"}, "1 setgray 0 0 612 792 rectfill"), false},
        {"sized in the page", job({"1", "2", "3"}, "gsave grestore A4"), true},
    };
    setting("Combine Documents", "0");
    ASSERT_NO_FATAL_FAILURE(makeLetterheadStationery());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ps = (m_dir / (std::string(c.name) + ".ps")).string();
        ASSERT_TRUE(vh::writeFileAtomic(ps, c.job).ok());
        std::string pdf = printJob(c.name, ps);
        std::vector<RenderedPage> previous = render(pdf);
        ASSERT_GE(previous.size(), 3u);
        std::vector<OverlayStep> steps
            = {{{"stamp", "ENTWURF"}, {220, 270, 390, 430}, 150}, {{"number"}, {285, 30, 325, 55}, 4}};
        if (c.stationery)
            steps.push_back({{"stationery", "impose"}, {6, 120, 20, 680}, 40});
        for (const auto& step : steps) {
            SCOPED_TRACE(step.arguments.front());
            previous = applyOverlay(step, pdf, previous);
        }
    }
}

// Documents made by the office suite, printed as our office path prints them (a PDF, then a cairo
// job): every overlay shows on the first page and on a later one, whatever the sizes of the pages.
// The documents are in testing/documents (made with "soffice --headless --convert-to pdf" from the
// .fodt files beside them).
TEST_F(EndToEnd, OverlaysShowOnEveryPageOfEverySize)
{
    struct Case {
        const char* name;
        std::vector<std::string> documents; // two: printed one after the other, combined
        size_t laterPage; // a page after the first one, 1-based
    };
    const Case cases[] = {
        {"A4", {"a4"}, 3},
        {"Letter", {"letter"}, 2},
        {"A4 and Letter pages mixed", {"mixed"}, 2},
        {"a landscape page in a portrait document", {"landscape"}, 2},
        {"two documents combined", {"a4", "letter"}, 4},
    };
    // Where each overlay paints, in the page's own points: the stamp's middle, the number at the
    // bottom centre, the letterhead's footer line at the lower left.
    const Box stampBox {220, 270, 390, 430}, numberBox {285, 30, 325, 55}, stationeryBox {40, 100, 262, 125};

    auto job = [&](const std::string& document) {
        std::string ps = (m_dir / (document + ".ps")).string();
        EXPECT_EQ(
            run("pdftocairo", {"-ps", VH_SOURCE_DIR "/testing/documents/" + document + ".pdf", ps}).code, 0);
        return ps;
    };
    // The stationery: the letterhead printed alone, then taken from the printer.
    setting("Combine Documents", "0");
    printJob("letterhead", job("letterhead"));
    ASSERT_EQ(cli({"stationery", "create"}).code, 0);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setting("Combine Documents", "0");
        std::string pdf;
        for (const auto& document : c.documents) {
            fs::remove(m_install + "prinzo/output/" + document + ".pdf");
            pdf = printJob(document, job(document));
            setting("Combine Documents", "1");
        }
        std::vector<RenderedPage> previous = render(pdf);
        ASSERT_GE(previous.size(), c.laterPage);

        struct Step {
            const char* name;
            std::vector<std::string> arguments;
            Box box;
            int atLeast; // pixels at 50 dots per inch
        };
        const Step steps[] = {
            {"stationery", {"stationery", "impose"}, stationeryBox, 40},
            {"stamp", {"stamp", "ENTWURF"}, stampBox, 200},
            {"page numbers", {"number"}, numberBox, 4},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            Ran ran = cli(step.arguments);
            ASSERT_EQ(ran.code, 0) << ran.output;
            std::vector<RenderedPage> now = render(pdf);
            ASSERT_EQ(now.size(), previous.size());
            for (size_t page : {size_t(1), c.laterPage}) {
                SCOPED_TRACE("page " + std::to_string(page));
                EXPECT_GE(paintedPixels(previous[page - 1], now[page - 1], step.box), step.atLeast);
            }
            previous = std::move(now);
        }

        // Links: each page's web address becomes a link over that address (poppler puts the text
        // under a link's rectangle inside the link).
        ASSERT_EQ(cli({"links"}).code, 0);
        std::string xml = run("pdftohtml", {"-xml", "-i", "-stdout", pdf}).output;
        size_t page1 = xml.find("<page number=\"1\""), page2 = xml.find("<page number=\"2\"");
        ASSERT_NE(page2, std::string::npos) << xml;
        std::string first = xml.substr(page1, page2 - page1);
        size_t link = first.find("<a href=\"https://example.org/page1\">");
        ASSERT_NE(link, std::string::npos) << first;
        size_t inside = first.find('>', link) + 1;
        std::string linked = first.substr(inside, first.find("</a>", inside) - inside);
        EXPECT_NE(linked.find("https://example.org/page1"), std::string::npos) << linked;
    }
}

// Office documents handed to the printer as PDFs, as the office path hands them: after each tool
// the PDF made again reads as before, ligatures ("fi", "ffl") and Chinese and Japanese included,
// with only the stamp's letters added; every page keeps its size and shows every overlay.
TEST_F(EndToEnd, PdfJobsKeepTheirWordsAndSizesThroughTheTools)
{
    setting("Combine Documents", "0");
    ASSERT_NO_FATAL_FAILURE(makeLetterheadStationery());

    for (const char* document : {"languages", "mixed", "landscape"}) {
        SCOPED_TRACE(document);
        std::string pdf
            = printJob(document, VH_SOURCE_DIR "/testing/documents/" + std::string(document) + ".pdf");
        const std::string sizes = pageSizes(pdf), original = run("pdftotext", {pdf, "-"}).output;
        std::vector<RenderedPage> previous = render(pdf);
        ASSERT_GE(previous.size(), 1u);
        if (std::string_view(document) == "languages") {
            // The text Inkrest extracts has the ligatures' letters and the Chinese too.
            ASSERT_EQ(cli({"text"}).code, 0);
            std::string txt = file("prinzo/temp.txt");
            EXPECT_NE(txt.find("The first office of Prokofiev: fluffy afflicted flowers."), std::string::npos)
                << txt;
            EXPECT_NE(txt.find("\xe4\xb8\xad\xe6\x96\x87"), std::string::npos) << txt; // 中文
        }
        const OverlayStep steps[] = {{{"stamp", "ENTWURF"}, {220, 270, 390, 430}, 150},
            {{"stationery", "impose"}, {6, 120, 20, 680}, 40}, {{"number"}, {285, 30, 325, 55}, 4}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.arguments.front());
            previous = applyOverlay(step, pdf, previous);
            EXPECT_EQ(pageSizes(pdf), sizes);
            if (step.arguments.front() != "stamp")
                continue;
            // The stamp's letters come in pieces of its diagonal line; every other word is as it was.
            std::map<std::string, int> before = words(original),
                                       after = words(run("pdftotext", {pdf, "-"}).output);
            std::string added;
            for (const auto& [word, n] : after) {
                const int was = before.count(word) ? before[word] : 0;
                EXPECT_GE(n, was) << "lost: " << word;
                for (int k = was; k < n; ++k)
                    added += word;
                before.erase(word);
            }
            EXPECT_TRUE(before.empty()) << "lost: " << before.begin()->first;
            std::string stamps;
            for (size_t page = 0; page < previous.size(); ++page)
                stamps += "ENTWURF";
            std::sort(added.begin(), added.end());
            std::sort(stamps.begin(), stamps.end());
            EXPECT_EQ(added, stamps) << "one stamp a page";
        }
    }
}

} // namespace
