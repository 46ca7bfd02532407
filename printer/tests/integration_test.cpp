// The printer end to end on a document made by the office suite, printed to PostScript as an
// application prints it: prinzo-setup, prinzo-print and the detached spooler, then the scripts
// Inkrest runs, read back with poppler's tools.
#include "core/files.h"
#include "core/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Two pages: a large heading and a paragraph with a web address on the first, a closing line on
// the second.
constexpr std::string_view kDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="Big" style:family="paragraph">
   <style:text-properties fo:font-size="24pt" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Next" style:family="paragraph">
   <style:paragraph-properties fo:break-before="page"/>
  </style:style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:p text:style-name="Big">Quarterly Summary</text:p>
  <text:p>Please contact the office at www.example.org today for the complete figures.</text:p>
  <text:p text:style-name="Next">Closing remarks follow on this second page.</text:p>
 </office:text></office:body>
</office:document>
)";

// Outcome of one child process: code stays -1 unless the process could be started and exited by
// itself, so a timeout or a signal never passes as a zero exit.
struct Ran {
    int code = -1;
    std::string output;
};

// Runs a program with its combined output sent to dir/output.txt, so each call in the same folder
// overwrites the previous call's output; waits at most 180 seconds.
Ran run(const fs::path& dir, const std::string& program, std::vector<std::string> arguments,
    std::vector<std::pair<std::string, std::string>> environment = {})
{
    vh::SpawnOptions o;
    o.program = program;
    o.arguments = std::move(arguments);
    o.output = vh::Output::ToFile;
    o.outputFile = (dir / "output.txt").string();
    o.environment = std::move(environment);
    // Without DISPLAY and WAYLAND_DISPLAY the tools take their no-display paths, which the
    // "automatic name without a display" case relies on.
    o.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
    auto status = vh::runProcess(o, 180s);
    Ran r;
    if (status && !status->timedOut && !status->signaled)
        r.code = status->code;
    // Output is read even when the run failed, so assertions can print it; a missing file gives an
    // empty string.
    auto out = vh::readFile(o.outputFile);
    r.output = out ? *out : "";
    return r;
}

// A line of text as the links tool puts it together from the character file.
struct TextLine {
    // One byte per character, so x has exactly one entry per byte of text.
    std::string text;
    std::vector<long> x;
    // Tenths of a point. y is the line's record y; advance and height are the last "F" values seen
    // when the line was finished.
    long y = 0, advance = 0, height = 0;
};

