// The main window over a scripted converter: drops, list commands, menus, options, conversion
// and the server's events, skins and packs with their messages, closing.
#include "frontend/frm_main.h"

#include "frontend/tests/dropwell_test_support.h"

#include "desktop/notify/desktop_notifier.h"
#include "desktop/tests/notification_twin.h"
#include "testing/private_bus.h"
#include "testing/wait_until.h"

#include <QCloseEvent>
#include <QDBusConnection>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

namespace vh::dropwell {
namespace {

using test::DropwellTest;

class WindowTest : public DropwellTest {
protected:
    // Documents that exist, so paths are real; the fake converter decides validity by name.
    // The name's bytes are kept as they are (they need not be UTF-8).
    QByteArray doc(const QByteArray& name)
    {
        QDir().mkpath(folder() + "docs");
        const QByteArray path = QFile::encodeName(folder() + "docs/") + name;
        FILE* file = std::fopen(path.constData(), "wb");
        EXPECT_NE(file, nullptr);
        if (file) {
            std::fputs("content", file);
            std::fclose(file);
        }
        return path;
    }
    QStringList entries(frmMain& w)
    {
        QStringList list;
        for (int i = 0; i < w.entryCount(); ++i)
            list << QFileInfo(QFile::decodeName(w.entry(i))).fileName();
        return list;
    }
    // A drop as a file manager makes it: text/uri-list, enter, move, drop.
    void drop(frmMain& w, const QByteArray& uriList)
    {
        QMimeData mime;
        mime.setData("text/uri-list", uriList);
        QWidget* target = w.LstFile->viewport(); // where a drop over the list arrives
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        ASSERT_TRUE(move.isAccepted());
        QDropEvent dropEvent(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropEvent);
        QCoreApplication::processEvents(); // what the window says once the drop has ended
    }
    QByteArray uris(std::initializer_list<QByteArray> paths)
    {
        QByteArray list;
        for (const QByteArray& p : paths)
            list += "file://" + p.toPercentEncoding("/") + "\r\n";
        return list;
    }
    void select(frmMain& w, int row)
    {
        w.LstFile->setCurrentRow(row);
        w.LstFile->item(row)->setSelected(true);
    }
};

TEST_F(WindowTest, DropRules)
{
    configure = [](FakeConverter& c) { c.valid = [](const QString& src) { return !src.endsWith(".exe"); }; };
    auto w = makeWindow();
    EXPECT_TRUE(w->session().converted());

    // Only the first two are considered; the others are refused aloud, by name.
    drop(*w, uris({doc("a.doc"), doc("b.xls"), doc("c.ppt")}));
    EXPECT_EQ(entries(*w), QStringList({"a.doc", "b.xls"}));
    EXPECT_FALSE(w->session().converted());
    EXPECT_FALSE(w->OptMail->isEnabled());
    EXPECT_FALSE(w->LblMail->isEnabled());
    drop(*w, uris({doc("d.doc")}));
    EXPECT_EQ(w->entryCount(), 2);
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    for (const auto& [box, name] : {std::pair {dialogs.boxes[0], "c.ppt"}, {dialogs.boxes[1], "d.doc"}}) {
        EXPECT_EQ(box.text,
            QString::fromUtf8("Die Liste nimmt höchstens zwei Dokumente auf. Nicht aufgenommen :\n")
                + QFile::decodeName(doc(name)));
        EXPECT_EQ(box.title, "Fehler");
    }
    dialogs.boxes.clear();

    w->clearList();
    EXPECT_TRUE(w->OptMail->isEnabled());
    drop(*w, uris({doc("setup.exe"), doc("e.doc")}));
    EXPECT_EQ(entries(*w), QStringList({"e.doc"})); // a refused file is not replaced by a later one
    w->clearList();
    drop(*w, uris({doc("setup.exe"), doc("e.doc"), doc("f.doc")}));
    EXPECT_EQ(entries(*w), QStringList({"e.doc"}));
    EXPECT_EQ(dialogs.boxes.size(), 1u); // f.doc, beyond the two considered

    // Not local files, and a name that is not UTF-8, as the file manager escapes it.
    w->clearList();
    drop(*w, "https://example.com/x.doc\r\nfile://elsewhere.example/y.doc\r\n");
    EXPECT_EQ(w->entryCount(), 0);
    drop(*w, uris({doc("caf\xE9.doc")}));
    ASSERT_EQ(w->entryCount(), 1);
    EXPECT_TRUE(w->entry(0).endsWith("docs/caf\xE9.doc"));

    // The same document may fill both entries; nothing is dropped while busy.
    w->clearList();
    drop(*w, uris({doc("a.doc"), doc("a.doc")}));
    EXPECT_EQ(entries(*w), QStringList({"a.doc", "a.doc"}));
    w->session().clear();
    w->session().setBusy(true);
    drop(*w, uris({doc("a.doc")}));
    EXPECT_EQ(w->entryCount(), 0);
}

TEST_F(WindowTest, ListCommandsAndMenuStates)
{
    auto w = makeWindow();
    struct State {
        bool add, open, remove, move, clear;
    };
    auto menuState = [&] {
        w->prepareListMenu();
        return State {w->ss_lst_add->isEnabled(), w->ss_lst_open->isEnabled(), w->ss_lst_remove->isEnabled(),
            w->ss_lst_move->menuAction()->isEnabled(), w->ss_lst_clear->isEnabled()};
    };
    // The hidden Open item is never enabled: a hidden action cannot be.
    auto expectState = [&](const char* name, State expected) {
        SCOPED_TRACE(name);
        State s = menuState();
        EXPECT_EQ(s.add, expected.add);
        EXPECT_FALSE(s.open);
        EXPECT_EQ(s.remove, expected.remove);
        EXPECT_EQ(s.move, expected.move);
        EXPECT_EQ(s.clear, expected.clear);
    };
    expectState("empty", {true, false, false, false, false});
    w->addEntry(doc("a.doc"));
    expectState("one, none selected", {true, false, false, false, true});
    w->addEntry(doc("b.doc"));
    select(*w, 1);
    expectState("two, one selected", {false, true, true, true, true});

    // Moving: the entry stays selected; nothing at the ends.
    w->moveSelected(frmMain::Move::Next);
    EXPECT_EQ(entries(*w), QStringList({"a.doc", "b.doc"}));
    w->moveSelected(frmMain::Move::First);
    EXPECT_EQ(entries(*w), QStringList({"b.doc", "a.doc"}));
    EXPECT_EQ(w->LstFile->currentRow(), 0);
    w->moveSelected(frmMain::Move::Previous);
    EXPECT_EQ(entries(*w), QStringList({"b.doc", "a.doc"}));
    w->moveSelected(frmMain::Move::Last);
    EXPECT_EQ(entries(*w), QStringList({"a.doc", "b.doc"}));
    w->LblPrevious->clicked();
    EXPECT_EQ(entries(*w), QStringList({"b.doc", "a.doc"}));

    // The open dialog: filters from the server's lists, insertion at the selection.
    w->clearList();
    w->addEntry(doc("a.doc"));
    w->addEntry(doc("b.doc"));
    dialogs.openAnswers = {QFile::decodeName(doc("c.xls"))};
    w->session().removeAt(1);
    select(*w, 0);
    w->addFromDialog();
    EXPECT_EQ(entries(*w), QStringList({"c.xls", "a.doc"}));
    ASSERT_EQ(dialogs.openDialogs.size(), 1u);
    EXPECT_EQ(dialogs.openDialogs[0].title, QString::fromUtf8("Datei öffnen"));
    EXPECT_EQ(dialogs.openDialogs[0].filters,
        QStringList({"Alle (*.doc *.rtf *.txt *.htm *.html *.xhtm *.xls *.csv *.ppt *.pps)",
            "Word-Dokument (*.doc)", "Excel-Dokument (*.xls *.csv)", "Powerpoint-Dokument (*.ppt *.pps)"}));
    EXPECT_FALSE(w->OptMail->isEnabled());

    // Delete released in the list removes the selection, also while busy; Remove re-enables mail.
    w->session().setBusy(true);
    select(*w, 0);
    QTest::keyRelease(w->LstFile, Qt::Key_Delete);
    EXPECT_EQ(entries(*w), QStringList({"a.doc"}));
    EXPECT_TRUE(w->OptMail->isEnabled());
    w->session().setBusy(false);
    select(*w, 0);
    w->removeSelected();
    EXPECT_TRUE(w->session().converted());

    // The window's menu: one item per pack and per skin; the layout items stay hidden.
    w->prepareAppMenu();
    EXPECT_FALSE(w->ss_app_advanced->isVisible());
    EXPECT_EQ(w->ss_app_language->actions().size(), 3);
    EXPECT_EQ(w->ss_app_skin->actions().size(), 1);
}

TEST_F(WindowTest, NamesThatAreNotUtf8ReachTheServerAsFileUrls)
{
    auto w = makeWindow();
    FakeConverter* server = lastConverter;
    w->dropFiles({doc("caf\xE9.doc")});
    ASSERT_EQ(w->entryCount(), 1);
    server->calls.clear();
    w->convert();
    const QString sent = server->calls.filter("AddFile(").value(0);
    EXPECT_TRUE(sent.startsWith("AddFile(file:///")) << sent.toStdString();
    EXPECT_TRUE(sent.endsWith("/caf%E9.doc,)")) << sent.toStdString();
}

TEST_F(WindowTest, OptionsAndConversionCalls)
{
    auto w = makeWindow();
    FakeConverter* server = lastConverter;
    // The window starts the office engine when it opens, once.
    EXPECT_EQ(server->calls.count("warmUp"), 1);
    w->dropFiles({doc("a.doc")});
    EXPECT_EQ(server->calls.count("warmUp"), 1);

    w->LblShow->clicked();
    w->LblMail->clicked();
    EXPECT_TRUE(w->OptShow->isChecked());
    EXPECT_TRUE(w->OptMail->isChecked());
    w->cmbCompression->setCurrentIndex(1);
    server->calls.clear();
    w->convert();
    EXPECT_TRUE(w->busy());
    EXPECT_TRUE(w->PctInfo->isVisibleTo(w.get())); // the conversion panel shows the busy state
    EXPECT_EQ(server->calls,
        QStringList({"Quality=2", "Autolaunch=1", "EMail=1", "ClearListOfFile",
            "AddFile(" + QFile::decodeName(w->entry(0)) + ",)", "StartBatch"}));
    // While busy: option clicks, a second convert and closing do nothing.
    w->LblShow->clicked();
    w->OptShow->click();
    EXPECT_TRUE(w->OptShow->isChecked());
    server->calls.clear();
    w->convert();
    EXPECT_TRUE(server->calls.isEmpty());
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(dialogs.boxes.empty());

    emit server->OnProgress(40);
    EXPECT_EQ(w->BarProgress->value(), 400);
    emit server->EndConvertion(QFile::decodeName(w->entry(0)), "/out/a.pdf", true);
    EXPECT_EQ(w->entryCount(), 0);
    emit server->BatchTerminated();
    EXPECT_FALSE(w->busy());
    EXPECT_FALSE(w->PctInfo->isVisibleTo(w.get()));
    EXPECT_TRUE(w->session().converted());
    EXPECT_TRUE(w->close());

    // Two entries: mail is off whatever the box says; merged through one call.
    auto w2 = makeWindow();
    server = lastConverter;
    w2->addEntry(doc("a.doc"));
    w2->addEntry(doc("b.xls"));
    w2->session().setConverted(false);
    w2->OptMail->setChecked(true);
    w2->OptMail->setEnabled(false);
    w2->LblLink->clicked();
    w2->cmbCompression->setCurrentIndex(-1);
    server->calls.clear();
    w2->convert();
    EXPECT_EQ(server->calls,
        QStringList({"Quality=0", "Autolaunch=0", "EMail=0",
            "ConvertListOfFile(" + QFile::decodeName(w2->entry(0)) + "|" + QFile::decodeName(w2->entry(1))
                + ",,0)"}));
}

TEST_F(WindowTest, ServerEventsAndAlreadyConverted)
{
    auto w = makeWindow();
    FakeConverter* server = lastConverter;
    const QByteArray a = doc("a.doc");
    w->addEntry(a);
    w->addEntry(a);
    w->addEntry(doc("b.doc")); // three: the removal below must re-read the count
    w->session().setConverted(false);
    w->convert();

    // Every entry equal to the source goes, with no index past the end.
    emit server->EndConvertion(QFile::decodeName(a), "/out/a.pdf", true);
    EXPECT_EQ(entries(*w), QStringList({"b.doc"}));
    server->errLibelle = "Datei nicht gefunden";
    server->errType = 3;
    emit server->EndConvertion(QFile::decodeName(w->entry(0)), "", false);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(
        dialogs.boxes[0].text, QString::fromUtf8("Fehler während der Konvertierung :\nDatei nicht gefunden"));
    EXPECT_EQ(dialogs.boxes[0].title, "Fehler");
    EXPECT_EQ(dialogs.boxes[0].icon, Icon::Critical);
    emit server->BatchTerminated();
    EXPECT_FALSE(w->session().converted()); // the failed entry can be converted again
    server->calls.clear();
    w->convert();
    EXPECT_TRUE(server->calls.contains("StartBatch"));
    server->errType = 0;
    emit server->EndConvertion(QFile::decodeName(w->entry(0)), "/out/b.pdf", true);
    emit server->BatchTerminated();

    // After a clean batch: an empty list does nothing, a kept entry says it is done.
    dialogs.boxes.clear();
    w->convert();
    EXPECT_TRUE(dialogs.boxes.empty());
    w->addEntry(a);
    w->convert();
    w->addEntry(a);
    w->convert();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].text, "Die Datei ist bereits konvertiert");
    EXPECT_EQ(dialogs.boxes[1].text, "Die Dateien sind bereits konvertiert");
    EXPECT_EQ(dialogs.boxes[1].title, "Information");
    EXPECT_EQ(dialogs.boxes[1].icon, Icon::None);
}

