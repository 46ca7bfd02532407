// The pages on a real PRINZO installation: a Writer document made by LibreOffice is printed to the
// printer, the pages' buttons are clicked, the printer's own regen.sh makes the PDF again, and
// the PDF is read back as its reader sees it: rendered to pixels, its outline, its links.
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/registry/registry_store.h"
#include "testing/prinzo_install.h"
#include "utility/sheet/editor_sheet.h"
#include "utility/sheet/message_box.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vh::inkrest;

namespace {

using vh::testing::Ran;

Ran run(const std::string& program, std::vector<std::string> arguments, std::chrono::seconds limit = 120s)
{
    return vh::testing::runWithoutDisplay(program, std::move(arguments), limit);
}

// Two pages of a Writer document with a web address, printed as applications print: LibreOffice
// makes the PDF, pdftocairo the PostScript job. Made once for the build tree.
std::string reportJob()
{
    // Built once per process by this static initializer; across runs the build tree's cached
    // report.ps is reused and LibreOffice is started only when it is missing.
    static const std::string job = [] {
        const fs::path cache = fs::path(VH_BINARY_DIR) / "utility" / "sheet" / "e2e-report-v1";
        if (fs::exists(cache / "report.ps"))
            return (cache / "report.ps").string();
        // The work folder is named by process id and renamed to the cache only after all steps, so
        // a run cut short leaves no cache folder with report.ps and the next run builds it again.
        const fs::path work = cache.string() + "-work-" + std::to_string(::getpid());
        fs::remove_all(work);
        fs::create_directories(work / "home");
        const std::string fodt
            = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
              " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
              " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
              " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
              " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
              "<office:automatic-styles><style:style style:name=\"Break\" style:family=\"paragraph\">"
              "<style:paragraph-properties "
              "fo:break-before=\"page\"/></style:style></office:automatic-styles>\n"
              "<office:body><office:text>\n"
              "<text:p>Harbour report first page</text:p>\n"
              "<text:p>Read more at www.example.org today.</text:p>\n"
              "<text:p text:style-name=\"Break\">Harbour report second page</text:p>\n"
              "</office:text></office:body></office:document>\n";
        EXPECT_TRUE(vh::writeFileAtomic((work / "report.fodt").string(), fodt).ok());
        // LibreOffice gets a home inside the work folder; setenv changes HOME for this whole
        // process and its later children, not only for soffice.
        setenv("HOME", (work / "home").c_str(), 1);
        // A profile of its own in the work folder, and up to 180 seconds, since LibreOffice's
        // first start is slow.
        Ran converted = run("soffice",
            {"-env:UserInstallation=file://" + (work / "profile").string(), "--headless", "--convert-to",
                "pdf", "--outdir", work.string(), (work / "report.fodt").string()},
            180s);
        // EXPECT rather than ASSERT: an ASSERT cannot return from a lambda that returns a string,
        // so a failed conversion is recorded and the path is still handed back.
        EXPECT_EQ(converted.code, 0) << converted.output;
        EXPECT_TRUE(
            run("pdftocairo", {"-ps", (work / "report.pdf").string(), (work / "report.ps").string()}).code
            == 0);
        // Only the profile and home are dropped; report.fodt, report.pdf and report.ps stay in the
        // cache.
        fs::remove_all(work / "profile");
        fs::remove_all(work / "home");
        fs::remove_all(cache);
        fs::rename(work, cache);
        return (cache / "report.ps").string();
    }();
    return job;
}

// A page rendered to grey pixels (PGM), 50 pixels per inch.
struct Picture {
    int width = 0, height = 0;
    std::string pixels;
    // Row-major, one byte a pixel, with no bounds check, so x and y must lie inside the picture;
    // the cast keeps white as 255 rather than a negative char.
    int at(int x, int y) const { return (unsigned char)pixels[std::size_t(y * width + x)]; }
    // Pixels in the rectangle whose grey lies in [low, high].
    int count(int x0, int y0, int x1, int y1, int low, int high) const
    {
        // The rectangle is clipped to the picture at its right and bottom edges only; for example,
        // (0, 550/4, width, 550*3/4) on a 550-row picture counts rows 137 to 411.
        int n = 0;
        for (int y = y0; y < y1 && y < height; ++y)
            for (int x = x0; x < x1 && x < width; ++x)
                n += at(x, y) >= low && at(x, y) <= high;
        return n;
    }
};

// With -singlefile, pdftoppm writes base.pgm without a page suffix, so each call overwrites the
// last; at 50 pixels per inch an 8.5 by 11 inch page gives 425 by 550 pixels.
Picture render(const std::string& pdf, int page, const fs::path& work)
{
    const std::string base = (work / "render").string();
    EXPECT_TRUE(run("pdftoppm",
                    {"-gray", "-r", "50", "-f", std::to_string(page), "-l", std::to_string(page),
                        "-singlefile", pdf, base})
                    .code
        == 0);
    auto bytes = vh::readFile(base + ".pgm");
    Picture p;
    // An unreadable file gives a picture of width 0, which the tests check for.
    if (!bytes)
        return p;
    // "P5\n<w> <h>\n255\n" then the pixels.
    std::istringstream header(*bytes);
    std::string magic;
    int maxval = 0;
    header >> magic >> p.width >> p.height >> maxval;
    // After maxval, tellg sits on the single whitespace byte before the pixels; for "P5\n425
    // 550\n255\n", tellg is 14 and the pixels start at 15.
    p.pixels = bytes->substr(std::size_t(header.tellg()) + 1);
    return p;
}

// Each test gets a fresh installation, the report printed to a PDF, and a shown sheet whose pages
// act on that installation.
class SheetEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v soffice >/dev/null && command -v pdftoppm >/dev/null && command -v gs "
                        ">/dev/null")
            != 0)
            GTEST_SKIP() << "LibreOffice, Ghostscript or poppler missing";
        // The process id and test name keep folders apart between runs and between tests of one
        // run.
        m_dir = fs::temp_directory_path()
            / ("inkrest sheet e2e " + std::to_string(::getpid()) + " "
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        // The pages run in this process, the printer's programs in its children: all see the
        // installation's registry and data folder.
        for (const auto& [name, value] : vh::testing::prinzoTestEnvironment(m_dir))
            setenv(name.c_str(), value.c_str(), 1);
        auto install = vh::testing::PrinzoInstall::make(PRINZO_SETUP, m_dir, "install 'x'");
        ASSERT_TRUE(install) << install.error().description;
        ASSERT_TRUE(install->setSetting("Output File", "SAMEASDOCUMENT"));
        m_install = install->folder();
        // Message boxes are recorded as text instead of shown; the previous handler comes back in
        // TearDown.
        m_previous
            = setMessageHandler([this](QWidget*, const QString& t) { messages.push_back(t.toStdString()); });

        // The sheet is made only after the PDF exists, so its pages find the printed document.
        auto made = install->printAndWait(PRINZO_PRINT, "Harbour report", reportJob());
        ASSERT_TRUE(made) << made.error().description;
        m_pdf = *made;
        m_sheet = std::make_unique<CEditorPropertySheet>(environment);
        m_sheet->show();
    }
    void TearDown() override
    {
        // The sheet goes first, while the recording handler and the installation folder still
        // exist.
        m_sheet.reset();
        setMessageHandler(m_previous);
        fs::remove_all(m_dir);
    }
    QWidget& visit(const char* caption)
    {
        // A caption with no page gives a null page, and the dereference below then fails.
        CPropertyPage* page = m_sheet->page(caption);
        m_sheet->tabs()->setCurrentWidget(page);
        return *page;
    }
    void click(QWidget& page, const char* button) { page.findChild<QPushButton*>(button)->click(); }
    Picture page(int n) { return render(m_pdf, n, m_dir); }

    vh::SystemLauncher launcher;
    // The sheet's registry is kept in memory, apart from the installation's own settings.
    std::unique_ptr<vh::reg::RegistryStore> store = vh::reg::makeMemoryStore();
    // It refers to launcher and store, which are declared above it and so built before it; the
    // pages clicked here leave automation, pause and chooseDocument empty.
    SheetEnvironment environment {.launcher = launcher,
        .installFolder = [this] { return m_install; },
        .registry = *store,
        .automation = {},
        .pause = {},
        .chooseDocument = {}};
    std::vector<std::string> messages;
    std::string m_pdf;
    fs::path m_dir;
    std::string m_install;

