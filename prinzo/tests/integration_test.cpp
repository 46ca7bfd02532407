// The printer end to end on a document made by the office suite, printed to PostScript as an
// application prints it: prinzo-setup, prinzo-print and the detached spooler, then the scripts
// Inkrest runs, read back with poppler's tools.
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "testing/prinzo_install.h"
#include "testing/wait_until.h"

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

// One landscape page, which the office suite prints as a portrait sheet with the page turned on it.
constexpr std::string_view kLandscape = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:page-layout style:name="Wide">
   <style:page-layout-properties fo:page-width="29.7cm" fo:page-height="21cm" style:print-orientation="landscape"/>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="Wide"/></office:master-styles>
 <office:body><office:text>
  <text:p>A landscape page whose line of text runs across the whole width of the sheet.</text:p>
 </office:text></office:body>
</office:document>
)";

// A photo-like picture, 1200 pixels square: smooth colours with noise, as a camera gives them.
constexpr std::string_view kPhotoProgram = R"(%!PS
/row 3600 string def /y 0 def 1 srand
1200 1200 scale
1200 1200 8 [1200 0 0 -1200 0 1200] {
  0 1 1199 { /x exch def
    row x 3 mul x y add 4 idiv rand 31 mod add 255 and put
    row x 3 mul 1 add y 2 idiv rand 17 mod add 255 and put
    row x 3 mul 2 add x 4 idiv 128 add rand 23 mod add 255 and put } for
  /y y 1 add def row } false 3 colorimage
showpage
)";

// The conversion parameters of a new installation (PDF level 1.3).
constexpr std::string_view kInstalledParameters
    = "Conversion Parameters=-sDEVICE=pdfwrite -q -dPDFSETTINGS=/prepress -dCompatibilityLevel=1.3 -dNOPAUSE "
      "-dBATCH\r\n";

using vh::testing::Ran;

Ran run(const fs::path& dir, const std::string& program, std::vector<std::string> arguments,
    const vh::testing::Environment& environment = {})
{
    return vh::testing::runWithoutDisplay(
        program, std::move(arguments), environment, (dir / "output.txt").string(), 180s);
}

// A line of text as the links tool puts it together from the character file.
struct TextLine {
    std::string text;
    std::vector<long> x;
    long y = 0, advance = 0, height = 0;
};

// The links tool's reading of the character file: pages of lines, each measured with the font
// values in force when the next line (or the page end) arrives.
std::vector<std::vector<TextLine>> readCharFile(std::string_view records)
{
    std::vector<std::vector<TextLine>> pages(1);
    TextLine line;
    long lineY = 0, width = 0, previousWidth = 0, advance = 0, height = 0;
    int a = 0, b = 0;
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
        long y = lineY;
        if (kind == 'F') {
            advance = a;
            height = b;
        } else if (kind == 'P') {
            finish(y);
            pages.emplace_back();
            lineY = b;
        } else {
            lineY = b;
            size_t open = record.find('('), close = record.rfind(')');
            size_t j0 = open == std::string::npos ? 0 : open + 1;
            previousWidth = width;
            width = close == std::string::npos ? width : std::atol(record.c_str() + close + 2);
            if (close == std::string::npos || close <= j0)
                continue;
            if (y != 0 && (b > y + 1 || b < y - 1))
                finish(y);
            long lastX = line.x.empty() ? 0 : line.x.back();
            if (previousWidth != 0 && a > lastX + 1.5 * previousWidth) {
                line.text += ' ';
                line.x.push_back(lastX + previousWidth);
            }
            for (size_t j = j0; j < close; ++j) {
                line.text += record[j];
                line.x.push_back(static_cast<long>(a + double(j - j0) * width / double(close - j0)));
            }
        }
    }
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
    if (page >= pages.size())
        return std::nullopt;
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const TextLine& line : pages[page]) {
        std::string lower = line.text;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t s = lower.find(word);
        if (s == std::string::npos)
            continue;
        size_t stop = lower.find_first_of(" \\", s);
        size_t l = (stop == std::string::npos ? lower.size() : stop) - 1;
        while (l > s && !std::isalnum(static_cast<unsigned char>(lower[l])) && lower[l] != '/')
            --l;
        return Rect {double(line.x[s] / 10), double(line.y / 10), double(line.x[l] / 10 + line.advance / 10),
            double(line.y / 10 + line.height / 10)};
    }
    return std::nullopt;
}