TEST_F(WindowTest, MergedDocumentIsMovedByCopyCheckDelete)
{
    struct Case {
        const char* name;
        QString answer; // relative to the folder; "=" for the proposal itself
        bool moved;
        bool failed;
    };
    const Case cases[] = {
        {"moved elsewhere", "chosen/merged.pdf", true, false},
        {"over an existing file", "existing.pdf", true, false},
        {"cancelled", "", false, false},
        {"the proposal itself", "=", false, false},
        {"the same file through a link", "link/a.pdf", false, false},
        {"into a missing folder", "missing/deeper/merged.pdf", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString out = dir.path() + "/out/";
        const QString merged = out + "a.pdf";
        test::writeFile(merged, "%PDF merged");
        test::writeFile(dir.path() + "/existing.pdf", "old");
        QDir().mkpath(dir.path() + "/chosen");
        QFile::link(out, dir.path() + "/link");
        dialogs = {};
        dialogs.saveAnswers = {c.answer.isEmpty() ? QString()
                : c.answer == "="                 ? merged
                                                  : dir.path() + "/" + c.answer};

        auto w = makeWindow();
        FakeConverter* server = lastConverter;
        w->addEntry(doc("a.doc"));
        w->addEntry(doc("b.xls"));
        w->OptLink->setChecked(true);
        w->session().setConverted(false);
        w->convert();
        emit server->EndConvertion(QFile::decodeName(w->entry(0)), merged, true);
        emit server->EndConvertion(QFile::decodeName(w->entry(0)), merged, true);
        emit server->BatchTerminated();

        ASSERT_EQ(dialogs.saveDialogs.size(), 1u);
        EXPECT_EQ(dialogs.saveDialogs[0].proposed, merged);
        EXPECT_EQ(dialogs.saveDialogs[0].title, "Datei speichern");
        EXPECT_EQ(dialogs.saveDialogs[0].filters, QStringList({"Document PDF (*.pdf)"}));
        if (c.moved) {
            EXPECT_FALSE(QFile::exists(merged));
            EXPECT_EQ(test::readFile(dir.path() + "/" + c.answer), "%PDF merged");
        } else {
            EXPECT_EQ(test::readFile(merged), "%PDF merged");
        }
        EXPECT_EQ(dialogs.boxes.size(), c.failed ? 1u : 0u);
        if (c.failed) {
            EXPECT_TRUE(dialogs.boxes[0].text.endsWith(merged));
        }
        EXPECT_FALSE(w->busy());
        EXPECT_FALSE(w->PctInfo->isVisibleTo(w.get()));
    }
}

TEST_F(WindowTest, QualityListAcrossLanguageChanges)
{
    auto w = makeWindow();
    FakeConverter* server = lastConverter;
    EXPECT_EQ(w->language(), "deutsch");
    EXPECT_EQ(server->language, "deutsch");
    EXPECT_EQ(w->cmbCompression->currentText(), "Druckvorstufe"); // first filling: the last item
    w->cmbCompression->setCurrentIndex(2);
    w->setLanguage("english");
    EXPECT_EQ(server->language, "english");
    EXPECT_EQ(w->cmbCompression->currentIndex(), 2);
    EXPECT_EQ(w->cmbCompression->currentText(), "Printer");
    EXPECT_EQ(w->LblLibConvert->text(), "Convert");
    EXPECT_EQ(w->ss_lst_add->text(), "Add...");
    EXPECT_EQ(w->about()->lblTitle->text(), "About");

    // A list too short for the remembered index selects the first item.
    test::writeFile(folder() + "language/short.slg", test::readFile(folder() + "language/english.slg"));
    w->setLanguage("short");
    EXPECT_EQ(w->cmbCompression->count(), 1);
    EXPECT_EQ(w->cmbCompression->currentIndex(), 0);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(WindowTest, PackFallbacksAndWhatCloseSaves)
{
    test::writeFile(folder() + "language/broken.slg", "[APP]\nAppWindowTitle = Broken\n");
    setAppValue("Language", "broken");
    auto w = makeWindow();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QString::fromUtf8("Die Sprachdatei broken ist beschädigt"));
    EXPECT_EQ(dialogs.boxes[0].title, "Fehler");
    EXPECT_EQ(dialogs.boxes[0].icon, Icon::None);
    EXPECT_EQ(w->language(), "english");
    EXPECT_EQ(lastConverter->language, "english");
    EXPECT_EQ(w->LblLibConvert->text(), "Konvertieren");

    w->setLanguage("missing");
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text,
        QString::fromUtf8("Laden nicht möglich missing Sprache : Datei konnte nicht "
                          "gefunden werden oder wird bereits verwendet"));
    w->session().setMode(Mode::Advanced);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(appValue("Language"), "english");
    EXPECT_EQ(appValue("Skin"), "Corvale");
    EXPECT_EQ(appValue("Mode"), "Advanced");

    // No pack installed: the built-in texts, silently, and no Language menu.
    QDir(folder() + "language").removeRecursively();
    dialogs = {};
    auto bare = makeWindow();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(bare->language(), "english");
    EXPECT_FALSE(bare->ss_app_language->menuAction()->isEnabled());
}

