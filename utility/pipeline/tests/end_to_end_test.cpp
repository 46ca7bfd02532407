// The tools on a real PRINZO installation: prinzo-setup makes it (with its own registry), a Writer
// document made by LibreOffice is printed to it through pdftocairo and prinzo-print, the tools
// rewrite the job and the printer's own regen.sh makes the PDF again, which poppler reads back.
//
// LibreOffice is slow to start, so its PDFs (and their PostScript jobs) are made once and kept in
// the build tree, keyed by the documents' text; every test starts from those.
#include "utility/pipeline/bookmarks.h"
#include "utility/pipeline/links.h"
#include "utility/pipeline/stamp.h"
#include "utility/pipeline/stationery.h"

#include "platform/core/files.h"
#include "platform/core/process.h"
#include "testing/prinzo_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vh::inkrest;

namespace {

// A Writer document as flat XML: one paragraph per entry, "\f" before an entry starts a new page.
std::string writerDocument(const std::vector<std::string>& paragraphs)
{
    std::string body;
    for (const auto& p : paragraphs) {
        const bool breakBefore = !p.empty() && p.front() == '\f';
        body += breakBefore ? "<text:p text:style-name=\"Break\">" : "<text:p>";
        body += breakBefore ? p.substr(1) : p;
        body += "</text:p>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"\n"
           " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\"\n"
           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"\n"
           " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"\n"
           " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
           "<office:automatic-styles><style:style style:name=\"Break\" style:family=\"paragraph\">"
           "<style:paragraph-properties fo:break-before=\"page\"/></style:style></office:automatic-styles>\n"
           "<office:body><office:text>\n"
        + body + "</office:text></office:body></office:document>\n";
}

// Three pages with two web addresses and a word that comes three times, in two letter cases.
const std::vector<std::string> kReport = {
    "Harbour report first page",
    "Read more at www.example.org today.",
    "The Quayside office opens soon.",
    "\fHarbour report second page",
    "Orders rose at the Quayside warehouse and quayside shops.",
    "\fHarbour report third page",
    "Details on https://example.com/harbour/info for everyone.",
};
constexpr int kReportPages = 3;

// One page of letterhead, far down the page so it does not share lines with a report's text.
const std::vector<std::string> kLetterhead = {
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Lindqvist Shipping Letterhead",
};

bool runQuietly(const std::string& program, std::vector<std::string> arguments,
    std::vector<std::pair<std::string, std::string>> environment = {}, std::string* output = nullptr,
    std::chrono::milliseconds timeout = 120s)
{
    vh::SpawnOptions o;
    o.program = program;
    o.arguments = std::move(arguments);
    o.environment = std::move(environment);
    std::string file;
    if (output) {
        file = (fs::temp_directory_path() / ("inkrest-e2e-out-" + std::to_string(::getpid()))).string();
        o.output = vh::Output::ToFile;
        o.outputFile = file;
    } else {
        o.output = vh::Output::Discard;
    }
    auto status = vh::runProcess(o, timeout);
    if (output) {
        auto text = vh::readFile(file);
        *output = text ? *text : "";
        fs::remove(file);
    }
    return status.ok() && !status->timedOut && status->success();
}

std::string capture(const std::string& program, std::vector<std::string> arguments)
{
    std::string out;
    EXPECT_TRUE(runQuietly(program, std::move(arguments), {}, &out)) << program << ": " << out;
    return out;
}

// The printed jobs of the two documents, made once for the build tree.
struct Documents {
    std::string report; // PostScript as an application prints it (pdftocairo)
    std::string letterhead;
    std::string skipReason; // non-empty when the tools to make them are missing
};

const Documents& documents()
{
    static const Documents docs = [] {
        Documents d;
        if (std::system("command -v soffice >/dev/null && command -v pdftocairo >/dev/null && "
                        "command -v pdftotext >/dev/null && command -v pdftohtml >/dev/null && "
                        "command -v gs >/dev/null")
            != 0) {
            d.skipReason = "LibreOffice, Ghostscript or poppler missing";
            return d;
        }
        const std::string reportXml = writerDocument(kReport), letterXml = writerDocument(kLetterhead);
        const fs::path base = fs::path(VH_BINARY_DIR) / "utility" / "pipeline";
        const fs::path cache
            = base / ("e2e-documents-" + std::to_string(std::hash<std::string> {}(reportXml + letterXml)));
        d.report = (cache / "report.ps").string();
        d.letterhead = (cache / "letterhead.ps").string();
        if (fs::exists(cache))
            return d;

        // Tests of this binary run in parallel: one makes the documents, the others wait for it.
        fs::create_directories(base);
        const int lock = ::open((base / "e2e-documents.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock >= 0)
            ::flock(lock, LOCK_EX);
        if (!fs::exists(cache)) {
            const fs::path work = base / ("e2e-documents-work-" + std::to_string(::getpid()));
            fs::remove_all(work);
            fs::create_directories(work / "home");
            bool ok = vh::writeFileAtomic((work / "report.fodt").string(), reportXml).ok()
                && vh::writeFileAtomic((work / "letterhead.fodt").string(), letterXml).ok();
            ok = ok
                && runQuietly("soffice",
                    {"-env:UserInstallation=file://" + (work / "profile").string(), "--headless",
                        "--convert-to", "pdf", "--outdir", work.string(), (work / "report.fodt").string(),
                        (work / "letterhead.fodt").string()},
                    {{"HOME", (work / "home").string()}}, nullptr, 180s);
            for (const char* name : {"report", "letterhead"})
                ok = ok
                    && runQuietly("pdftocairo",
                        {"-ps", (work / (std::string(name) + ".pdf")).string(),
                            (work / (std::string(name) + ".ps")).string()});
            fs::remove_all(work / "profile");
            fs::remove_all(work / "home");
            if (ok)
                fs::rename(work, cache);
            else
                d.skipReason = "LibreOffice could not convert the test documents";
            fs::remove_all(work);
        }
        if (lock >= 0)
            ::close(lock);
        return d;
    }();
    return docs;
}

// A word as pdftotext -bbox places it, in PDF coordinates (origin bottom left).
struct Word {
    int page = 0; // from 1
    std::string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::vector<Word> wordsOf(const std::string& pdf)
{
    const std::string html = capture("pdftotext", {"-bbox", pdf, "-"});
    std::vector<Word> words;
    static const std::regex item(
        R"re(<page width="([\d.]+)" height="([\d.]+)">|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    int page = 0;
    double height = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), item); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        if (m[1].matched) {
            ++page;
            height = std::stod(m[2]);
            continue;
        }
        words.push_back({page, m[7], std::stod(m[3]), height - std::stod(m[6]), std::stod(m[5]),
            height - std::stod(m[4])});
    }
    return words;
}

// A link annotation of the PDF and the page it sits on.
struct Link {
    int page = 0;
    std::string uri;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Reads the link annotations from the PDF's objects. The printer writes PDF 1.3, so every
// dictionary is plain text (no object streams); the page tree is followed from the catalog.
std::vector<Link> linksOf(const std::string& pdf)
{
    const std::string bytes = *vh::readFile(pdf);
    std::map<int, std::string> objects;
    static const std::regex objectStart(R"((\d+) 0 obj\b)");
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), objectStart);
         it != std::sregex_iterator(); ++it) {
        const std::size_t start = it->position() + it->length();
        const std::size_t end = bytes.find("endobj", start);
        std::string text = bytes.substr(start, end - start);
        if (const auto stream = text.find("stream"); stream != std::string::npos)
            text.resize(stream);
        objects[std::stoi((*it)[1])] = text;
    }
    auto refs = [](const std::string& dict, const std::string& key) {
        std::vector<int> out;
        const auto at = dict.find(key);
        if (at == std::string::npos)
            return out;
        std::size_t from = at + key.size();
        while (from < dict.size() && (dict[from] == ' ' || dict[from] == '\n' || dict[from] == '\r'))
            ++from;
        const std::string rest = dict.substr(from);
        std::smatch m;
        if (rest.starts_with("[")) {
            const std::string array = rest.substr(0, rest.find(']'));
            static const std::regex ref(R"((\d+) 0 R)");
            for (auto r = std::sregex_iterator(array.begin(), array.end(), ref); r != std::sregex_iterator();
                 ++r)
                out.push_back(std::stoi((*r)[1]));
        } else if (std::regex_search(rest, m, std::regex(R"(^(\d+) 0 R)"))) {
            out.push_back(std::stoi(m[1]));
        }
        return out;
    };
    int root = 0;
    {
        std::smatch m;
        const std::string tail = bytes.substr(bytes.rfind("trailer"));
        if (std::regex_search(tail, m, std::regex(R"(/Root (\d+) 0 R)")))
            root = std::stoi(m[1]);
    }
    std::vector<int> pages;
    std::function<void(int)> walk = [&](int node) {
        const std::string& dict = objects[node];
        if (dict.find("/Type/Pages") != std::string::npos || dict.find("/Type /Pages") != std::string::npos) {
            for (int kid : refs(dict, "/Kids"))
                walk(kid);
        } else {
            pages.push_back(node);
        }
    };
    for (int top : refs(objects[root], "/Pages"))
        walk(top);

    std::vector<Link> links;
    static const std::regex rect(R"(/Rect\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])");
    static const std::regex uri(R"(/URI\s*\(((?:[^()\\]|\\.)*)\))");
    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::vector<int> annots = refs(objects[pages[p]], "/Annots");
        // An /Annots array may itself be an object of its own.
        if (annots.size() == 1 && objects[annots[0]].find("/Subtype") == std::string::npos)
            annots = refs("/A " + objects[annots[0]], "/A");
        for (int a : annots) {
            const std::string& dict = objects[a];
            std::smatch r, u;
            if (dict.find("/Link") == std::string::npos || !std::regex_search(dict, r, rect)
                || !std::regex_search(dict, u, uri))
                continue;
            const double x0 = std::stod(r[1]), y0 = std::stod(r[2]), x1 = std::stod(r[3]),
                         y1 = std::stod(r[4]);
            const std::string escaped = u[1].str();
            std::string target;
            for (std::size_t i = 0; i < escaped.size(); ++i)
                if (escaped[i] != '\\' || ++i < escaped.size())
                    target += escaped[i];
            links.push_back(
                {int(p) + 1, target, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
        }
    }
    return links;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

class InstalledPrinter : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One registry for the process (the store is opened once), far from the user's home; the
        // printer's programs inherit it.
        s_root = fs::temp_directory_path() / ("inkrest pipeline e2e " + std::to_string(::getpid()));
        fs::remove_all(s_root);
        for (const auto& [name, value] : vh::testing::prinzoTestEnvironment(s_root))
            ::setenv(name.c_str(), value.c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    static void TearDownTestSuite() { fs::remove_all(s_root); }

    void SetUp() override
    {
        const Documents& docs = documents();
        if (!docs.skipReason.empty())
            GTEST_SKIP() << docs.skipReason;
        // An install folder with a name no shell would like.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        auto install = vh::testing::PrinzoInstall::make(PRINZO_SETUP, s_root, "install 'q' $(x) " + name);
        ASSERT_TRUE(install) << install.error().description;
        m_install = install->folder();
        ASSERT_EQ(GetInstallFolder(), m_install) << "prinzo-setup registers its folder";
        // Each PDF beside its document's name, with no dialog.
        ASSERT_TRUE(install->setSetting("Output File", "SAMEASDOCUMENT"));
        m_prinzo = *install;
    }

    // Prints a job to the printer and waits for its PDF; returns the PDF's path.
    std::string print(std::string_view title, const std::string& job)
    {
        auto made = m_prinzo->printAndWait(PRINZO_PRINT, title, job);
        EXPECT_TRUE(made) << made.error().description;
        return made ? *made : std::string();
    }

    // Runs a tool and expects it to succeed; the PDF it regenerated must be newer than before.
    void expectSuccess(const std::string& pdf, const std::function<Outcome()>& tool)
    {
        // Dated an hour back, so that a PDF made again is newer whatever the clock's resolution.
        const auto before = fs::last_write_time(pdf) - std::chrono::hours(1);
        fs::last_write_time(pdf, before);
        ui.clear();
        ASSERT_EQ(tool(), Outcome::Success) << ::testing::PrintToString(ui.messages());
        EXPECT_GT(fs::last_write_time(pdf), before) << "the PDF was made again";
    }

    // The text of each page, as pdftotext lays it out.
    static std::vector<std::string> pageTexts(const std::string& pdf, bool raw = false)
    {
        const std::string text = capture("pdftotext", {raw ? "-raw" : "-layout", pdf, "-"});
        std::vector<std::string> pages;
        std::size_t start = 0;
        for (std::size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', start)) {
            pages.push_back(text.substr(start, ff - start));
            start = ff + 1;
        }
        return pages;
    }

    static inline fs::path s_root;
    std::string m_install;
    std::optional<vh::testing::PrinzoInstall> m_prinzo;
    RecordingPageUi ui;
    vh::SystemLauncher launcher;
    PageContext context {ui, launcher, [] { return GetInstallFolder(); }};
};

TEST_F(InstalledPrinter, StampThenNumbersOnEveryPage)
{
    const std::string pdf = print("Harbour report", documents().report);
    ASSERT_EQ(pageTexts(pdf).size(), size_t(kReportPages));

    expectSuccess(pdf, [&] { return StampLastDocument(context, "DRAFT (A)"); });
    auto pages = pageTexts(pdf);
    ASSERT_EQ(pages.size(), size_t(kReportPages));
    for (const auto& page : pages) {
        // The stamp runs diagonally: read the page's letters in order, top down or bottom up.
        std::vector<std::string> lines;
        std::string line;
        for (char c : page) {
            if (c == '\n') {
                lines.push_back(std::exchange(line, {}));
            } else if (c != ' ') {
                line += c;
            }
        }
        std::string down, up;
        for (const auto& l : lines)
            down += l;
        for (auto l = lines.rbegin(); l != lines.rend(); ++l)
            up += *l;
        EXPECT_TRUE(down.find("DRAFT(A)") != std::string::npos || up.find("DRAFT(A)") != std::string::npos)
            << page;
        EXPECT_NE(page.find("Harbour report"), std::string::npos) << page;
    }

    expectSuccess(pdf, [&] { return NumberLastDocument(context); });
    pages = pageTexts(pdf);
    ASSERT_EQ(pages.size(), size_t(kReportPages));
    for (int i = 0; i < kReportPages; ++i) {
        SCOPED_TRACE(pages[i]);
        // A line of its own holding just the page's number.
        std::vector<std::string> numbers;
        std::size_t start = 0;
        while (start < pages[i].size()) {
            std::size_t end = pages[i].find('\n', start);
            if (end == std::string::npos)
                end = pages[i].size();
            std::string l = pages[i].substr(start, end - start);
            l.erase(0, l.find_first_not_of(' '));
            l.erase(l.find_last_not_of(' ') + 1);
            if (!l.empty() && l.find_first_not_of("0123456789") == std::string::npos)
                numbers.push_back(l);
            start = end + 1;
        }
        EXPECT_EQ(numbers, std::vector<std::string> {std::to_string(i + 1)});
    }
}

TEST_F(InstalledPrinter, BookmarksListedInTheOutlineWithTheirPages)
{
    const std::string pdf = print("Harbour report", documents().report);
    BookmarkList bookmarks;
    ASSERT_TRUE(bookmarks.define(ui, "1", "Introduction"));
    ASSERT_TRUE(bookmarks.define(ui, "3", "Details (see \\ web)"));
    ASSERT_TRUE(bookmarks.define(ui, "2", "Orders"));
    expectSuccess(pdf, [&] { return InsertBookmarks(context, bookmarks); });

    // pdftohtml lists the outline with the page each entry opens.
    const std::string xml = capture("pdftohtml", {"-xml", "-i", "-q", "-stdout", pdf});
    std::vector<std::pair<std::string, std::string>> outline;
    static const std::regex item(R"re(<item page="(\d+)">([^<]*)</item>)re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator(); ++it)
        outline.emplace_back((*it)[1], (*it)[2]);
    const std::vector<std::pair<std::string, std::string>> expected
        = {{"1", "Introduction"}, {"3", "Details (see \\ web)"}, {"2", "Orders"}};
    EXPECT_EQ(outline, expected) << xml.substr(0, xml.find("<page"));
    EXPECT_EQ(pageTexts(pdf).size(), size_t(kReportPages));
}

TEST_F(InstalledPrinter, LinksOverWebAddressesAndEveryOccurrenceOfAWord)
{
    const std::string pdf = print("Harbour report", documents().report);
    expectSuccess(pdf, [&] { return ConvertUrlsToLinks(context); });
    expectSuccess(
        pdf, [&] { return ConvertTextToLinks(context, "quayside", "https://example.org/quay?a=(1)"); });

    // Every web address and every "quayside" the text shows, and nothing else, gets a link whose
    // rectangle lies over the word.
    struct Expected {
        Word word;
        std::string uri;
    };
    std::vector<Expected> expected;
    for (const Word& w : wordsOf(pdf)) {
        if (w.text.starts_with("www.") || w.text.starts_with("https://"))
            expected.push_back({w, w.text});
        else if (lower(w.text) == "quayside")
            expected.push_back({w, "https://example.org/quay?a=(1)"});
    }
    ASSERT_EQ(expected.size(), 5u) << "two addresses and three occurrences in the document";
    std::vector<Link> links = linksOf(pdf);
    EXPECT_EQ(links.size(), expected.size());
    constexpr double tolerance = 3; // points
    for (const auto& e : expected) {
        SCOPED_TRACE(e.word.text + " on page " + std::to_string(e.word.page));
        const auto hit = std::find_if(links.begin(), links.end(), [&](const Link& l) {
            const double wordMiddle = (e.word.y0 + e.word.y1) / 2;
            return l.page == e.word.page && l.uri == e.uri && std::abs(l.x0 - e.word.x0) <= tolerance
                && std::abs(l.x1 - e.word.x1) <= tolerance && l.y0 - tolerance <= wordMiddle
                && wordMiddle <= l.y1 + tolerance && std::abs(l.y0 - e.word.y0) <= tolerance
                && std::abs(l.y1 - e.word.y1) <= tolerance;
        });
        EXPECT_NE(hit, links.end()) << "word " << e.word.x0 << " " << e.word.y0 << " " << e.word.x1 << " "
                                    << e.word.y1 << "; links: " <<
            [&] {
                std::string s;
                for (const auto& l : links)
                    s += "\n  page " + std::to_string(l.page) + " " + l.uri + " " + std::to_string(l.x0) + " "
                        + std::to_string(l.y0) + " " + std::to_string(l.x1) + " " + std::to_string(l.y1);
                return s;
            }();
    }
}

TEST_F(InstalledPrinter, StationeryFromAOnePageDocumentUnderEveryPage)
{
    print("Letterhead", documents().letterhead);
    ui.clear();
    ASSERT_EQ(CreateStationery(context), Outcome::Success) << ::testing::PrintToString(ui.messages());
    ASSERT_TRUE(fs::exists(m_install + "prinzo/stationery.eps"));

    const std::string pdf = print("Harbour report", documents().report);
    expectSuccess(pdf, [&] { return ImposeStationery(context); });
    // In the order the page draws its text: the stationery first, under the page's own text.
    const auto pages = pageTexts(pdf, true);
    ASSERT_EQ(pages.size(), size_t(kReportPages));
    for (const auto& page : pages) {
        const auto stationery = page.find("Lindqvist Shipping Letterhead");
        const auto own = page.find("Harbour report");
        ASSERT_NE(stationery, std::string::npos) << page;
        ASSERT_NE(own, std::string::npos) << page;
        EXPECT_LT(stationery, own) << page;
    }
}

} // namespace
