// The settings pages on a real prinzo.ini: what they show at first, what each click writes, and
// the messages they show.
#include "utility/sheet/tests/sheet_fixture.h"

#include "office/install_root.h"
#include "utility/sheet/batch_page.h"
#include "utility/sheet/settings_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace vh::inkrest {
namespace {

using testing::SheetFixture;
using Strings = std::vector<std::string>;

// Finds the button by object name anywhere under the page. A missing button gives false, just as
// an unchecked one does, so only the EXPECT_TRUE checks also prove that the control exists.
bool checked(QWidget& page, const char* name)
{
    auto* button = page.findChild<QAbstractButton*>(QString::fromUtf8(name));
    return button && button->isChecked();
}

// Reads each page from the settings file exactly as the installer wrote it. Each visit shows its
// tab for the first time, and that first showing is when the page reads its values.
TEST_F(SheetFixture, InitialValuesOfTheInstalledSettings)
{
    EXPECT_FALSE(checked(visit("Combine"), "chkCombine_1013"));
    EXPECT_TRUE(checked(visit("Rotate"), "optAsNecessary_1019"));
    EXPECT_FALSE(checked(visit("Autolaunch"), "chkDisplay_1014"));
    EXPECT_FALSE(checked(visit("Autolaunch"), "chkEmail_1015"));
    EXPECT_TRUE(checked(visit("Auto-Name"), "optSaveAs_1015"));
    // The typed visit casts the page to the Auto-Name class. Mode 0 agrees with the Save As button
    // being checked above.
    EXPECT_EQ(visit<CAutonamePropertyPage>("Auto-Name").namingMode(), 0);

    CPropertyPage& size = visit("Page Size");
    EXPECT_FALSE(checked(size, "chkDefaultSize_1001"));
    QComboBox* sizes = control<QComboBox>(size, "cmbSize_1002");
    EXPECT_FALSE(sizes->isEditable());
    // The entries are joined with '|' so that one comparison checks both their order and the exact
    // spacing inside each one. The installed file gives eight entries.
    QStringList entries;
    for (int i = 0; i < sizes->count(); ++i)
        entries << sizes->itemText(i);
    EXPECT_EQ(entries.join('|').toStdString(),
        "11x17   11.0 17.0|a3       11.7   16.5|a4       8.3   11.7|a5       5.8   8.3|a6       4.1   5.8|"
        "c5       6.4   9.0|legal   8.5   14.0|letter   8.5   11.0");
    // With the default box unchecked, the current entry is still the full letter line, not just
    // the word.
    EXPECT_EQ(sizes->currentText().toStdString(), "letter   8.5   11.0");
    EXPECT_EQ(control<QLabel>(size, "lblNote_1004")->text().toStdString(),
        "printing. This can be set at the time of printing by selecting PRINZO Properties");

    CPropertyPage& fonts = visit("Fonts");
    EXPECT_TRUE(checked(fonts, "chkLevel13_1035"));
    EXPECT_EQ(control<QLabel>(fonts, "lblNote_1006")->text().toStdString(),
        "Note: Font Substitution is the default and PREFERRED font mode for prinzo.");
    EXPECT_EQ(control<QLabel>(fonts, "lblStep_1003")->text().toStdString(),
        "a) Select \"Substitute with Device Fonts\" for font substitution. (default)");
    // The second step label has no text in the installed state.
    EXPECT_TRUE(control<QLabel>(fonts, "lblStep_1005")->text().isEmpty());

    CPropertyPage& batch = visit("Batch");
    EXPECT_FALSE(checked(batch, "chkWordButtons_1034"));
    EXPECT_EQ(control<QListWidget>(batch, "lstQueue_1004")->count(), 0);
    // Opening pages only reads settings, so no message box may appear during these visits.
    EXPECT_TRUE(shown.empty());
}

// The edits are written before the first visit. The sheet is only made then, so every page reads
// the edited file; writing after a visit would leave that page showing the old values.
TEST_F(SheetFixture, InitialValuesOfChangedSettings)
{
    // iniWith replaces only the value after each `key=`. Every key listed below must already be in
    // the installed file.
    std::string ini = read("prinzo/res/prinzo.ini");
    for (auto [key, value] : {std::pair {"Autolaunch", "2"}, {"Email", "yes"}, {"Combine Documents", " 1"},
             {"Output File", "sameasdocument"}, {"Extra Sizes", "1"}, {"Size", "isob2"},
             {"Edit Rotate Pages", "2"}, {"Level 1.3", "0"}, {"Use Word Buttons", "1"}})
        ini = iniWith(ini, key, value);
    write("prinzo/res/prinzo.ini", ini);
    EXPECT_TRUE(checked(visit("Combine"), "chkCombine_1013"));
    // "Edit Rotate Pages" set to 2 selects the all-pages button rather than the as-necessary one.
    EXPECT_TRUE(checked(visit("Rotate"), "optAllPages_1018"));
    EXPECT_TRUE(checked(visit("Autolaunch"), "chkDisplay_1014"));
    // The value "yes" leaves the email box unchecked, while " 1" with a leading blank still checks
    // Combine.
    EXPECT_FALSE(checked(visit("Autolaunch"), "chkEmail_1015"));
    // Only the exact upper-case word means the automatic name.
    EXPECT_TRUE(checked(visit("Auto-Name"), "optFixedFile_1017"));
    CPropertyPage& size = visit("Page Size");
    // "Extra Sizes=1" lengthens the list from the installed eight entries to 33. This is also what
    // makes isob2 selectable.
    EXPECT_EQ(control<QComboBox>(size, "cmbSize_1002")->count(), 33);
    EXPECT_EQ(control<QComboBox>(size, "cmbSize_1002")->currentText().toStdString(), "isob2   19.7   27.8");
    EXPECT_FALSE(checked(visit("Fonts"), "chkLevel13_1035"));
    EXPECT_TRUE(checked(visit("Batch"), "chkWordButtons_1034"));
}

TEST_F(SheetFixture, SizesOutsideTheListSelectNothing)
{
    write("prinzo/res/prinzo.ini", iniWith(read("prinzo/res/prinzo.ini"), "Size", "isob2"));
    // Without the extra sizes, isob2 is not among the eight entries. The combo then has no current
    // entry (index -1) instead of falling back to letter.
    EXPECT_EQ(control<QComboBox>(visit("Page Size"), "cmbSize_1002")->currentIndex(), -1);
}

// Each case clicks one control on an otherwise unchanged file. It then checks that the file
// differs from the original in exactly the listed keys, and which message box appeared.
TEST_F(SheetFixture, EachClickWritesItsKeyAndSaysSo)
{
    struct Case {
        const char* page;
        const char* control;
        std::vector<std::pair<const char*, const char*>> keys;
        const char* message; // "" for none
    };
    // The Fonts and Rotate cases each write two keys from a single click. A nullptr message skips
    // the message check, because the automatic-name text depends on the install folder.
    const Case cases[] = {
        {"Combine", "chkCombine_1013", {{"Combine Documents", "1"}},
            "prinzo will append documents to the last document printed. Note: you can even print PDF "
            "documents "
            "with prinzo"},
        {"Autolaunch", "chkDisplay_1014", {{"Autolaunch", "1"}},
            "prinzo will automatically display PDF documents after they are created. Note: Requires a PDF "
            "viewer."},
        {"Autolaunch", "chkEmail_1015", {{"Email", "1"}},
            "prinzo will automatically attach PDF documents to an email message after they are created."},
        {"Auto-Name", "optAutomatic_1016", {{"Output File", "SAMEASDOCUMENT"}}, nullptr},
        {"Auto-Name", "optSaveAs_1015", {{"Output File", ""}},
            "prinzo will display the \"Save As\" dialog each time you print a document."},
        {"Fonts", "chkLevel13_1035",
            {{"Level 1.3", "0"},
                {"Conversion Parameters",
                    "-sDEVICE=pdfwrite -q -dPDFSETTINGS=/prepress -dCompatibilityLevel=1.2 -dNOPAUSE "
                    "-dBATCH"}},
            "prinzo will generate PDF Level 1.2 Documents."},
        {"Rotate", "optAllPages_1018", {{"Rotate Pages", "1"}, {"Edit Rotate Pages", "2"}}, ""},
        {"Stationery", "chkAuto_1023", {{"Autostationery", "1"}},
            "prinzo will automatically impose stationery on all documents printed with Prinzo."},
    };
    const std::string original = read("prinzo/res/prinzo.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.control);
        // The sheet and its pages live across all the cases, but the file and the message record
        // are reset for each one. Each click therefore starts from the same original text the
        // expectation is built from.
        write("prinzo/res/prinzo.ini", original);
        shown.clear();
        CPropertyPage& page = visit(c.page);
        control<QAbstractButton>(page, c.control)->click();
        std::string expected = original;
        for (auto [key, value] : c.keys)
            expected = iniWith(expected, key, value);
        // The whole file is compared, not just the keys, so a write to any other key or a change
        // of line ends would also fail the case.
        EXPECT_EQ(read("prinzo/res/prinzo.ini"), expected);
        if (!c.message)
            continue; // the text names the install folder: below
        if (*c.message) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.message);
            // The message box is owned by the whole sheet, not by the page that was clicked.
            EXPECT_EQ(shown[0].owner, &sheet());
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
    // Clicking the selected button again writes and tells again.
    shown.clear();
    // The button is already selected after the first click, yet the second click still writes the
    // key and shows the text again. The expected text puts folder() directly before prinzo/output.
    control<QAbstractButton>(visit("Auto-Name"), "optAutomatic_1016")->click();
    control<QAbstractButton>(visit("Auto-Name"), "optAutomatic_1016")->click();
    EXPECT_EQ(messages(),
        Strings(2,
            "prinzo will save PDF documents to the " + folder()
                + "prinzo/output folder with an automatically generated name."));
}

// Choosing no rotation replaces /PageByPage with /None in gs_pdfwr.ps. Choosing as-necessary again
// restores the file byte for byte.
TEST_F(SheetFixture, RotationEditsTheGhostscriptFile)
{
    const std::string pdfwr = read("prinzo/res/convert/gs_pdfwr.ps");
    // This precondition matters: if the installed file lacked /PageByPage, the check that it
    // disappeared would prove nothing.
    ASSERT_NE(pdfwr.find("/AutoRotatePages /PageByPage"), std::string::npos);
    control<QAbstractButton>(visit("Rotate"), "optNoRotation_1020")->click();
    std::string off = read("prinzo/res/convert/gs_pdfwr.ps");
    EXPECT_EQ(off.find("/AutoRotatePages /PageByPage"), std::string::npos);
    EXPECT_NE(off.find("/AutoRotatePages /None"), std::string::npos);
    control<QAbstractButton>(visit("Rotate"), "optAsNecessary_1019")->click();
    EXPECT_EQ(read("prinzo/res/convert/gs_pdfwr.ps"), pdfwr);
}

TEST_F(SheetFixture, PaperSizeChoiceWritesSizeAndTheStartupFile)
{
    CPropertyPage& page = visit("Page Size");
    QComboBox* sizes = control<QComboBox>(page, "cmbSize_1002");
    QCheckBox* useDefault = control<QCheckBox>(page, "chkDefaultSize_1001");
    int a4 = sizes->findText("a4       8.3   11.7");
    ASSERT_GE(a4, 0);
    useDefault->click();
    ASSERT_TRUE(useDefault->isChecked());
    sizes->setCurrentIndex(a4);
    // setCurrentIndex does not emit activated, which QComboBox sends only for user choices. The
    // test emits it itself so that the page reacts as if a user had picked a4.
    emit sizes->activated(a4);
    EXPECT_FALSE(useDefault->isChecked()) << "a chosen size clears the default box";
    // The settings file stores the whole entry text, while gs_init.ps receives only its first
    // word, (a4). The leading "\n" anchors the match to the start of a line.
    EXPECT_NE(read("prinzo/res/prinzo.ini").find("\nSize=a4       8.3   11.7"), std::string::npos);
    EXPECT_NE(read("prinzo/res/convert/gs_init.ps").find("(a4) /PAPERSIZE where"), std::string::npos);

    // The default box: "letter" stored, shown and written into gs_init.ps; unchecking does nothing.
    useDefault->click();
    EXPECT_EQ(sizes->currentText().toStdString(), "letter   8.5   11.0");
    // The default box stores only the word letter, followed by CR LF. The combo still shows the
    // full letter entry.
    EXPECT_NE(read("prinzo/res/prinzo.ini").find("\nSize=letter\r\n"), std::string::npos);
    const std::string letter = read("prinzo/res/convert/gs_init.ps");
    EXPECT_NE(letter.find("(letter) /PAPERSIZE where"), std::string::npos);
    useDefault->click();
    // Unchecking the default box rewrites nothing: gs_init.ps stays as the checked box left it.
    EXPECT_EQ(read("prinzo/res/convert/gs_init.ps"), letter);
    EXPECT_TRUE(shown.empty());
}

// accept() closes the dialog only for an absolute path in an existing folder ending in .pdf, in
// either case. A bare name, a file at the root, a missing folder, a second extension and empty
// text are all refused with one message. A refused dialog stays visible and its result stays
// Rejected.
TEST_F(SheetFixture, FileNameDialogValidation)
{
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"myfile.pdf", false},
        {"/myfile.pdf", false},
        {path("nosuchfolder/a.pdf"), false},
        {path("prinzo/output/a.PDF"), true},
        {path("prinzo/output/a.pdf.txt"), false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        shown.clear();
        CFileNameDialog dialog(QString::fromStdString(c.text), nullptr);
        dialog.show();
        dialog.accept();
        EXPECT_EQ(dialog.result(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(dialog.isVisible(), !c.accepted);
        EXPECT_EQ(dialog.fileName().toStdString(), c.text) << "the text stays as typed";
        EXPECT_EQ(messages(),
            c.accepted ? Strings {} : Strings {"Please specify a valid file path and pdf extension"});
    }
}

// Answers the modal dialog that is about to open: types `text` and presses OK, or Cancel.
void answerDialog(QString text, bool ok)
{
    // A zero-time single shot runs once the next click has opened the modal dialog and is spinning
    // its own event loop. Queued after the click instead, it would only run after the dialog had
    // already closed.
    QTimer::singleShot(0, [text, ok] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (auto* edit = dialog->findChild<QLineEdit*>("txtFileName_1020"))
            edit->setText(text);
        ok ? dialog->accept() : dialog->reject();
        // When accept() refuses the text, the dialog is still open. Rejecting it ends the modal
        // loop so the test cannot hang.
        if (dialog->isVisible()) // refused: give up
            dialog->reject();
    });
}

TEST_F(SheetFixture, FixedFileNameThroughTheDialog)
{
    const std::string original = read("prinzo/res/prinzo.ini");
    CPropertyPage& page = visit("Auto-Name");
    std::string name = path("prinzo/output/all.pdf");
    answerDialog(QString::fromStdString(name), true);
    control<QAbstractButton>(page, "optFixedFile_1017")->click();
    // The accepted name is stored verbatim as Output File, and the message names that same path.
    EXPECT_EQ(read("prinzo/res/prinzo.ini"), iniWith(original, "Output File", name));
    EXPECT_EQ(messages(), Strings {"prinzo will save all PDF documents to " + name + "."});
    EXPECT_TRUE(checked(page, "optFixedFile_1017"));

    // Cancel shows the first button and keeps the stored name.
    shown.clear();
    answerDialog("", false);
    control<QAbstractButton>(page, "optFixedFile_1017")->click();
    EXPECT_TRUE(checked(page, "optSaveAs_1015"));
    // Cancelling keeps the name written by the first half of the test, so the expected file still
    // holds it.
    EXPECT_EQ(read("prinzo/res/prinzo.ini"), iniWith(original, "Output File", name));
    EXPECT_TRUE(shown.empty());
}

TEST_F(SheetFixture, BatchQueueRoundTrip)
{
    // Written elsewhere with CR-only line ends and a short last line.
    write("prinzo/res/utilities/batch.txt", "/d/Report.doc\r/d/b.xls\r\n\r\na.xl");
    CPropertyPage& page = visit("Batch");
    auto& batch = dynamic_cast<CPropertyPageBatch&>(page);
    // The lone CR and the CR LF both end lines, and the blank line becomes an empty entry. The
    // unterminated last line "a.xl" is not queued.
    EXPECT_EQ(batch.queue(), (Strings {"/d/Report.doc", "/d/b.xls", ""}));

    // chooseDocument returns this string. A name containing a blank is kept whole, and an empty
    // string stands for a cancelled choice.
    chosenDocument = "/home/u/Slides 2.ppt";
    control<QPushButton>(page, "cmdAdd_1003")->click();
    chosenDocument = "";
    control<QPushButton>(page, "cmdAdd_1003")->click(); // cancelled: nothing added
    control<QPushButton>(page, "cmdSave_1005")->click();
    // Save writes CR LF after every entry, the empty one included.
    EXPECT_EQ(
        read("prinzo/res/utilities/batch.txt"), "/d/Report.doc\r\n/d/b.xls\r\n\r\n/home/u/Slides 2.ppt\r\n");

    // Clear without Save leaves the file for the next run.
    control<QPushButton>(page, "cmdClear_1007")->click();
    EXPECT_TRUE(batch.queue().empty());
    EXPECT_EQ(
        read("prinzo/res/utilities/batch.txt"), "/d/Report.doc\r\n/d/b.xls\r\n\r\n/home/u/Slides 2.ppt\r\n");
    EXPECT_TRUE(shown.empty());
}

TEST_F(SheetFixture, BatchPrintGoesThroughTheApplicationsWithPauses)
{
    office.addWord();
    office.addExcel({{}});
    write("prinzo/res/prinzo.ini", iniWith(read("prinzo/res/prinzo.ini"), "Autolaunch", "1"));
    write("prinzo/res/utilities/batch.txt", "/d/a.doc\r\n/d/b.xls\r\n/d/c.docx\r\n");
    write("prinzo/temp.ps", "old");
    CPropertyPage& page = visit("Batch");
    control<QPushButton>(page, "cmdBatchPrint_1006")->click();
    EXPECT_FALSE(exists("prinzo/temp.ps"));
    // Three documents give two pauses of 5000 ms each.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(5000)));
    EXPECT_EQ(messages(),
        (Strings {
            "Note: Auto-launch will be turned off in order to ensure proper printing of Excel Spreadsheets.",
            "The documents have been sent to the printer. It makes their PDFs in accordance with the "
            "Combine and Naming parameters specified in Inkrest"}));
    // Because an Excel sheet is queued, Autolaunch is written as 0 and the note is shown first.
    EXPECT_NE(read("prinzo/res/prinzo.ini").find("\nAutolaunch=0"), std::string::npos);
    Strings calls = office.callTexts();
    // Exactly one call with this text is recorded across the whole batch.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Document.Close(0, 0, 0)"), 1);
    // The Autolaunch page still shows what it read at start-up.
    EXPECT_TRUE(checked(visit("Autolaunch"), "chkDisplay_1014"));
}

TEST_F(SheetFixture, WordButtonsFollowTheBox)
{
    // The office service's folder, as it registers it when it starts.
    auto registered = office::registerInstallRoot(*store, path("office"));
    ASSERT_TRUE(registered);
    EXPECT_EQ(*registered, path("office/"));
    CPropertyPage& page = visit("Batch");
    QCheckBox* box = control<QCheckBox>(page, "chkWordButtons_1034");
    box->click();
    EXPECT_EQ(read("office/startup/prinzo.dot"), read("prinzo/res/utilities/prinzo.dot"));
    EXPECT_NE(read("prinzo/res/prinzo.ini").find("\nUse Word Buttons=1"), std::string::npos);
    box->click();
    // Unchecking removes only prinzo.dot; pdf16.jpg stays in the startup folder.
    EXPECT_FALSE(exists("office/startup/prinzo.dot"));
    EXPECT_TRUE(exists("office/startup/pdf16.jpg"));
    EXPECT_EQ(messages(),
        (Strings {"prinzo will include buttons in Microsoft Word 2000 or XP.",
            "In order to complete removal of the prinzo buttons from Word, select Tools->Customize->Toolbars "
            "and "
            "delete the Prinzo toolbar."}));
}

TEST_F(SheetFixture, WordButtonsBeforeTheOfficeServiceFirstRan)
{
    // No key yet: the files go where the service's own folder will be, and the service, when it
    // first starts, names that folder, so Word finds them there.
    environment.officeServiceFolder = [this] { return path("service/"); };
    // visit makes the sheet from environment, so the officeServiceFolder seam has to be set before
    // this first visit.
    CPropertyPage& page = visit("Batch");
    control<QCheckBox>(page, "chkWordButtons_1034")->click();
    EXPECT_EQ(messages(), Strings {"prinzo will include buttons in Microsoft Word 2000 or XP."});
    auto registered = office::registerInstallRoot(*store, path("service"));
    ASSERT_TRUE(registered);
    // The registered folder is absolute. Removing folder()'s length turns it into the relative
    // path that read() expects, and the copied file must already be there.
    EXPECT_EQ(read(registered->substr(folder().size()) + "startup/prinzo.dot"),
        read("prinzo/res/utilities/prinzo.dot"));
}

} // namespace
} // namespace vh::inkrest