TEST_F(WindowTest, SkinFallbacksWithTheirMessages)
{
    // A chosen skin that has gone: the machine's default, else Corvale.
    setAppValue("Skin", "Gone");
    auto w = makeWindow();
    EXPECT_EQ(w->skinName(), "Corvale");
    EXPECT_TRUE(w->picturePath().endsWith("skins/Corvale/main.png"));
    EXPECT_TRUE(dialogs.boxes.empty());

    // A file inside "skins" is offered; choosing it falls back to Corvale and says so in "Skin".
    test::writeFile(folder() + "skins/stray.txt", "x");
    w->fillMenus();
    EXPECT_EQ(w->ss_app_skin->actions().size(), 2);
    setAppValue("Skin", "");
    w->loadSkin("stray.txt");
    EXPECT_EQ(w->skinName(), "Corvale");
    EXPECT_EQ(appValue("Skin"), "Corvale");

    // A damaged skin: the message, then the built-in layout (pictures stay those last loaded).
    QByteArray ssk = test::readFile(folder() + "skins/Corvale/Info.ssk");
    QByteArray damaged = ssk;
    damaged.replace("ClassicListWidth = 328", "ClassicListWidth = 0");
    test::writeFile(folder() + "skins/Damaged/Info.ssk", damaged);
    QFile::copy(folder() + "skins/Corvale/main.png", folder() + "skins/Damaged/main.png");
    QFile::copy(folder() + "skins/Corvale/info.png", folder() + "skins/Damaged/info.png");
    w->loadSkin("Damaged");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QString::fromUtf8("Die Oberflächen-Datei Damaged ist beschädigt"));
    EXPECT_EQ(w->skinName(), "None");
    EXPECT_EQ(w->LstFile->geometry(), QRect(46, 38, 328, 144));
    EXPECT_FALSE(w->LblTitle->isVisibleTo(w.get()));

    // A picture that is there but unreadable: the built-in layout without a message.
    QByteArray unreadable = ssk;
    test::writeFile(folder() + "skins/Unreadable/Info.ssk", unreadable);
    test::writeFile(folder() + "skins/Unreadable/main.png", "not a picture");
    test::writeFile(folder() + "skins/Unreadable/info.png", "not a picture");
    test::writeFile(folder() + "skins/Unreadable/about.png", "not a picture");
    w->loadSkin("Unreadable");
    EXPECT_EQ(w->skinName(), "None");
    EXPECT_EQ(dialogs.boxes.size(), 1u);

    // Changing the skin while busy keeps the conversion panel shown.
    w->session().setBusy(true);
    w->loadSkin("Corvale");
    EXPECT_TRUE(w->busy());
    EXPECT_TRUE(w->PctInfo->isVisibleTo(w.get()));
    EXPECT_TRUE(w->LblTitle->isVisibleTo(w.get()));
    w->session().setBusy(false);

    // Corvale itself missing: its not-found message and the built-in layout.
    QDir(folder() + "skins/Corvale").removeRecursively();
    w->loadSkin("Corvale");
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text,
        QString::fromUtf8("Laden nicht möglich Corvale Oberfläche : Dateien konnte "
                          "nicht gefunden werden oder werden bereits verwendet"));
    EXPECT_EQ(w->skinName(), "None");
}

