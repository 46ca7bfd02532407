// The batch page as a user meets it: a Word document and an Excel workbook made by LibreOffice are
// queued with "Add File...", "Batch print to default printer" is clicked, and the office service
// (started by bus activation on a bus of the test's own) prints both to the default printer, the
// PRINZO of a fresh installation, which leaves a PDF of each in its output folder.
//
// Run directly, the binary starts itself again under its own dbus-run-session, with a fresh
// registry and home folder, so the service the bus starts shares them.
#include "office/client/office_client.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/registry/registry_store.h"
#include "testing/prinzo_install.h"
#include "testing/wait_until.h"
#include "utility/sheet/editor_app.h"
#include "utility/sheet/editor_sheet.h"
#include "utility/sheet/message_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vh::inkrest;

namespace {

constexpr const char* InnerMarker = "VH_INKREST_BATCH_TEST_FOLDER";

using vh::testing::Ran;

Ran run(const std::string& program, std::vector<std::string> arguments, std::chrono::seconds limit = 120s)
{
    return vh::testing::runWithoutDisplay(program, std::move(arguments), limit);
}

struct Source {
    const char* name; // of the document LibreOffice writes
    const char* format; // --convert-to
    const char* text; // found again in the PDF
    std::string flat; // the flat OpenDocument it is made from
};

std::vector<Source> sources()
{
    const std::string head
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
          " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
          " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
          " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.";
    return {
        {"Harbour letter.doc", "doc", "Dear harbour master",
            head
                + "text\"><office:body><office:text><text:p>Dear harbour master</text:p>"
                  "</office:text></office:body></office:document>\n"},
        {"Harbour figures.xls", "xls", "Tonnage",
            head
                + "spreadsheet\"><office:body><office:spreadsheet><table:table table:name=\"Figures\">"
                  "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Tonnage landed"
                  "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" "
                  "office:value=\"4711\"><text:p>4711</text:p></table:table-cell></table:table-row>"
                  "</table:table></office:spreadsheet></office:body></office:document>\n"},
    };
}

// The Word and Excel documents, written by LibreOffice (both at once, each with a profile of its
// own); made once for the build tree.
fs::path documentsFolder()
{
    const fs::path cache = fs::path(VH_BINARY_DIR) / "utility" / "sheet" / "e2e-batch-v1";
    bool made = true;
    for (const auto& source : sources())
        made = made && fs::exists(cache / source.name);
    if (made)
        return cache;
    const fs::path work = cache.string() + "-work-" + std::to_string(::getpid());
    fs::remove_all(work);
    fs::create_directories(work);
    std::vector<vh::Process> converters;
    int n = 0;
    for (const auto& source : sources()) {
        const fs::path flat = work / (fs::path(source.name).stem().string() + ".fod");
        EXPECT_TRUE(vh::writeFileAtomic(flat.string(), source.flat).ok());
        auto started = vh::Process::start({.program = "soffice",
            .arguments
            = {"-env:UserInstallation=file://" + (work / ("profile" + std::to_string(++n))).string(),
                "--headless", "--convert-to", source.format, "--outdir", work.string(), flat.string()},
            .output = vh::Output::Discard});
        EXPECT_TRUE(started.ok());
        if (started)
            converters.push_back(*started);
    }
    for (auto& converter : converters)
        EXPECT_TRUE(converter.wait(180s).success());
    for (int i = 1; i <= n; ++i)
        fs::remove_all(work / ("profile" + std::to_string(i)));
    fs::remove_all(cache);
    fs::rename(work, cache);
    return cache;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    return vh::testing::waitUntil(condition, limit, 100ms);
}

TEST(BatchEndToEnd, TwoOfficeDocumentsBecomePdfsOfTheDefaultPrinter)
{
    if (std::system("command -v soffice >/dev/null && command -v pdftoppm >/dev/null && command -v gs "
                    ">/dev/null")
        != 0)
        GTEST_SKIP() << "LibreOffice, Ghostscript or poppler missing";
    const fs::path dir = std::getenv(InnerMarker);
    // prinzo-setup makes PRINZO the user's default printer; the outer run gave this process (and
    // so the bus and the service) the installation's environment.
    auto prinzo = vh::testing::PrinzoInstall::make(PRINZO_SETUP, dir, "install 'x'");
    ASSERT_TRUE(prinzo) << prinzo.error().description;
    ASSERT_TRUE(prinzo->setSetting("Autolaunch", "1"));
    const std::string install = prinzo->folder();
    const std::string ini = prinzo->path("prinzo/res/prinzo.ini");

    // Copied beside each other into a folder with a blank, as a user's documents are.
    const fs::path documents = dir / "my documents";
    fs::create_directories(documents);
    std::vector<QString> queue;
    for (const auto& source : sources()) {
        fs::copy_file(documentsFolder() / source.name, documents / source.name);
        queue.push_back(QString::fromStdString((documents / source.name).string()));
    }

    std::vector<std::string> messages;
    MessageHandler previous
        = setMessageHandler([&](QWidget*, const QString& t) { messages.push_back(t.toStdString()); });
    std::vector<std::chrono::milliseconds> pauses;
    // The service must not outlive the bus; its engines end with it.
    struct EndService {
        ~EndService()
        {
            auto bus = QDBusConnection::sessionBus().interface();
            if (auto pid = bus->servicePid(QStringLiteral("org.varnholt.Office")); pid.isValid()) {
                ::kill(pid_t(pid.value()), SIGTERM);
                waitFor(
                    [&] { return !bus->isServiceRegistered(QStringLiteral("org.varnholt.Office")).value(); },
                    20s);
            }
        }
    } endService;
    vh::SystemLauncher launcher;
    std::size_t added = 0;
    std::unique_ptr<vh::automation::ObjectFactory> office;
    SheetEnvironment environment {.launcher = launcher,
        .installFolder = [&] { return install; },
        .registry = vh::reg::defaultStore(),
        .automation = [&]() -> vh::automation::ObjectFactory& {
            if (!office)
                office = vh::automation::makeOfficeServiceFactory();
            return *office;
        },
        .pause =
            [&](std::chrono::milliseconds duration) {
                pauses.push_back(duration);
                pauseInEventLoop(duration);
            },
        // "Add File..." hands out the documents in turn.
        .chooseDocument = [&](QWidget*) { return queue.at(added++); }};
    {
        CEditorPropertySheet sheet(environment);
        sheet.show();
        CPropertyPage* batch = sheet.page(QStringLiteral("Batch"));
        ASSERT_NE(batch, nullptr);
        sheet.tabs()->setCurrentWidget(batch);
        for (std::size_t i = 0; i < queue.size(); ++i)
            batch->findChild<QPushButton*>("cmdAdd_1003")->click();
        batch->findChild<QPushButton*>("cmdBatchPrint_1006")->click();
        // The service registered a folder of its own as Office's when it started: Word's toolbar
        // buttons go into its start-up folder.
        batch->findChild<QCheckBox*>("chkWordButtons_1034")->click();
    }
    setMessageHandler(previous);

    EXPECT_EQ(messages,
        (std::vector<std::string> {
            "Note: Auto-launch will be turned off in order to ensure proper printing of "
            "Excel Spreadsheets.",
            "The documents have been sent to the printer. It makes their PDFs in accordance with the "
            "Combine and Naming parameters specified in Inkrest",
            "prinzo will include buttons in Microsoft Word 2000 or XP."}));
    const std::string startup = std::string(std::getenv("XDG_DATA_HOME")) + "/varnholt-office/startup/";
    auto copied = vh::readFile(startup + "prinzo.dot");
    ASSERT_TRUE(copied) << startup;
    EXPECT_EQ(*copied, *vh::readFile(install + "prinzo/res/utilities/prinzo.dot"));
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds> {5000ms, 5000ms}));
    EXPECT_NE(vh::readFile(ini)->find("Autolaunch=0"), std::string::npos);

    // The spooler runs on its own: each PDF is named after its document.
    for (const auto& source : sources()) {
        SCOPED_TRACE(source.name);
        const std::string pdf = install + "prinzo/output/" + fs::path(source.name).stem().string() + ".pdf";
        ASSERT_TRUE(waitFor([&] { return fs::exists(pdf) && !fs::exists(pdf + ".tmp"); }, 120s));
        // Ghostscript writes the file in place; it is whole once poppler reads its text.
        ASSERT_TRUE(waitFor(
            [&] {
                return run("pdftotext", {pdf, "-"}).output.find(source.text) != std::string::npos;
            },
            30s))
            << run("pdftotext", {pdf, "-"}).output;
        // Rendered, the page carries ink.
        const std::string png = (dir / "page").string();
        ASSERT_EQ(
            run("pdftoppm", {"-gray", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, png}).code, 0);
        auto pgm = vh::readFile(png + ".pgm");
        ASSERT_TRUE(pgm);
        // "P5\n<w> <h>\n255\n" then one byte a pixel.
        std::size_t header = 0;
        for (int lines = 0; lines < 3 && header != std::string::npos; ++lines)
            header = pgm->find('\n', header == 0 ? 0 : header + 1);
        ASSERT_NE(header, std::string::npos);
        EXPECT_GT(std::count_if(pgm->begin() + std::ptrdiff_t(header) + 1, pgm->end(),
                      [](char grey) { return (unsigned char)grey < 128; }),
            20);
    }
}