// The links tool's reading of the character file: pages of lines, each measured with the font
// values in force when the next line (or the page end) arrives.
std::vector<std::vector<TextLine>> readCharFile(std::string_view records)
{
    // Starts with one page so records before the first "P" have somewhere to go.
    std::vector<std::vector<TextLine>> pages(1);
    TextLine line;
    long lineY = 0, width = 0, previousWidth = 0, advance = 0, height = 0;
    // Declared outside the loop: a record that sscanf cannot fully read keeps the previous
    // record's numbers.
    int a = 0, b = 0;
    // Stores the current line, if it has text, with the advance and height in force now. It is
    // called only when the next line or a page end arrives, which is why the values of the line's
    // own "F" record, which follows its first "S", are the ones used.
    auto finish = [&](long y) {
        if (!line.text.empty())
            pages.back().push_back({line.text, line.x, y, advance, height});
        line = {};
    };
    while (!records.empty()) {
        size_t end = records.find('\n');
        std::string record(records.substr(0, end));
        records.remove_prefix(end == std::string_view::npos ? records.size() : end + 1);
        char kind = 0;
        std::sscanf(record.c_str(), "%c %d %d", &kind, &a, &b);
        // y is the y of the line being built, taken before this record changes lineY.
        long y = lineY;
        if (kind == 'F') {
            advance = a;
            height = b;
        } else if (kind == 'P') {
            finish(y);
            pages.emplace_back();
            // Resets lineY to the page end's b (0 for "P 0 0"), so the next page's first record
            // does not close a line.
            lineY = b;
        } else {
            lineY = b;
            size_t open = record.find('('), close = record.rfind(')');
            size_t j0 = open == std::string::npos ? 0 : open + 1;
            previousWidth = width;
            // The width is the number after ") "; close + 2 skips the parenthesis and the space.
            // lineY and width are updated even for a record that is then skipped.
            width = close == std::string::npos ? width : std::atol(record.c_str() + close + 2);
            if (close == std::string::npos || close <= j0)
                continue;
            // A new line starts when y moves by more than one tenth; y == 0 means no line is open
            // yet.
            if (y != 0 && (b > y + 1 || b < y - 1))
                finish(y);
            long lastX = line.x.empty() ? 0 : line.x.back();
            // A space is inserted when the record starts more than 1.5 previous widths past the
            // last character. For example, lastX 770 and previousWidth 100 give a threshold of
            // 920, so a record at 950 gets a space at x 870.
            if (previousWidth != 0 && a > lastX + 1.5 * previousWidth) {
                line.text += ' ';
                line.x.push_back(lastX + previousWidth);
            }
            for (size_t j = j0; j < close; ++j) {
                line.text += record[j];
                // Spreads the record's bytes evenly over its width. For example, a=720 with width
                // 100 and text "ab" gives x 720 and 770.
                line.x.push_back(static_cast<long>(a + double(j - j0) * width / double(close - j0)));
            }
        }
    }
    // The final "P" opened an empty page that is dropped here. A line still open at the end is
    // never finished, and a file without any "P" gives no pages.
    pages.pop_back(); // records after the last page end are not used
    return pages;
}

struct Rect {
    double left = 0, bottom = 0, right = 0, top = 0;
};

// The link rectangle of `word` on page `page` (from 0), in points, as the links tool computes it.
std::optional<Rect> linkRectangle(
    const std::vector<std::vector<TextLine>>& pages, size_t page, std::string word)
{
    // Returns nothing when the page index is past the pages read.
    if (page >= pages.size())
        return std::nullopt;
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const TextLine& line : pages[page]) {
        std::string lower = line.text;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A substring match, case-insensitive, in the first line of the page that contains the
        // word.
        size_t s = lower.find(word);
        if (s == std::string::npos)
            continue;
        // The rectangle ends at the end of the token holding the match, meaning the first space or
        // backslash after it.
        size_t stop = lower.find_first_of(" \\", s);
        size_t l = (stop == std::string::npos ? lower.size() : stop) - 1;
        // Trailing characters that are neither letters, digits nor '/' are dropped. In "figures."
        // the end moves back from '.' to 's'.
        while (l > s && !std::isalnum(static_cast<unsigned char>(lower[l])) && lower[l] != '/')
            --l;
        // Each value is divided by ten in integer arithmetic before conversion, truncating to
        // whole points. For example, x 7204 becomes 720, and an advance of 120 adds 12 to the
        // right edge.
        return Rect {double(line.x[s] / 10), double(line.y / 10), double(line.x[l] / 10 + line.advance / 10),
            double(line.y / 10 + line.height / 10)};
    }
    return std::nullopt;
}