TEST_F(WindowTest, HelpAndAboutOpenThroughTheDesktop)
{
    auto w = makeWindow();
    // No manual, then no program for PDF files: each said in a box, in the language in force.
    w->openHelp();
    test::writeFile(folder() + "Benutzerhandbuch.pdf", "%PDF");
    dialogs.missingPrograms = QStringList {"application/pdf"};
    w->setLanguage("francais");
    w->openHelp();
    EXPECT_TRUE(dialogs.opened.isEmpty());
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].text,
        QString::fromUtf8("Das Handbuch ist nicht installiert :\n") + folder() + "Benutzerhandbuch.pdf");
    EXPECT_EQ(dialogs.boxes[1].text,
        QString::fromUtf8("Le manuel ne peut pas être affiché : aucun programme de "
                          "lecture de fichiers PDF n'est installé."));
    EXPECT_EQ(dialogs.boxes[1].title, "Erreur");

    // Each language opens its own manual; one that is not installed gives way to the German one.
    dialogs.missingPrograms.clear();
    test::writeFile(folder() + "Manuel.pdf", "%PDF");
    w->LblHelp->clicked();
    w->setLanguage("english");
    QTest::keyRelease(w.get(), Qt::Key_F1);
    w->setLanguage("deutsch");
    w->openHelp();
    EXPECT_EQ(dialogs.opened,
        QStringList(
            {folder() + "Manuel.pdf", folder() + "Benutzerhandbuch.pdf", folder() + "Benutzerhandbuch.pdf"}));
    EXPECT_EQ(dialogs.boxes.size(), 2u);

    dialogs.opened.clear();
    w->showAbout();
    frmAbout* about = w->about();
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(about->isModal());
    about->lblVarnholt->clicked();
    about->lblPartnerLink->clicked();
    about->lblPartnerInfo->clicked(); // no partner text: nothing
    EXPECT_EQ(dialogs.opened, QStringList({kMakerAddress, kPartnerAddress}));
    EXPECT_TRUE(QString(kMakerAddress).contains(".example/"));
    EXPECT_FALSE(about->lblPartnerInfo->isVisible());
    about->lblClose->clicked();
    EXPECT_FALSE(about->isVisible());
}

