// Dropwell end to end: the window over the real Ferrox server on a bus of the test's own, with a
// fresh PRINZO installation and LibreOffice. Documents are dropped as a file manager drops them,
// converted one by one and merged; the PDFs are checked page by page.
#include "frontend/frm_main.h"

#include "common/registry.h"
#include "office/testing/document_builder.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "testing/private_bus.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vh::dropwell {
namespace {

#define ASSERT_OK(expression)                                                                                \
    do {                                                                                                     \
        const auto& result_ = (expression);                                                                  \
        ASSERT_TRUE(result_.ok()) << result_.error().description;                                            \
    } while (0)

void application()
{
    ::signal(SIGPIPE, SIG_IGN); // the document engine of this process is killed when done
    static int argc = 1;
    static char name[] = "dropwell_e2e_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}

int pageCount(const std::string& pdf, const std::string& scratch)
{
    auto run = runProcess(
        {.program = "pdfinfo", .arguments = {pdf}, .output = Output::ToFile, .outputFile = scratch},
        std::chrono::seconds(30));
    if (!run.ok())
        return -1;
    auto text = readFile(scratch);
    std::istringstream info(text.ok() ? *text : std::string());
    for (std::string line; std::getline(info, line);)
        if (line.rfind("Pages:", 0) == 0)
            return std::stoi(line.substr(6));
    return -1;
}

class DropwellEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("FERROX_PAUSE_MS", "100", 1);
        bus = std::make_unique<vh::testing::PrivateBus>();
        application();
        root = bus->folder();
        ASSERT_TRUE(bus->start());
        store = reg::openSqliteStore(root + "/registry");
        registry = std::make_unique<Registry>(*store);
        registry->SetAppParam(HKEY_CURRENT_USER, kAppKey, 1);
        const std::string install = root + "/inst/";
        auto setup = runProcess(
            {.program = PRINZO_SETUP_EXE,
                .arguments = {"--folder", install, "--spooler", PRINZO_SPOOLER_EXE, "--belltap", BELLTAP_EXE},
                .output = Output::Discard},
            std::chrono::seconds(60));
        ASSERT_TRUE(setup.ok() && setup->success()) << "prinzo-setup failed";
        docs = root + "/docs/";
        std::filesystem::create_directories(docs);

        auto engine = office::Engine::start({});
        ASSERT_OK(engine);
        office::testing::DocumentBuilder e(**engine);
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
        ASSERT_OK(e.setCell(*book, 0, 0, 0, automation::Variant("Firstsheet")));
        ASSERT_OK(e.setCell(*book, 1, 0, 0, automation::Variant("Secondsheet")));
        ASSERT_OK(e.storeAs(*book, docs + "Umsatz.xls", "MS Excel 97"));
        ASSERT_OK(e.close(*book));
        auto blank = e.create(office::DocumentKind::Spreadsheet);
        ASSERT_OK(blank);
        ASSERT_OK(e.storeAs(*blank, docs + "leer.xls", "MS Excel 97"));
        ASSERT_OK(e.close(*blank));

        QDir().mkpath(QString::fromStdString(root + "/program/language"));
        for (const char* pack : {"deutsch", "english"})
            QFile::copy(QString(VH_SOURCE_DIR) + "/frontend/data/language/" + pack + ".slg",
                QString::fromStdString(root + "/program/language/") + pack + ".slg");
    }

    void drop(frmMain& w, const std::vector<std::string>& names)
    {
        QByteArray list;
        for (const std::string& n : names)
            list += "file://" + QByteArray::fromStdString(docs + n).toPercentEncoding("/") + "\r\n";
        QMimeData mime;
        mime.setData("text/uri-list", list);
        QWidget* target = w.LstFile->viewport();
        QDragEnterEvent enter({5, 5}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
    }

    bool convertAndWait(frmMain& w)
    {
        w.convert();
        if (!w.busy())
            return false;
        return vh::testing::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return !w.busy();
            },
            std::chrono::minutes(3), std::chrono::milliseconds(20));
    }

    std::unique_ptr<vh::testing::PrivateBus> bus;
    std::unique_ptr<reg::RegistryStore> store;
    std::unique_ptr<Registry> registry;
    RecordingDialogs dialogs;
    std::string root, docs;
};

TEST_F(DropwellEndToEnd, DroppedDocumentsBecomePdfsSeparatelyAndMerged)
{
    frmMain w({*registry, dialogs, createBusConverter, QString::fromStdString(root + "/program/")});
    ASSERT_TRUE(w.load());
    w.show();
    const std::string scratch = root + "/scratch.txt";

    // One by one: each PDF beside its document, each entry gone once it is made.
    drop(w, {"Quartalsbericht 2026.doc", "Umsatz.xls"});
    ASSERT_EQ(w.entryCount(), 2);
    ASSERT_TRUE(convertAndWait(w));
    EXPECT_EQ(w.entryCount(), 0);
    EXPECT_TRUE(w.session().converted());
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(pageCount(docs + "Quartalsbericht 2026.pdf", scratch), 3);
    EXPECT_EQ(pageCount(docs + "Umsatz.pdf", scratch), 2);

    // A document that fails: one box with the server's text, the entry stays for another try.
    drop(w, {"leer.xls"});
    ASSERT_TRUE(convertAndWait(w));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "Fehler");
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QString::fromUtf8("Fehler während der Konvertierung :\n")))
        << dialogs.boxes[0].text.toStdString();
    EXPECT_TRUE(dialogs.boxes[0].text.contains("leer.xls")) << dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(w.entryCount(), 1);
    EXPECT_FALSE(w.session().converted());
    w.LstFile->setCurrentRow(0);
    w.removeSelected();

    // Merged: one PDF of both, moved where the save dialog says.
    dialogs.boxes.clear();
    std::filesystem::remove(docs + "Quartalsbericht 2026.pdf");
    const std::string target = root + "/saved/Alles zusammen.pdf";
    std::filesystem::create_directories(root + "/saved");
    dialogs.saveAnswers = {QString::fromStdString(target)};
    drop(w, {"Quartalsbericht 2026.doc", "Umsatz.xls"});
    w.OptLink->setChecked(true);
    ASSERT_TRUE(convertAndWait(w));
    EXPECT_TRUE(dialogs.boxes.empty());
    ASSERT_EQ(dialogs.saveDialogs.size(), 1u);
    const std::string proposed = dialogs.saveDialogs[0].proposed.toStdString();
    EXPECT_EQ(proposed, docs + "Quartalsbericht 2026.pdf");
    EXPECT_EQ(pageCount(target, scratch), 5);
    EXPECT_FALSE(std::filesystem::exists(proposed));
    EXPECT_EQ(w.entryCount(), 0);
    w.close();
}

} // namespace
} // namespace vh::dropwell