// The box of the first word `word` on page `page` of `pdftotext -bbox` output, turned to
// PostScript coordinates (origin bottom left).
std::optional<Rect> wordBox(const std::string& bbox, size_t page, const std::string& word)
{
    // Static so the regexes are compiled once across all calls.
    static const std::regex pageTag(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    static const std::regex wordTag(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    auto pages = std::sregex_iterator(bbox.begin(), bbox.end(), pageTag);
    // Steps to the page-th page tag, counting from 0; a page beyond the last one returns nothing.
    for (size_t i = 0; i < page && pages != std::sregex_iterator(); ++i)
        ++pages;
    if (pages == std::sregex_iterator())
        return std::nullopt;
    double height = std::stod((*pages)[2]);
    // The word search starts at this page's tag and runs to the end of the output.
    auto from = bbox.begin() + (*pages).position(0);
    // Word text is compared byte for byte, without entity unescaping.
    for (auto w = std::sregex_iterator(from, bbox.end(), wordTag); w != std::sregex_iterator(); ++w)
        if ((*w)[5] == word)
            return Rect {std::stod((*w)[1]), height - std::stod((*w)[4]), std::stod((*w)[3]),
                height - std::stod((*w)[2])};
    return std::nullopt;
}

class PrinterIntegration : public ::testing::Test {
protected:
    // The document is made once: the office suite starts slowly.
    static void SetUpTestSuite()
    {
        // The process id in the name keeps concurrent runs of the suite apart.
        s_shared = fs::path(::testing::TempDir()) / ("prinzo-integration-" + std::to_string(::getpid()));
        fs::remove_all(s_shared);
        fs::create_directories(s_shared);
        ASSERT_TRUE(vh::writeFileAtomic((s_shared / "report.fodt").string(), kDocument));
        // The office suite gets its own profile folder and HOME inside the shared folder, so no
        // user profile is read or written.
        Ran converted = run(s_shared, "soffice",
            {"-env:UserInstallation=file://" + (s_shared / "profile").string(), "--headless", "--convert-to",
                "pdf", "--outdir", s_shared.string(), (s_shared / "report.fodt").string()},
            {{"HOME", s_shared.string()}});
        // The conversion's exit code is not checked; only the produced PDF counts.
        ASSERT_TRUE(fs::exists(s_shared / "report.pdf")) << converted.output;
        // pdftocairo turns the PDF into report.ps, the PostScript job that every test prints.
        ASSERT_EQ(run(s_shared, "pdftocairo", {"-ps", (s_shared / "report.pdf").string(), s_job()}).code, 0);
    }
    static void TearDownTestSuite() { fs::remove_all(s_shared); }
    static std::string s_job() { return (s_shared / "report.ps").string(); }

    void SetUp() override
    {
        // If the suite setup failed, there is no job, and each test stops here.
        ASSERT_TRUE(fs::exists(s_job()));
        m_dir = s_shared / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_dir / "registry");
        // The install folder name holds a space, quotes and shell substitution syntax, so any
        // unquoted shell use of it shows up as a failure. The trailing '/' is needed because
        // helpers append paths to m_install by plain concatenation.
        m_install = (m_dir / "install $(x) 'y'").string() + "/";
        ASSERT_EQ(tool(PRINZO_SETUP, {"--folder", m_install}).code, 0);
        // The hook script appends its arguments as one line to "$0.log", so the number of lines in
        // that log is the number of calls; its folder name contains a space.
        m_recorder = (m_dir / "hook dir" / "record.sh").string();
        fs::create_directories(m_dir / "hook dir");
        ASSERT_TRUE(
            vh::writeFileAtomic(m_recorder, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.log\"\n", 0755));
    }

    Ran tool(const std::string& program, std::vector<std::string> arguments)
    {
        // Keeps the registry, data folder and HOME inside the test folder, and sets
        // VARNHOLT_TOOL_XDG_OPEN to the true command.
        return run(m_dir, program, std::move(arguments),
            {{"VARNHOLT_REGISTRY_DIR", (m_dir / "registry").string()}, {"VARNHOLT_TOOL_XDG_OPEN", "true"},
                {"XDG_DATA_HOME", (m_dir / "data").string()}, {"HOME", m_dir.string()}});
    }

    // prinzo.ini with these lines, and a ProcessPDF that records each call.
    void settings(const std::string& lines)
    {
        // Rewrites the whole file each time with CRLF line endings. ProcessPDF becomes the quoted
        // recorder followed by -EndConvert. Callers must end their own lines with CRLF.
        ASSERT_TRUE(vh::writeFileAtomic(m_install + "prinzo/res/prinzo.ini",
            "[Parameters]\r\nProcessPDF=" + vh::shellQuote(m_recorder) + " -EndConvert\r\n" + lines));
    }

    std::string log()
    {
        auto bytes = vh::readFile(m_install + "prinzo/prinzo.log");
        // A placeholder instead of an empty string, so a failure message always shows something.
        return bytes ? *bytes : std::string("<no log>");
    }

    size_t hookCalls()
    {
        auto log = vh::readFile(m_recorder + ".log");
        // Counts newline-ended lines, and 0 while the log does not exist yet.
        return log ? static_cast<size_t>(std::count(log->begin(), log->end(), '\n')) : 0;
    }

    // Prints the document through prinzo-print and waits for the job's end (its ProcessPDF).
    void print(const std::string& title)
    {
        // The count is cumulative across prints in one test, so the wait is for one new call.
        size_t before = hookCalls();
        // prinzo-print returns before the detached spooler has finished, so the end of the job is
        // judged by the hook call instead.
        ASSERT_EQ(tool(PRINZO_PRINT, {"-T", title, s_job()}).code, 0);
        // Polls every 100 ms, up to 1200 times, which is at most 120 seconds.
        for (int i = 0; i < 1200 && hookCalls() == before; ++i)
            std::this_thread::sleep_for(100ms);
        // Exactly one new call is expected; a second call also fails the test.
        ASSERT_EQ(hookCalls(), before + 1) << "the job never ended; log: " << log();
    }

    std::string pages(const std::string& pdf)
    {
        std::smatch m;
        std::string info = tool("pdfinfo", {pdf}).output;
        // Gives "none" when pdfinfo prints no page count, for example for a missing file, so the
        // comparison message shows it.
        return std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))")) ? m[1].str() : "none";
    }
    std::string text(const std::string& pdf) { return tool("pdftotext", {"-enc", "UTF-8", pdf, "-"}).output; }

    // Shared by all tests of the suite and set once in SetUpTestSuite.
    static inline fs::path s_shared;
    fs::path m_dir;
    std::string m_install;
    std::string m_recorder;
};