TEST_F(WindowTest, CloseIsRefusedWhileBusyUnlessForced)
{
    auto w = makeWindow();
    w->show();
    w->addEntry(doc("a.doc"));
    w->session().setConverted(false);
    w->convert();
    // The close zone, the taskbar's close (a close event) and Alt+F4 all arrive as close requests.
    w->LblClose->clicked();
    QCloseEvent event;
    QCoreApplication::sendEvent(w.get(), &event);
    EXPECT_FALSE(event.isAccepted());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(appValue("Skin"), "");
    w->forceClose();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(appValue("Skin"), "Corvale");
}

TEST_F(WindowTest, ServerLostWhileBusyLeavesTheBusyStateWithANewConverter)
{
    auto w = makeWindow();
    FakeConverter* first = lastConverter;
    w->dropFiles({doc("a.doc")});
    w->convert();
    emit first->ServerLost();
    EXPECT_FALSE(w->busy());
    EXPECT_FALSE(w->PctInfo->isVisibleTo(w.get()));
    EXPECT_FALSE(w->session().converted());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QString::fromUtf8("Fehler während der Konvertierung"));
    ASSERT_NE(w->PDFLib(), nullptr);
    FakeConverter* second = lastConverter;
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->calls.contains("Language=deutsch"));
    EXPECT_EQ(second->errGestion, 1);
    w->convert();
    EXPECT_TRUE(second->calls.contains("StartBatch"));
}

