// Dropwell end to end: the window over the real Ferrox server on a bus of the test's own, with a
// fresh PRINZO installation and LibreOffice. Documents are dropped as a file manager drops them,
// converted one by one and merged; the PDFs are checked page by page.
#include "frontend/tests/e2e_support.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace vh::dropwell {
namespace {

class DropwellEndToEnd : public test::EndToEnd {
protected:
    void application() override
    {
        static int argc = 1;
        static char name[] = "dropwell_e2e_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            new QApplication(argc, argv);
        }
    }
};

TEST_F(DropwellEndToEnd, DroppedDocumentsBecomePdfsSeparatelyAndMerged)
{
    frmMain w(services());
    ASSERT_TRUE(w.load());
    w.show();

    // One by one: each PDF beside its document, each entry gone once it is made.
    drop(w, {"Quartalsbericht 2026.doc", "Umsatz.xls"});
    ASSERT_EQ(w.entryCount(), 2);
    ASSERT_TRUE(convertAndWait(w));
    EXPECT_EQ(w.entryCount(), 0);
    EXPECT_TRUE(w.session().converted());
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(pageCount(docs + "Quartalsbericht 2026.pdf"), 3);
    EXPECT_EQ(pageCount(docs + "Umsatz.pdf"), 2);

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
    EXPECT_EQ(pageCount(target), 5);
    EXPECT_FALSE(std::filesystem::exists(proposed));
    EXPECT_EQ(w.entryCount(), 0);
    w.close();
}

} // namespace
} // namespace vh::dropwell