private:
    MessageHandler m_previous;
    std::unique_ptr<CEditorPropertySheet> m_sheet;
};

TEST_F(SheetEndToEnd, StampFromTheConfidentialPageShowsOnEveryPage)
{
    // The stamp is light grey (.85), diagonal across the middle of the page.
    auto grey
        = [](const Picture& p) { return p.count(0, p.height / 4, p.width, p.height * 3 / 4, 200, 235); };
    // Grey in [200, 235] across the middle half of the page: almost none before, more than 100
    // pixels on both pages after.
    const Picture before = page(1);
    ASSERT_GT(before.width, 0);
    EXPECT_LT(grey(before), 10);
    QWidget& stamp = visit("Confidential");
    click(stamp, "cmdStamp_1005");
    EXPECT_EQ(messages, std::vector<std::string> {"Your document has been stamped \"CONFIDENTIAL.\""});
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        EXPECT_GT(grey(page(n)), 100);
    }
    // The stamp is laid over the text: the second page's words can still be read.
    EXPECT_NE(run("pdftotext", {m_pdf, "-"}).output.find("Harbour report second page"), std::string::npos);
}

TEST_F(SheetEndToEnd, PageNumbersAtTheFootOfEachPage)
{
    // Dark pixels in the bottom centre, where the number goes (305, 41 points from the bottom left).
    auto foot = [](const Picture& p) {
        // A 40-pixel-wide strip over the bottom twelfth, for example the last 46 rows of a 550-row
        // page; grey up to 160 counts as ink.
        return p.count(p.width / 2 - 20, p.height - p.height / 12, p.width / 2 + 20, p.height, 0, 160);
    };
    EXPECT_EQ(foot(page(1)), 0);
    click(visit("Page Number"), "cmdNumber_1021");
    EXPECT_EQ(messages, std::vector<std::string> {"Your document has been numbered"});
    EXPECT_GT(foot(page(1)), 0);
    EXPECT_GT(foot(page(2)), 0);
    // With -layout each number stands on a line of its own, followed by a newline.
    std::string text = run("pdftotext", {"-layout", m_pdf, "-"}).output;
    EXPECT_NE(text.find("1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("2\n"), std::string::npos) << text;
}

TEST_F(SheetEndToEnd, BookmarksBecomeTheOutline)
{
    QWidget& bookmarks = visit("Bookmark");
    for (auto [number, title] : {std::pair {"1", "Introduction"}, {"2", "Second page"}}) {
        // Fires once the dialog opened by the click below runs its own event loop; it fills in the
        // fields and accepts, so the click returns; an ASSERT failing here ends only this lambda.
        QTimer::singleShot(0, [number = number, title = title] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit*>("txtPage_1027")->setText(number);
            dialog->findChild<QLineEdit*>("txtTitle_1028")->setText(title);
            dialog->accept();
        });
        click(bookmarks, "cmdDefine_1024");
    }
    // Both bookmarks are defined before a single insert writes them into the PDF.
    click(bookmarks, "cmdInsert_1025");
    EXPECT_EQ(messages, std::vector<std::string> {"Your bookmarks have been inserted"});
    // pdftohtml lists the outline with the page each entry goes to.
    std::string outline = run("pdftohtml", {"-xml", "-i", "-stdout", m_pdf}).output;
    EXPECT_NE(outline.find("<item page=\"1\">Introduction</item>"), std::string::npos) << outline;
    EXPECT_NE(outline.find("<item page=\"2\">Second page</item>"), std::string::npos) << outline;
}

TEST_F(SheetEndToEnd, WebAddressesBecomeLinks)
{
    click(visit("Links"), "cmdAutoLinks_1029");
    EXPECT_EQ(messages, std::vector<std::string> {"Your links have been inserted."});
    // The printer writes PDF 1.3: annotation dictionaries are plain text.
    std::string pdf = *vh::readFile(m_pdf);
    // Whitespace between a key and its value may vary, so the checks are regular expressions.
    EXPECT_TRUE(std::regex_search(pdf, std::regex(R"(/Subtype\s*/Link)")));
    EXPECT_TRUE(std::regex_search(pdf, std::regex(R"(/URI\s*\(www\.example\.org\))")));
}

} // namespace