TEST_F(WindowTest, DraggingTheBackgroundMovesTheWindowButClickZonesDoNot)
{
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QPoint start = w->pos();
    // Offscreen there is no window manager to take the move over: the window follows the mouse.
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(200, 195));
    QMouseEvent move(QEvent::MouseMove, QPointF(240, 215), w->mapToGlobal(QPointF(240, 215)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &move);
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(240, 215));
    EXPECT_EQ(w->pos() - start, QPoint(40, 20));

    const QPoint before = w->pos();
    QTest::mousePress(w->LblConvert, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent zoneMove(QEvent::MouseMove, QPointF(60, 20), w->LblConvert->mapToGlobal(QPointF(60, 20)),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w->LblConvert, &zoneMove);
    QTest::mouseRelease(w->LblConvert, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(w->pos(), before);
}

// A conversion that ends while the window is minimised is told by a desktop notification, in the
// window's language: the PDF's name with buttons that open it or its folder, or the server's
// message. An open window tells nothing, and without a notification server nothing breaks.
TEST_F(WindowTest, ConversionEndingWhileMinimisedIsToldByANotification)
{
    vh::testing::PrivateBus bus;
    ASSERT_TRUE(bus.start());
    const QDBusConnection connection
        = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "dropwell-notices");
    ASSERT_TRUE(connection.isConnected());
    const auto convertOne = [&](frmMain& w, bool fails) {
        FakeConverter* server = lastConverter;
        w.addEntry(doc("a.doc"));
        w.session().setConverted(false);
        w.convert();
        server->errLibelle = fails ? "Datei nicht gefunden" : "";
        server->errType = fails ? 3 : 0;
        emit server->EndConvertion(QFile::decodeName(w.entry(0)), fails ? "" : "/out/a.pdf", !fails);
        emit server->BatchTerminated();
    };

    {
        SCOPED_TRACE("no notification server");
        desktop::DesktopNotifier noServer("Dropwell", "org.varnholt.Dropwell", connection);
        notifier = &noServer;
        auto w = makeWindow();
        w->showMinimized();
        convertOne(*w, false);
        EXPECT_TRUE(dialogs.boxes.empty());
        EXPECT_TRUE(w->session().converted());
    }

    vh::desktop::testing::NotificationTwin twin(bus.address());
    ASSERT_TRUE(twin.ok());
    desktop::DesktopNotifier onBus("Dropwell", "org.varnholt.Dropwell", connection);
    notifier = &onBus;
    setAppValue("Language", "francais");
    struct Case {
        const char* name;
        bool minimised, fails;
        int notifications; // shown so far
    };
    const Case cases[] = {
        {"open window", false, false, 0},
        {"minimised, converted", true, false, 1},
        {"minimised, failed", true, true, 2},
    };
    std::vector<std::unique_ptr<frmMain>> windows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& w = windows.emplace_back(makeWindow());
        c.minimised ? w->showMinimized() : w->show();
        convertOne(*w, c.fails);
        ASSERT_EQ(twin.shown().size(), static_cast<size_t>(c.notifications));
    }
    const auto shown = twin.shown();
    EXPECT_EQ(shown[0].appName, "Dropwell");
    EXPECT_EQ(shown[0].summary, "a.pdf");
    EXPECT_EQ(shown[0].body, QString::fromUtf8("Le PDF est prêt dans /out"));
    EXPECT_EQ(shown[0].actions, QStringList({"open", "Ouvrir", "open-folder", "Ouvrir le dossier"}));
    EXPECT_EQ(shown[1].summary, "Erreur");
    EXPECT_EQ(shown[1].body, "Datei nicht gefunden");
    EXPECT_TRUE(shown[1].actions.isEmpty());

    // The buttons open the PDF and its folder through the desktop.
    twin.invoke(shown[0].id, "open");
    twin.invoke(shown[0].id, "open-folder");
    EXPECT_TRUE(vh::testing::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return dialogs.opened.size() == 2;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(10)));
    EXPECT_EQ(dialogs.opened, QStringList({"/out/a.pdf", "/out"}));

    // A merged run names the one PDF the user kept, where the save dialog put it.
    QTemporaryDir dir;
    const QString merged = dir.path() + "/a.pdf", kept = dir.path() + "/kept/both.pdf";
    test::writeFile(merged, "%PDF merged");
    QDir().mkpath(dir.path() + "/kept");
    dialogs.saveAnswers = {kept};
    auto& w = windows.emplace_back(makeWindow());
    FakeConverter* server = lastConverter;
    w->showMinimized();
    w->addEntry(doc("a.doc"));
    w->addEntry(doc("b.xls"));
    w->OptLink->setChecked(true);
    w->session().setConverted(false);
    w->convert();
    emit server->EndConvertion(QFile::decodeName(w->entry(0)), merged, true);
    emit server->EndConvertion(QFile::decodeName(w->entry(0)), merged, true);
    emit server->BatchTerminated();
    ASSERT_EQ(twin.shown().size(), 3u);
    EXPECT_EQ(twin.shown()[2].summary, "both.pdf");
    EXPECT_EQ(twin.shown()[2].body, QString::fromUtf8("Le PDF est prêt dans ") + dir.path() + "/kept");
}