TEST_F(PrinterIntegration, EachNamingModePutsThePdfWhereTheSettingsSay)
{
    // A folder name with substitution syntax, quotes and a byte that is not valid UTF-8.
    std::string odd = (m_dir / "odd $(touch pwned) \"q\" 'x' \xff").string() + "/";
    struct Case {
        const char* name;
        std::string lines, title, expected;
    };
    // Expected placements: SAMEASDOCUMENT puts the title's stem plus .pdf in the install's output
    // folder; a bare name gets .pdf in Output Folder; a full path is used as given; an empty name
    // falls back to the title's stem, in Fixed Dir when one is set.
    const Case cases[] = {
        {"same as document", "Output File=SAMEASDOCUMENT\r\n", "Q3 $(touch pwned) 'draft'.odt",
            m_install + "prinzo/output/Q3 $(touch pwned) 'draft'.pdf"},
        {"title that is not UTF-8", "Output File=SAMEASDOCUMENT\r\n", "R\xe9sum\xe9 \"v2\".odt",
            m_install + "prinzo/output/R\xe9sum\xe9 \"v2\".pdf"},
        {"bare name in the output folder", "Output File=minutes\r\nOutput Folder=" + odd + "\r\n", "x.odt",
            odd + "minutes.pdf"},
        {"full path", "Output File=" + odd + "full `id`.pdf\r\n", "x.odt", odd + "full `id`.pdf"},
        {"automatic name without a display", "Output File=\r\n", "Plan.odt",
            m_install + "prinzo/output/Plan.pdf"},
        {"automatic name in the fixed folder", "Output File=\r\nFixed Dir=" + odd + "fixed/\r\n", "Plan.odt",
            odd + "fixed/Plan.pdf"},
    };
    // All cases share one install; settings() replaces the previous case's ini before each print.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.lines);
        print(c.title);
        ASSERT_TRUE(fs::exists(c.expected));
        EXPECT_EQ(pages(c.expected), "2");
        std::string all = text(c.expected);
        EXPECT_NE(all.find("Quarterly Summary"), std::string::npos) << all;
        EXPECT_NE(all.find("second page"), std::string::npos) << all;
    }
    // No file named by the $(touch pwned) parts of the names may appear in the test folder or the
    // output folder.
    EXPECT_FALSE(fs::exists(m_dir / "pwned"));
    EXPECT_FALSE(fs::exists(fs::path(m_install) / "prinzo/output/pwned"));
}

