// Real documents converted by pdftocairo in page ranges and joined print as the document converted in
// one run: Ghostscript distils both to the same pages, pixel for pixel, with the same text.
#include "prinzo/page_setup.h"
#include "prinzo/postscript_parts.h"
#include "prinzo/spooler.h"

#include "platform/core/files.h"
#include "platform/core/process.h"
#include "testing/page_pixels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace vh;

namespace {

namespace fs = std::filesystem;

// Returns the file's bytes, or an empty string when readFile yields nothing, so callers never
// dereference a missing result and an unwritten output file reads as empty.
std::string contents(const std::string& path)
{
    auto bytes = readFile(path);
    return bytes ? *bytes : std::string();
}

// Type 1 fonts from Ghostscript's own set (not embedded: cairo embeds the system's) and a Type 3
// font, on three pages of two sizes.
const char* const kType1And3 = R"(%!PS
/box 8 dict begin /FontType 3 def /FontMatrix [.001 0 0 .001 0 0] def /FontBBox [0 0 1000 1000] def
/Encoding 256 array def 0 1 255 {Encoding exch /.notdef put} for Encoding 65 /box put
/BuildChar { 1000 0 0 0 1000 1000 setcachedevice pop 100 100 800 800 rectfill } def
currentdict end definefont pop
/Times-Roman findfont 24 scalefont setfont 72 700 moveto (Times on page one) show
/Courier-Bold findfont 18 scalefont setfont 72 650 moveto (Courier /f-0-0 1 Tf) show
/box findfont 30 scalefont setfont 72 600 moveto (AAA) show showpage
<< /PageSize [842 595] >> setpagedevice
/Times-Roman findfont 24 scalefont setfont 72 500 moveto (Times on page two) show
/box findfont 30 scalefont setfont 72 400 moveto (AA) show showpage
/Courier-Bold findfont 18 scalefont setfont 72 500 moveto (Courier alone on page three) show showpage
)";

// Each test gets a fresh folder from makeTempFolder, removed in TearDown; tool outputs reuse fixed
// names in it (part.ps, job.ps, job.pdf, job.txt), so every call overwrites the previous call's
// files and results are kept as strings and rendered pages in memory.
class JoinedPartsPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto folder = makeTempFolder("join_parts_");
        // ASSERT_TRUE here ends the test before any tool runs without a folder; m_dir ends with a
        // slash so file names are appended directly.
        ASSERT_TRUE(folder);
        m_dir = *folder + "/";
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(m_dir, ec);
    }

    // Runs the tool with its output captured to tool-output.txt and a 120-second limit; a missing
    // or unsuccessful status adds a non-fatal failure carrying that output and returns false, so
    // callers may go on.
    bool run(const std::string& program, std::vector<std::string> arguments)
    {
        SpawnOptions o;
        o.program = program;
        o.arguments = std::move(arguments);
        o.output = Output::ToFile;
        o.outputFile = m_dir + "tool-output.txt";
        auto status = runProcess(o, std::chrono::seconds(120));
        bool ok = status && status->success();
        if (!ok)
            ADD_FAILURE() << program << " failed: " << contents(o.outputFile);
        return ok;
    }

    // Converts pages from..to, both inclusive, of the PDF to PostScript; the result always lands
    // in part.ps and is read at once, before the next call overwrites it. A pdftocairo failure has
    // already been recorded by run.
    std::string cairo(const std::string& pdf, int from, int to)
    {
        std::string ps = m_dir + "part.ps";
        run("pdftocairo", {"-ps", "-f", std::to_string(from), "-l", std::to_string(to), pdf, ps});
        return contents(ps);
    }

    // Both outputs of a print are compared: the pages rendered from gs's PDF and pdftotext's text.
    struct Printed {
        std::vector<vh::testing::RenderedPage> pages;
        std::string text;
    };
    // The job kept and distilled as the printer keeps and distils it, then read back.
    Printed print(const std::string& converted)
    {
        // The single-run conversion and the joined parts pass through the same withPageSetupFirst
        // and withEofLine steps, so any difference between them comes from the joining alone.
        const std::string job = prinzo::withEofLine(prinzo::withPageSetupFirst(converted));
        // Jobs combined in one file: the joined one is found whole after another.
        EXPECT_EQ(prinzo::lastJob(job + job), job);
        std::string ps = m_dir + "job.ps", pdf = m_dir + "job.pdf", text = m_dir + "job.txt";
        EXPECT_TRUE(writeFileAtomic(ps, job));
        run("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps});
        run("pdftotext", {pdf, text});
        return {vh::testing::renderPages(pdf, m_dir), contents(text)};
    }

    std::string m_dir;
};

} // namespace