// Where the program may not place windows (Wayland) a drag goes to the compositor's own move only:
// when that is refused the window stays where it is, and start-up does not centre it by position.
TEST_F(WindowTest, WindowsArePlacedByPositionOnlyWhereTheWindowSystemAllows)
{
    struct Case {
        const char* name;
        bool places, takesMoves;
        bool followsTheMouse;
    };
    const Case cases[] = {
        {"X11 with a window manager", true, true, false},
        {"bare X11 server", true, false, true},
        {"Wayland", false, true, false},
        {"Wayland, move refused", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingWindowSystem system;
        system.places = c.places;
        system.takesMoves = c.takesMoves;
        windowSystem = &system;
        auto w = makeWindow();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(200, 195));
        for (const QPointF at : {QPointF(240, 215), QPointF(260, 225)}) {
            QMouseEvent move(
                QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w.get(), &move);
        }
        QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(260, 225));
        EXPECT_EQ(system.startedMoves, 1);
        EXPECT_EQ(system.moves.size(), c.followsTheMouse ? 2u : 0u);
    }
}

// Whether the desktop has a program for PDF files: a desktop entry naming the type, or the cache
// of them; a hidden entry or another type does not count.
TEST(DesktopEntries, AProgramForATypeIsFoundInTheDataFolders)
{
    struct Case {
        const char* name;
        const char* file; // under applications/
        QByteArray content;
        bool opens;
    };
    const Case cases[] = {
        {"a viewer", "viewer.desktop",
            "[Desktop Entry]\nType=Application\nMimeType=image/png;application/pdf;\n", true},
        {"in a sub-folder", "kde/viewer.desktop",
            "[Desktop Entry]\nType=Application\nMimeType=application/pdf\n", true},
        {"hidden", "viewer.desktop",
            "[Desktop Entry]\nType=Application\nHidden=true\nMimeType=application/pdf;\n", false},
        {"another type", "viewer.desktop", "[Desktop Entry]\nType=Application\nMimeType=application/pdfx;\n",
            false},
        {"in another group", "viewer.desktop",
            "[Desktop Entry]\nType=Application\n[Desktop Action x]\nMimeType=application/pdf;\n", false},
        {"the cache", "mimeinfo.cache", "[MIME Cache]\napplication/pdf=viewer.desktop;\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir empty, data;
        test::writeFile(data.path() + "/applications/" + c.file, c.content);
        EXPECT_EQ(desktopEntryOpens("application/pdf", {empty.path(), data.path()}), c.opens);
    }
}

// The option captions take clicks on their text only (with its few pixels around); the rest of
// their zones is background, which drags the window. Events go in through the window, so that
// they reach whichever control the window system's hit test finds, as a user's clicks do.
TEST_F(WindowTest, OptionCaptionsTakeClicksOnTheirTextOnly)
{
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QWindow* window = w->windowHandle();
    auto beside = [&](CaptionLabel* caption) {
        const QRect hit = caption->hitRect();
        return caption->mapTo(w.get(), QPoint(hit.right() + 20, hit.center().y()));
    };
    const std::pair<CaptionLabel*, OptionBox*> options[]
        = {{w->LblShow, w->OptShow}, {w->LblLink, w->OptLink}, {w->LblMail, w->OptMail}};
    for (const auto& [caption, box] : options) {
        SCOPED_TRACE(caption->objectName().toStdString());
        const QRect hit = caption->hitRect();
        ASSERT_FALSE(hit.isEmpty());
        ASSERT_LT(hit.right() + 20, caption->width()) << "the skin's zone is wider than the text";
        const bool before = box->isChecked();
        QTest::mouseClick(window, Qt::LeftButton, {}, caption->mapTo(w.get(), hit.center()));
        EXPECT_NE(box->isChecked(), before);
        QTest::mouseClick(window, Qt::LeftButton, {}, beside(caption));
        EXPECT_NE(box->isChecked(), before) << "a click beside the text changed the option";
    }

    const QPoint from = beside(w->LblShow);
    const QPoint start = w->pos();
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, from + QPoint(40, 20));
    // The window has moved under the mouse: in its own coordinates the mouse is back at `from`.
    QTest::mouseRelease(window, Qt::LeftButton, {}, from);
    EXPECT_EQ(w->pos() - start, QPoint(40, 20));
}

TEST_F(WindowTest, AdvancedLayoutUsesTheSkinsAdvancedValuesAndTheBuiltInOnesOtherwise)
{
    setAppValue("Mode", "Advanced");
    QByteArray ssk = test::readFile(folder() + "skins/Corvale/Info.ssk");
    ssk.replace("AdvancedListPosX = 46", "AdvancedListPosX = 60");
    test::writeFile(folder() + "skins/Corvale/Info.ssk", ssk);
    auto w = makeWindow();
    EXPECT_EQ(w->session().mode(), Mode::Advanced);
    EXPECT_EQ(w->LstFile->x(), 60);
    QDir(folder() + "skins").removeRecursively();
    auto bare = makeWindow();
    EXPECT_EQ(bare->skinName(), "None");
    EXPECT_EQ(bare->LstFile->geometry(), QRect(46, 38, 328, 144));
}

} // namespace
} // namespace vh::dropwell