// The box of the first word `word` on page `page` of `pdftotext -bbox` output, turned to
// PostScript coordinates (origin bottom left).
std::optional<Rect> wordBox(const std::string& bbox, size_t page, const std::string& word)
{
    static const std::regex pageTag(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    static const std::regex wordTag(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    auto pages = std::sregex_iterator(bbox.begin(), bbox.end(), pageTag);
    for (size_t i = 0; i < page && pages != std::sregex_iterator(); ++i)
        ++pages;
    if (pages == std::sregex_iterator())
        return std::nullopt;
    double height = std::stod((*pages)[2]);
    auto from = bbox.begin() + (*pages).position(0);
    for (auto w = std::sregex_iterator(from, bbox.end(), wordTag); w != std::sregex_iterator(); ++w)
        if ((*w)[5] == word)
            return Rect {std::stod((*w)[1]), height - std::stod((*w)[4]), std::stod((*w)[3]),
                height - std::stod((*w)[2])};
    return std::nullopt;
}

class PrinterIntegration : public ::testing::Test {
protected:
    // The documents are made once, in one run of the office suite, which starts slowly: a text
    // of two pages, a landscape page, and a photo.
    static void SetUpTestSuite()
    {
        s_shared = fs::path(::testing::TempDir()) / ("prinzo-integration-" + std::to_string(::getpid()));
        fs::remove_all(s_shared);
        fs::create_directories(s_shared);
        ASSERT_TRUE(vh::writeFileAtomic((s_shared / "report.fodt").string(), kDocument));
        ASSERT_TRUE(vh::writeFileAtomic((s_shared / "landscape.fodt").string(), kLandscape));
        ASSERT_TRUE(vh::writeFileAtomic((s_shared / "make-photo.ps").string(), kPhotoProgram));
        ASSERT_EQ(run(s_shared, "gs",
                      {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=jpeg", "-dJPEGQ=90", "-r300",
                          "-g1200x1200", "-sOutputFile=" + (s_shared / "photo.jpg").string(),
                          (s_shared / "make-photo.ps").string()})
                      .code,
            0);
        std::vector<std::string> arguments {"-env:UserInstallation=file://" + (s_shared / "profile").string(),
            "--headless", "--convert-to", "pdf", "--outdir", s_shared.string()};
        for (const char* source : {"report.fodt", "landscape.fodt", "photo.jpg"})
            arguments.push_back((s_shared / source).string());
        Ran converted = run(s_shared, "soffice", arguments, {{"HOME", s_shared.string()}});
        for (const char* name : {"report", "landscape", "photo"}) {
            std::string pdf = (s_shared / name).string() + ".pdf";
            ASSERT_TRUE(fs::exists(pdf)) << converted.output;
            ASSERT_EQ(run(s_shared, "pdftocairo", {"-ps", pdf, s_job(name)}).code, 0);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(s_shared); }
    static std::string s_job(const std::string& name = "report")
    {
        return (s_shared / name).string() + ".ps";
    }

    void SetUp() override
    {
        for (const char* name : {"report", "landscape", "photo"})
            ASSERT_TRUE(fs::exists(s_job(name)));
        m_dir = s_shared / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        auto install = vh::testing::PrinzoInstall::make(PRINZO_SETUP, m_dir, "install $(x) 'y'");
        ASSERT_TRUE(install) << install.error().description;
        m_install = install->folder();
        m_environment = install->environment();
        m_environment.emplace_back("HOME", m_dir.string());
        m_recorder = (m_dir / "hook dir" / "record.sh").string();
        fs::create_directories(m_dir / "hook dir");
        ASSERT_TRUE(
            vh::writeFileAtomic(m_recorder, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.log\"\n", 0755));
    }

    Ran tool(const std::string& program, std::vector<std::string> arguments)
    {
        return run(m_dir, program, std::move(arguments), m_environment);
    }

    // prinzo.ini with these lines, and a ProcessPDF that records each call.
    void settings(const std::string& lines)
    {
        ASSERT_TRUE(vh::writeFileAtomic(m_install + "prinzo/res/prinzo.ini",
            "[Parameters]\r\nProcessPDF=" + vh::shellQuote(m_recorder) + " -EndConvert\r\n" + lines));
    }

    std::string log()
    {
        auto bytes = vh::readFile(m_install + "prinzo/prinzo.log");
        return bytes ? *bytes : std::string("<no log>");
    }

    size_t hookCalls()
    {
        auto log = vh::readFile(m_recorder + ".log");
        return log ? static_cast<size_t>(std::count(log->begin(), log->end(), '\n')) : 0;
    }

    // Prints a job through prinzo-print and waits for the job's end (its ProcessPDF). Without a
    // title the job is named after its file, as lp names it.
    void print(const std::string& title, const std::string& job = s_job())
    {
        size_t before = hookCalls();
        std::vector<std::string> arguments {job};
        if (!title.empty())
            arguments.insert(arguments.begin(), {"-T", title});
        ASSERT_EQ(tool(PRINZO_PRINT, arguments).code, 0);
        vh::testing::waitUntil([&] { return hookCalls() != before; }, 120s, 100ms);
        ASSERT_EQ(hookCalls(), before + 1) << "the job never ended; log: " << log();
    }

    std::string pdfinfo(const std::string& pdf, const std::string& field)
    {
        std::smatch m;
        std::string info = tool("pdfinfo", {pdf}).output;
        return std::regex_search(info, m, std::regex(field + R"(:\s+(\d+))")) ? m[1].str() : "none";
    }
    std::string pages(const std::string& pdf) { return pdfinfo(pdf, "Pages"); }

    // An edit of a start-up file as Inkrest's pages make it: the text from `from` up to `to`
    // (exclusive; the end of `from` when `to` is empty) becomes `replacement`.
    void edit(const std::string& relative, const std::string& from, const std::string& to,
        const std::string& replacement)
    {
        std::string path = m_install + relative;
        auto bytes = vh::readFile(path);
        ASSERT_TRUE(bytes);
        size_t start = bytes->find(from);
        ASSERT_NE(start, std::string::npos) << from;
        size_t end = to.empty() ? start + from.size() : bytes->find(to, start);
        ASSERT_NE(end, std::string::npos) << to;
        ASSERT_TRUE(vh::writeFileAtomic(path, bytes->substr(0, start) + replacement + bytes->substr(end)));
    }
    // The Image page's choice: the marker and the one character after it stay, the fragment
    // replaces what follows up to the closing text.
    void chooseImages(const std::string& level)
    {
        const std::string marker = "/.prepressACSImageDict mark\r\n";
        auto pdfwr = vh::readFile(m_install + "prinzo/res/convert/gs_pdfwr.ps");
        auto fragment = vh::readFile(m_install + "prinzo/res/utilities/" + level + ".set");
        ASSERT_TRUE(pdfwr && fragment);
        size_t g = pdfwr->find(marker);
        ASSERT_NE(g, std::string::npos);
        edit("prinzo/res/convert/gs_pdfwr.ps", marker + (*pdfwr)[g + marker.size()],
            ".dicttomark readonly\r\n\r\n.dicttomark readonly",
            marker + (*pdfwr)[g + marker.size()] + *fragment);
    }
    std::string text(const std::string& pdf) { return tool("pdftotext", {"-enc", "UTF-8", pdf, "-"}).output; }

    static inline fs::path s_shared;
    fs::path m_dir;
    std::string m_install;
    vh::testing::Environment m_environment;
    std::string m_recorder;
};

TEST_F(PrinterIntegration, EachNamingModePutsThePdfWhereTheSettingsSay)
{
    std::string odd = (m_dir / "odd $(touch pwned) \"q\" 'x' \xff").string() + "/";
    const std::string oddJob = odd + "job $(touch pwned) 'q' \xff.ps";
    fs::create_directories(odd);
    fs::copy_file(s_job(), oddJob);
    struct Case {
        const char* name;
        std::string job, lines, title, expected;
    };
    const Case cases[] = {
        {"same as document", s_job(), "Output File=SAMEASDOCUMENT\r\n", "Q3 $(touch pwned) 'draft'.odt",
            m_install + "prinzo/output/Q3 $(touch pwned) 'draft'.pdf"},
        {"title that is not UTF-8", s_job(), "Output File=SAMEASDOCUMENT\r\n", "R\xe9sum\xe9 \"v2\".odt",
            m_install + "prinzo/output/R\xe9sum\xe9 \"v2\".pdf"},
        {"bare name in the output folder", s_job(), "Output File=minutes\r\nOutput Folder=" + odd + "\r\n",
            "x.odt", odd + "minutes.pdf"},
        {"full path", s_job(), "Output File=" + odd + "full `id`.pdf\r\n", "x.odt", odd + "full `id`.pdf"},
        {"automatic name without a display", s_job(), "Output File=\r\n", "Plan.odt",
            m_install + "prinzo/output/Plan.pdf"},
        {"automatic name in the fixed folder", s_job(), "Output File=\r\nFixed Dir=" + odd + "fixed/\r\n",
            "Plan.odt", odd + "fixed/Plan.pdf"},
        {"job file with an odd name and no title", oddJob, "Output File=SAMEASDOCUMENT\r\n", "",
            m_install + "prinzo/output/job $(touch pwned) 'q' \xff.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.lines);
        print(c.title, c.job);
        ASSERT_TRUE(fs::exists(c.expected));
        EXPECT_EQ(pages(c.expected), "2");
        std::string all = text(c.expected);
        EXPECT_NE(all.find("Quarterly Summary"), std::string::npos) << all;
        EXPECT_NE(all.find("second page"), std::string::npos) << all;
    }
    EXPECT_FALSE(fs::exists(m_dir / "pwned"));
    EXPECT_FALSE(fs::exists(fs::path(m_install) / "prinzo/output/pwned"));
}

TEST_F(PrinterIntegration, CombinedJobsGiveOnePdfWithThePagesOfBoth)
{
    settings("Combine Documents=1\r\nOutput File=combined\r\n");
    print("first.odt");
    print("second.odt");
    std::string pdf = m_install + "prinzo/output/combined.pdf";
    EXPECT_EQ(pages(pdf), "4");
    std::string all = text(pdf);
    size_t first = all.find("Quarterly Summary"), second = all.find("Quarterly Summary", first + 1);
    EXPECT_NE(second, std::string::npos) << all;
    EXPECT_NE(tool("pdftotext", {"-f", "3", "-l", "3", pdf, "-"}).output.find("Quarterly Summary"),
        std::string::npos);

    // Without combining, the next job stands alone again.
    settings("Combine Documents=0\r\nOutput File=combined\r\n");
    print("third.odt");
    EXPECT_EQ(pages(pdf), "2");
}

TEST_F(PrinterIntegration, CharacterFileRectanglesCoverTheWordsAndTextMatchesThePdf)
{
    settings("Output File=SAMEASDOCUMENT\r\n");
    print("report.odt");
    std::string pdf = m_install + "prinzo/output/report.pdf";
    ASSERT_EQ(tool(m_install + "prinzo/res/utilities/char.sh", {}).code, 0);
    ASSERT_EQ(tool(m_install + "prinzo/res/utilities/text.sh", {}).code, 0);

    auto records = vh::readFile(m_install + "prinzo/char.txt");
    ASSERT_TRUE(records);
    auto lines = readCharFile(*records);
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
        EXPECT_NEAR(link->left, box->left, 2.0);
        EXPECT_NEAR(link->right, box->right, 2.0);
        EXPECT_NEAR(link->bottom, box->bottom, 2.0);
        EXPECT_NEAR(link->top, box->top, 2.0);
    }

    auto extracted = vh::readFile(m_install + "prinzo/temp.txt");
    ASSERT_TRUE(extracted);
    EXPECT_EQ(*extracted, text(pdf));
}

TEST_F(PrinterIntegration, SettingsAndStartUpFilesShapeThePdf)
{
    const std::string out = m_install + "prinzo/output/";
    // PDF level 1.2, as the Fonts page writes the conversion parameters.
    settings("Output File=level\r\nConversion Parameters=-sDEVICE=pdfwrite -q -dPDFSETTINGS=/prepress "
             "-dCompatibilityLevel=1.2 -dNOPAUSE -dBATCH\r\n");
    print("report.odt");
    auto level = vh::readFile(out + "level.pdf");
    ASSERT_TRUE(level);
    EXPECT_EQ(level->substr(0, 9), "%PDF-1.2\n");
    EXPECT_EQ(pages(out + "level.pdf"), "2");

    // A landscape page turns so that it reads upright while the printer rotates as necessary,
    // and stays as printed once the Rotate page chooses no rotation.
    settings("Output File=turned\r\n" + std::string(kInstalledParameters));
    print("landscape.odt", s_job("landscape"));
    EXPECT_EQ(pdfinfo(out + "turned.pdf", "Page rot"), "90");
    edit("prinzo/res/convert/gs_pdfwr.ps", "/AutoRotatePages /PageByPage", "", "/AutoRotatePages /None");
    settings("Output File=as printed\r\n" + std::string(kInstalledParameters));
    print("landscape.odt", s_job("landscape"));
    EXPECT_EQ(pdfinfo(out + "as printed.pdf", "Page rot"), "0");
    EXPECT_NE(text(out + "as printed.pdf").find("whole width"), std::string::npos);

    // The Image page's Low against High: the photo's PDF shrinks to a fraction.
    std::map<std::string, uintmax_t> sizes;
    for (const std::string level : {"Low", "High"}) {
        chooseImages(level);
        settings("Output File=" + level + "\r\n" + std::string(kInstalledParameters));
        print("photo.jpg", s_job("photo"));
        ASSERT_TRUE(fs::exists(out + level + ".pdf")) << log();
        sizes[level] = fs::file_size(out + level + ".pdf");
    }
    EXPECT_LT(sizes["Low"] * 4, sizes["High"]);
}

TEST_F(PrinterIntegration, SetupWithoutArgumentsUsesTheDataFolderKeepsTheSettingsAndRemoves)
{
    // This installation takes the printer over from the fixture's.
    m_install = (m_dir / "data" / "prinzo").string() + "/";
    Ran first = tool(PRINZO_SETUP, {});
    ASSERT_EQ(first.code, 0) << first.output;
    settings("Output File=SAMEASDOCUMENT\r\n");
    auto ini = vh::readFile(m_install + "prinzo/res/prinzo.ini");
    ASSERT_TRUE(ini);
    ASSERT_EQ(tool(PRINZO_SETUP, {}).code, 0);
    auto again = vh::readFile(m_install + "prinzo/res/prinzo.ini");
    EXPECT_TRUE(again && *again == *ini);
    print("kept.odt");
    EXPECT_EQ(pages(m_install + "prinzo/output/kept.pdf"), "2");

    Ran removed = tool(PRINZO_SETUP, {"--remove"});
    EXPECT_EQ(removed.code, 0) << removed.output;
    EXPECT_TRUE(fs::exists(m_install + "prinzo/output/kept.pdf"));
    EXPECT_FALSE(fs::exists(m_install + "prinzo/res"));
    EXPECT_FALSE(fs::exists(m_install + "prinzo/temp.ps"));
    // PRINZO is gone, and with it the default printer.
    EXPECT_EQ(tool(PRINZO_PRINT, {s_job()}).code, 1);
}

TEST_F(PrinterIntegration, SplashShowsBrieflyWithADisplayAndNothingWithout)
{
    const std::string splash = m_install + "prinzo/res/utilities/splash";
    Ran headless = tool(splash, {});
    EXPECT_EQ(headless.code, 0) << headless.output;
    // The X keyboard library hands strndup a buffer without a final zero, which the sanitizer's
    // strict string checks take for an overflow; that library is not ours.
    Ran shown = run(m_dir, "xvfb-run", {"-a", splash}, {{"ASAN_OPTIONS", "strict_string_checks=0"}});
    EXPECT_EQ(shown.code, 0) << shown.output;
}

} // namespace