TEST_F(JoinedPartsPrint, AsTheWholeDocument)
{
    // The Type 1 and Type 3 source is first distilled to a PDF with gs, because pdftocairo splits
    // PDFs, not PostScript.
    ASSERT_TRUE(writeFileAtomic(m_dir + "type1.ps", kType1And3));
    ASSERT_TRUE(run("gs",
        {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + m_dir + "type1.pdf",
            m_dir + "type1.ps"}));
    // Ranges are inclusive and consecutive from page 1, so the last range's end is the document's
    // page count.
    struct Case {
        const char* name;
        std::string pdf;
        std::vector<std::pair<int, int>> ranges;
    };
    const std::string office = VH_SOURCE_DIR "/testing/documents/parts.pdf";
    const Case cases[] = {
        {"office document in halves", office, {{1, 3}, {4, 6}}},
        {"office document in thirds", office, {{1, 2}, {3, 4}, {5, 6}}},
        {"office document, a part of one page", office, {{1, 5}, {6, 6}}},
        {"Type 1 and Type 3 fonts", m_dir + "type1.pdf", {{1, 1}, {2, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For the thirds case, {1,2},{3,4},{5,6} gives 6 pages.
        const int pages = c.ranges.back().second;
        Printed whole = print(cairo(c.pdf, 1, pages));
        ASSERT_EQ(whole.pages.size(), size_t(pages));

        std::vector<std::string> parts;
        for (auto [from, to] : c.ranges)
            parts.push_back(cairo(c.pdf, from, to));
        // Every part carries its own header and page numbers; the join has to produce one document
        // numbered straight through.
        auto joined = prinzo::joinPostScriptParts(parts);
        ASSERT_TRUE(joined) << joined.error().description;

        // The joined header must declare the total, for example %%Pages: 6 for the office
        // document.
        EXPECT_NE(joined->find("\n%%Pages: " + std::to_string(pages) + "\n"), std::string::npos);
        // Each marker is searched from just past the previous one, so pages 1 to pages must appear
        // in order; a missing marker leaves at unchanged so the later pages are still checked.
        size_t at = 0;
        for (int page = 1; page <= pages; ++page) {
            std::string marker = "\n%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n";
            size_t next = joined->find(marker, at);
            EXPECT_NE(next, std::string::npos) << marker;
            at = next == std::string::npos ? at : next + 1;
        }
        // No %%Page: 7 (for six pages) may appear, so no page is numbered beyond the total.
        EXPECT_EQ(joined->find("\n%%Page: " + std::to_string(pages + 1) + " "), std::string::npos);

        Printed printed = print(*joined);
        // ASSERT stops this case here, so the per-page loop never indexes past the shorter list.
        ASSERT_EQ(printed.pages.size(), whole.pages.size());
        for (size_t i = 0; i < whole.pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            EXPECT_EQ(printed.pages[i].width, whole.pages[i].width);
            EXPECT_EQ(printed.pages[i].height, whole.pages[i].height);
            // Checked on the reference, so two empty renderings cannot pass as equal.
            EXPECT_FALSE(whole.pages[i].pixels.empty());
            // == inside EXPECT_TRUE reports a mismatch without printing the pixel buffers, as
            // EXPECT_EQ would.
            EXPECT_TRUE(printed.pages[i].pixels == whole.pages[i].pixels);
        }
        EXPECT_EQ(printed.text, whole.text);
    }
}
