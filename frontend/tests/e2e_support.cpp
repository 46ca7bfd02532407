// The shared set-up of Dropwell's end-to-end tests.
#include "frontend/tests/e2e_support.h"

#include "office/testing/document_builder.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "testing/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QListWidget>
#include <QMimeData>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vh::dropwell::test {

// The expression is bound to a reference, so it is evaluated once. The do-while(0) makes the macro
// one statement. The ASSERT returns from the enclosing void function, so SetUp stops at the first
// failing step and later steps never run on a broken result.
#define ASSERT_OK(expression)                                                                                \
    do {                                                                                                     \
        const auto& result_ = (expression);                                                                  \
        ASSERT_TRUE(result_.ok()) << result_.error().description;                                            \
    } while (0)

void EndToEnd::SetUp()
{
    ::signal(SIGPIPE, SIG_IGN); // the document engine of this process is killed when done
    ::setenv("FERROX_PAUSE_MS", "100", 1);
    // The bus comes first because both application() and the paths under root depend on it.
    // application() is called after the bus exists but before start().
    bus = std::make_unique<vh::testing::PrivateBus>();
    application();
    // Everything the tests write lives under root: the registry, the installation, the documents
    // and the scratch files of pdftotext and pdfinfo.
    root = bus->folder();
    ASSERT_TRUE(bus->start());
    store = reg::openSqliteStore(root + "/registry");
    registry = std::make_unique<Registry>(*store);
    registry->SetAppParam(HKEY_CURRENT_USER, kAppKey, 1);
    const std::string install = root + "/inst/";
    // Installs PRINZO into root/inst/. The spooler and belltap executables are paths fixed at
    // build time. Output is discarded and there is a sixty-second limit.
    auto setup = runProcess(
        {.program = PRINZO_SETUP_EXE,
            .arguments = {"--folder", install, "--spooler", PRINZO_SPOOLER_EXE, "--belltap", BELLTAP_EXE},
            .output = Output::Discard},
        std::chrono::seconds(60));
    // setup.ok() covers running the process at all, and success() covers its result. Both must
    // hold.
    ASSERT_TRUE(setup.ok() && setup->success()) << "prinzo-setup failed";
    docs = root + "/docs/";
    std::filesystem::create_directories(docs);

    // The documents are made at test time by the office engine rather than shipped. Each one is
    // stored through the filter named in its storeAs call.
    auto engine = office::Engine::start({});
    ASSERT_OK(engine);
    office::testing::DocumentBuilder e(**engine);
    // The HTML only serves as a source for a text document. Each page-break-before starts a new
    // page, which gives three pages. The file is removed once the .doc is stored.
    std::ofstream(docs + "source.html")
        << "<html><body><p>Alpha first page</p><p style=\"page-break-before: always\">Bravo second "
           "page</p><p style=\"page-break-before: always\">Charlie third page</p></body></html>";
    auto text = e.open(docs + "source.html", office::DocumentKind::Text);
    ASSERT_OK(text);
    ASSERT_OK(e.storeAs(*text, docs + "Quartalsbericht 2026.doc", "MS Word 97"));
    ASSERT_OK(e.close(*text));
    std::filesystem::remove(docs + "source.html");
    auto book = e.create(office::DocumentKind::Spreadsheet);
    ASSERT_OK(book);
    ASSERT_OK(e.insertSheet(*book, "Second"));
    // One value goes on each of the two sheets, so neither sheet is empty.
    ASSERT_OK(e.setCell(*book, 0, 0, 0, automation::Variant("Firstsheet")));
    ASSERT_OK(e.setCell(*book, 1, 0, 0, automation::Variant("Secondsheet")));
    ASSERT_OK(e.storeAs(*book, docs + "Umsatz.xls", "MS Excel 97"));
    ASSERT_OK(e.close(*book));
    // A spreadsheet stored with no content at all. It gives the tests a conversion that fails.
    auto blank = e.create(office::DocumentKind::Spreadsheet);
    ASSERT_OK(blank);
    ASSERT_OK(e.storeAs(*blank, docs + "leer.xls", "MS Excel 97"));
    ASSERT_OK(e.close(*blank));

    // Only the German and English packs are copied, so this program folder lists exactly those
    // two.
    QDir().mkpath(QString::fromStdString(root + "/program/language"));
    for (const char* pack : {"deutsch", "english"})
        QFile::copy(QString(VH_SOURCE_DIR) + "/frontend/data/language/" + pack + ".slg",
            QString::fromStdString(root + "/program/language/") + pack + ".slg");
}

MainServices EndToEnd::services()
{
    // Fields not listed here, such as the window system and the notifier, keep their defaults.
    return {*registry, dialogs, createBusConverter, QString::fromStdString(root + "/program/")};
}

void EndToEnd::drop(frmMain& w, const std::vector<std::string>& names)
{
    QByteArray list;
    for (const std::string& n : names)
        list += "file://" + QByteArray::fromStdString(docs + n).toPercentEncoding("/") + "\r\n";
    QMimeData mime;
    mime.setData("text/uri-list", list);
    // Both events go to the list's viewport, the widget that receives drag-and-drop in Qt item
    // views.
    QWidget* target = w.LstFile->viewport();
    // The events are sent in the order a real drag produces them: enter, then drop, both at (5, 5)
    // with a copy action and the same mime data.
    QDragEnterEvent enter({5, 5}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
}

bool EndToEnd::convertAndWait(frmMain& w)
{
    // If convert() leaves the window idle, nothing started, and false is returned at once without
    // waiting.
    w.convert();
    if (!w.busy())
        return false;
    // Events are processed inside the predicate so the converter's signals reach the window. The
    // predicate is checked every 20 ms and gives up after three minutes.
    return vh::testing::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return !w.busy();
        },
        std::chrono::minutes(3), std::chrono::milliseconds(20));
}

std::string EndToEnd::pdfText(const std::string& pdf)
{
    // A fixed scratch file is removed first. Otherwise, if pdftotext fails to write, the text of
    // an earlier call could be returned.
    const std::string out = root + "/pdftotext.txt";
    std::filesystem::remove(out);
    auto run = runProcess({.program = "pdftotext", .arguments = {pdf, out}, .output = Output::Discard},
        std::chrono::seconds(30));
    auto text = readFile(out);
    // A failure to run, a failing exit or an unreadable output all give an empty string, the same
    // as a PDF without text.
    return run.ok() && run->success() && text.ok() ? *text : std::string();
}

int EndToEnd::pageCount(const std::string& pdf)
{
    const std::string scratch = root + "/pdfinfo.txt";
    auto run = runProcess(
        {.program = "pdfinfo", .arguments = {pdf}, .output = Output::ToFile, .outputFile = scratch},
        std::chrono::seconds(30));
    // Only the run itself is checked, not its exit status. The scan below decides the result.
    if (!run.ok())
        return -1;
    auto text = readFile(scratch);
    std::istringstream info(text.ok() ? *text : std::string());
    for (std::string line; std::getline(info, line);)
        if (line.rfind("Pages:", 0) == 0)
            return std::stoi(line.substr(6));
    // No "Pages:" line, or an unreadable scratch file, gives -1, the same as a failed run.
    return -1;
}

} // namespace vh::dropwell::test