TEST_F(PrinterIntegration, CombinedJobsGiveOnePdfWithThePagesOfBoth)
{
    // Both following jobs go to the same combined.pdf.
    settings("Combine Documents=1\r\nOutput File=combined\r\n");
    print("first.odt");
    print("second.odt");
    std::string pdf = m_install + "prinzo/output/combined.pdf";
    // Four pages means both two-page jobs are present.
    EXPECT_EQ(pages(pdf), "4");
    std::string all = text(pdf);
    // A second heading proves that the second job's pages were added, not just the first job's
    // pages kept.
    size_t first = all.find("Quarterly Summary"), second = all.find("Quarterly Summary", first + 1);
    EXPECT_NE(second, std::string::npos) << all;
    // Page 3 must start the second job, so its pages come after the first job's.
    EXPECT_NE(tool("pdftotext", {"-f", "3", "-l", "3", pdf, "-"}).output.find("Quarterly Summary"),
        std::string::npos);

    // Without combining, the next job stands alone again.
    settings("Combine Documents=0\r\nOutput File=combined\r\n");
    // The same name is now rewritten by a single two-page job.
    print("third.odt");
    EXPECT_EQ(pages(pdf), "2");
}

TEST_F(PrinterIntegration, CharacterFileRectanglesCoverTheWordsAndTextMatchesThePdf)
{
    settings("Output File=SAMEASDOCUMENT\r\n");
    print("report.odt");
    std::string pdf = m_install + "prinzo/output/report.pdf";
    // The two utility scripts run in turn; the records are then read from char.txt and the text
    // from temp.txt.
    ASSERT_EQ(tool(m_install + "prinzo/res/utilities/char.sh", {}).code, 0);
    ASSERT_EQ(tool(m_install + "prinzo/res/utilities/text.sh", {}).code, 0);

    auto records = vh::readFile(m_install + "prinzo/char.txt");
    ASSERT_TRUE(records);
    auto lines = readCharFile(*records);
    // Two pages means both page ends were recorded, since readCharFile drops anything after the
    // last "P".
    ASSERT_EQ(lines.size(), 2u) << *records;
    std::string bbox = tool("pdftotext", {"-bbox", "-enc", "UTF-8", pdf, "-"}).output;

    struct Case {
        size_t page;
        const char* word;
    };
    // Heading and body sizes, a line's first and last words, a web address, the second page.
    for (const Case& c : {Case {0, "Quarterly"}, Case {0, "Summary"}, Case {0, "Please"}, Case {0, "contact"},
             Case {0, "www.example.org"}, Case {0, "complete"}, Case {1, "Closing"}, Case {1, "remarks"}}) {
        SCOPED_TRACE(c.word);
        auto link = linkRectangle(lines, c.page, c.word);
        auto box = wordBox(bbox, c.page, c.word);
        ASSERT_TRUE(link && box) << *records;
        // Two points of tolerance on each edge absorbs the whole-point truncation in
        // linkRectangle.
        EXPECT_NEAR(link->left, box->left, 2.0);
        EXPECT_NEAR(link->right, box->right, 2.0);
        EXPECT_NEAR(link->bottom, box->bottom, 2.0);
        EXPECT_NEAR(link->top, box->top, 2.0);
    }

    auto extracted = vh::readFile(m_install + "prinzo/temp.txt");
    ASSERT_TRUE(extracted);
    // The extracted text must match pdftotext's output byte for byte.
    EXPECT_EQ(*extracted, text(pdf));
}

} // namespace