// Starts the test again under a private session bus whose service folder holds the office
// service just built; the bus passes the test's registry and home folder on to it.
int runUnderOwnBus(int argc, char** argv)
{
    char pattern[] = "/tmp/inkrest-batch-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    for (const char* sub : {"registry", "home", "data"})
        fs::create_directories(dir / sub);
    std::vector<std::string> arguments = {"--config-file=" VH_BINARY_DIR "/office-test-session.conf", "--",
        fs::read_symlink("/proc/self/exe").string()};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    vh::testing::Environment environment = vh::testing::prinzoTestEnvironment(dir);
    environment.insert(environment.end(),
        {{InnerMarker, dir.string()}, {"HOME", (dir / "home").string()},
            {"XDG_CONFIG_HOME", (dir / "home" / ".config").string()},
            {"XDG_CACHE_HOME", (dir / "home" / ".cache").string()}, {"VARNHOLT_OFFICE_EXIT_MS", "1000"},
            {"VARNHOLT_OFFICE_START_TIMEOUT_MS", "120000"}, {"QT_QPA_PLATFORM", "offscreen"}});
    auto ran = vh::runProcess({.program = "dbus-run-session",
        .arguments = arguments,
        .environment = environment,
        .unsetEnvironment = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"}});
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (!ran) {
        std::fprintf(stderr, "cannot start dbus-run-session: %s\n", ran.error().description.c_str());
        return 1;
    }
    return ran->signaled ? 128 + ran->code : ran->code;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv(InnerMarker))
        return runUnderOwnBus(argc, argv);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
