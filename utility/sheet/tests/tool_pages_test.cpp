// The tool pages drive the library's operations as a click would: the job file they rewrite, the
// printer scripts they run (recorded), their status line, wait cursor and messages.
#include "utility/sheet/tests/sheet_fixture.h"

#include "utility/sheet/tool_pages.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace vh::inkrest {
namespace {

using testing::SheetFixture;
using Strings = std::vector<std::string>;

// A two-page job in the layout the pages edit: CRLF line ends, a prolog and one %%Page section per
// page, so per-page edits show up as counts of two.
constexpr std::string_view kTwoPages
    = "%!PS-Adobe-3.0\r\n%%EndComments\r\n%%BeginProlog\r\n%%EndProlog\r\n"
      "%%Page: 1 1\r\n(one) show showpage\r\n%%Page: 2 2\r\n(two) show showpage\r\n"
      "%%EOF\r\n";

// Counts overlapping hits too, because each search restarts one byte past the previous hit's
// start; for example "aa" in "aaa" is found at 0 and at 1, giving 2.
std::size_t count(std::string_view text, std::string_view word)
{
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// A script launched through /bin/sh is its first argument, and anything else is the program
// itself, so checks compare script paths however the page spawns them; /bin/sh with no arguments
// yields "/bin/sh".
std::string scriptOf(const SpawnOptions& options)
{
    return options.program == "/bin/sh" && !options.arguments.empty() ? options.arguments.front()
                                                                      : options.program;
}

class ToolPages : public SheetFixture {
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        // Every test starts from the same job, since the pages read and rewrite this file in
        // place.
        write("prinzo/temp.ps", kTwoPages);
        // What the page showed while each script ran.
        launcher.onRun = [this](const SpawnOptions& options) -> Result<ExitStatus> {
            // The status is read only once a page has been visited, because statusNow dereferences
            // m_page; the wait cursor counts as shown whenever any override cursor is set.
            during.push_back({scriptOf(options), options.workingDirectory,
                m_page ? statusNow() : std::string(), QApplication::overrideCursor() != nullptr});
            // Runs inside the spawn, so files the script writes exist before the page reads them
            // back after the call returns.
            if (script)
                script(options);
            return ExitStatus {};
        };
    }
    // Remembers the visited page so statusNow and the spawn hook read that page's status line.
    CPropertyPage& page(const char* caption)
    {
        m_page = &visit(caption);
        return *m_page;
    }
    std::string statusNow() const
    {
        // The status line is found by its object-name prefix; the placeholder text keeps a missing
        // label apart from an empty one.
        auto statuses = m_page->findChildren<QLabel*>(QRegularExpression("^lblStatus_"));
        return statuses.isEmpty() ? std::string("<no status line>") : statuses.front()->text().toStdString();
    }

    // One record per spawned script: its path, working folder, and the status text and wait cursor
    // at the moment it started.
    struct Run {
        std::string script, folder, status;
        bool waitCursor;
    };
    std::vector<Run> during;
    // An optional per-test effect of a spawned script, usually writing the output file the page
    // reads next.
    std::function<void(const SpawnOptions&)> script;

private:
    CPropertyPage* m_page = nullptr;
};

TEST_F(ToolPages, StampRewritesEveryPageThenRegenerates)
{
    CPropertyPage& stamp = page("Confidential");
    QLineEdit* text = control<QLineEdit>(stamp, "txtStamp_1006");
    EXPECT_EQ(text->text().toStdString(), "CONFIDENTIAL");
    text->setText("SAMPLE TEXT IS LONG");
    // QLineEdit::setText cuts text to the maximum length, so only the first 12 characters remain.
    EXPECT_EQ(text->text().toStdString(), "SAMPLE TEXT ") << "the field takes 12 characters";
    text->setText("SAMPLE");
    control<QPushButton>(stamp, "cmdStamp_1005")->click();
    // Two pages, each with the stamp under the page and its outline over it.
    EXPECT_EQ(count(read("prinzo/temp.ps"), "/text1 (SAMPLE) def\r\n"), 4u);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].script, path("prinzo/res/regen.sh"));
    EXPECT_EQ(during[0].folder, path("prinzo/res/"));
    EXPECT_EQ(during[0].status, "Generating PDF...");
    EXPECT_TRUE(during[0].waitCursor);
    // The status was set while the script ran (see during[0]) and is cleared afterwards.
    EXPECT_EQ(statusNow(), "");
    EXPECT_EQ(messages(), Strings {"Your document has been stamped \"SAMPLE.\""});
    // Messages are owned by the sheet window, not by the page.
    EXPECT_EQ(shown[0].owner, &sheet());
}

TEST_F(ToolPages, PageNumbersAndAMissingJob)
{
    CPropertyPage& number = page("Page Number");
    control<QPushButton>(number, "cmdNumber_1021")->click();
    std::string job = read("prinzo/temp.ps");
    EXPECT_NE(job.find("/text1 (1) def"), std::string::npos);
    EXPECT_NE(job.find("/text1 (2) def"), std::string::npos);
    // With the job gone, the second click fails before any script is spawned, so during keeps only
    // the first click's run.
    std::filesystem::remove(path("prinzo/temp.ps"));
    control<QPushButton>(number, "cmdNumber_1021")->click();
    EXPECT_EQ(messages(),
        (Strings {"Your document has been numbered",
            "The file: ../prinzo/temp.ps could not be opened. Please reprint the document and try again."}));
    EXPECT_EQ(during.size(), 1u) << "no regeneration without a job";
    EXPECT_EQ(statusNow(), "");
}

TEST_F(ToolPages, StationeryCreateAndImpose)
{
    CPropertyPage& stationery = page("Stationery");
    // The spawned stationery script writes the EPS that Impose then reads.
    script = [this](const SpawnOptions&) { write("prinzo/stationery.eps", "%!PS\n(head) show showpage\n"); };
    control<QPushButton>(stationery, "cmdCreate_1007")->click();
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].script, path("prinzo/res/utilities/stationery.sh"));
    EXPECT_EQ(during[0].status, "Creating stationery...");
    control<QPushButton>(stationery, "cmdImpose_1008")->click();
    // Each of the two pages receives the stationery body with its showpage commented out, giving
    // two hits.
    EXPECT_EQ(count(read("prinzo/temp.ps"), "(head) show %showpage"), 2u);
    EXPECT_EQ(
        messages(), (Strings {"Your stationery has been created.", "Your stationery has been imposed."}));
    EXPECT_EQ(statusNow(), "");
}

TEST_F(ToolPages, TextExtractionAndSummary)
{
    CPropertyPage& text = page("Text");
    // The extraction script leaves two sentences in temp.txt for the summary to split.
    script = [this](const SpawnOptions&) { write("prinzo/temp.txt", "The cat sat. The cat ran."); };
    control<QPushButton>(text, "cmdExtract_1008")->click();
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].script, path("prinzo/res/utilities/text.sh"));
    EXPECT_EQ(during[0].status, "Extracting text...");
    control<QPushButton>(text, "cmdSummary_1009")->click();
    // Each sentence ends up on its own line followed by a blank line.
    EXPECT_EQ(read("prinzo/summary.txt"), "The cat sat.\r\n\r\nThe cat ran.\r\n\r\n");
    Strings opened;
    // Calls that were not waited for open a file for viewing, and the file is their last argument:
    // first the extracted text, then the summary.
    for (const auto& call : launcher.calls)
        if (!call.waited)
            opened.push_back(call.options.arguments.back());
    EXPECT_EQ(opened, (Strings {path("prinzo/temp.txt"), path("prinzo/summary.txt")}));
    EXPECT_EQ(statusNow(), "");
    // Neither button shows a message box.
    EXPECT_TRUE(shown.empty());
}

TEST_F(ToolPages, ImagePageResolutionFormatAndPdfImages)
{
    CPropertyPage& image = page("Image");
    QLineEdit* resolution = control<QLineEdit>(image, "txtResolution_1014");
    QComboBox* formats = control<QComboBox>(image, "cmbFormat_1015");
    QComboBox* pdfImages = control<QComboBox>(image, "cmbResolution_1016");
    EXPECT_EQ(resolution->text().toStdString(), "300");
    EXPECT_EQ(formats->currentText().toStdString(), "jpeg          jpg");
    EXPECT_EQ(formats->itemText(0).toStdString(), "bmp256          bmp");
    EXPECT_EQ(pdfImages->currentText().toStdString(), "High");
    EXPECT_EQ(pdfImages->itemText(1).toStdString(), "Low");

    // A field that is not a number keeps the last resolution, and the conversion goes on.
    resolution->setText("abc");
    control<QPushButton>(image, "cmdConvert_1013")->click();
    // "-r300" in the written script shows that the earlier resolution was used after "abc" was
    // refused.
    EXPECT_NE(read("prinzo/res/utilities/jpeg.sh").find("-r300"), std::string::npos);
    // 1201 parses as an integer on the page, so only the library's 1-1200 range check complains.
    resolution->setText("1201");
    control<QPushButton>(image, "cmdConvert_1013")->click();
    EXPECT_EQ(messages(),
        (Strings {
            "Please enter an integer.", "Please specify a resolution between 1 and 1200 pixels per inch."}));
    EXPECT_EQ(statusNow(), "");

    // Cleared so the check below sees only what the combo's choice produced.
    shown.clear();
    int medium = pdfImages->findText("Medium");
    pdfImages->setCurrentIndex(medium);
    // setCurrentIndex does not emit activated, so the test emits it the way a user's pick would.
    emit pdfImages->activated(medium);
    EXPECT_NE(read("prinzo/res/prinzo.ini").find("\nResolution=Medium"), std::string::npos);
    // The chosen level is saved in the ini and the contents of its .set file are copied into
    // gs_pdfwr.ps.
    EXPECT_NE(read("prinzo/res/convert/gs_pdfwr.ps").find(read("prinzo/res/utilities/Medium.set")),
        std::string::npos);
    EXPECT_TRUE(shown.empty());
}

TEST_F(ToolPages, BookmarkDialogChecksItsFields)
{
    struct Case {
        const char* page;
        const char* title;
        const char* message; // "" when accepted
    };
    // "x" fails the integer parse, "0" fails the range, an empty title is refused, and only
    // "4"/"Results" is accepted.
    const Case cases[] = {
        {"x", "Intro", "Please enter an integer."},
        {"0", "Intro", "Please enter an integer between 1 and 2147483647."},
        {"2", "", "Please specify a bookmark title."},
        {"4", "Results", ""},
    };
    RecordingPageUi ui;
    BookmarkList list;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ui.clear();
        // Each case gets a fresh dialog but shares one list, so only accepted cases add entries.
        CBookmarkDialog dialog(ui, list, nullptr);
        EXPECT_EQ(dialog.findChild<QLineEdit*>("txtPage_1027")->text().toStdString(), "1");
        EXPECT_TRUE(dialog.findChild<QLineEdit*>("txtTitle_1028")->text().isEmpty());
        dialog.show();
        dialog.findChild<QLineEdit*>("txtPage_1027")->setText(c.page);
        dialog.findChild<QLineEdit*>("txtTitle_1028")->setText(c.title);
        dialog.accept();
        // A refused OK leaves the dialog open; an accepted one closes it.
        EXPECT_EQ(dialog.isVisible(), *c.message != 0);
        EXPECT_EQ(ui.messages(), *c.message ? Strings {c.message} : Strings {});
    }
    EXPECT_EQ(list.displayLines(), Strings {"4: Results"});
}

TEST_F(ToolPages, BookmarksDefinedOnThePageGoIntoTheProlog)
{
    CPropertyPage& bookmarks = page("Bookmark");
    for (auto [number, title] : {std::pair {"1", "Introduction"}, {"4", "Results"}}) {
        // click() blocks in the dialog's exec, so the fields are filled from a queued timer once
        // the modal loop is running; the init-captures copy the structured bindings, which plain
        // capture cannot do before C++20.
        QTimer::singleShot(0, [number = number, title = title] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit*>("txtPage_1027")->setText(number);
            dialog->findChild<QLineEdit*>("txtTitle_1028")->setText(title);
            dialog->accept();
        });
        control<QPushButton>(bookmarks, "cmdDefine_1024")->click();
    }
    QListWidget* list = control<QListWidget>(bookmarks, "lstBookmarks_1026");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text().toStdString(), "1: Introduction");
    EXPECT_EQ(list->item(1)->text().toStdString(), "4: Results");
    control<QPushButton>(bookmarks, "cmdInsert_1025")->click();
    std::string job = read("prinzo/temp.ps");
    // The bookmarks go into the prolog, directly after %%BeginProlog.
    EXPECT_NE(job.find("%%BeginProlog\r\n% File Open Action\r\n"), std::string::npos);
    EXPECT_NE(job.find("[/Page 4 /Title (Results) /View [/FitH] /OUT pdfmark\r\n"), std::string::npos);
    ASSERT_EQ(during.size(), 1u);
    // Regeneration after inserting runs from res/convert/.
    EXPECT_EQ(during[0].folder, path("prinzo/res/convert/"));
    EXPECT_EQ(messages(), Strings {"Your bookmarks have been inserted"});
}

TEST_F(ToolPages, TextLinksFromTheTypedFields)
{
    CPropertyPage& links = page("Links");
    script = [this](const SpawnOptions& options) {
        // Only the char.sh spawn writes char.txt, listing the text runs of two pages; just one run
        // holds the linked text.
        if (scriptOf(options) == path("prinzo/res/utilities/char.sh"))
            write("prinzo/char.txt",
                "F 60 120\nT 1000 7000 (Contact us) 600\nP 0 0\nT 1000 7000 (none) 240\nP 0 0\n");
    };
    control<QLineEdit>(links, "txtLinkText_1030")->setText("contact");
    control<QLineEdit>(links, "txtLinkUrl_1031")->setText("https://example.org/");
    control<QPushButton>(links, "cmdTextLinks_1032")->click();
    std::string job = read("prinzo/temp.ps");
    EXPECT_EQ(count(job, "/Action << /S /URI  /URI (https://example.org/) >>"), 1u);
    // The single link annotation sits in page one, before page two's header.
    EXPECT_LT(job.find("/ANN pdfmark"), job.find("%%Page: 2 2"));
    EXPECT_EQ(
        messages(), Strings {"The text: contact now links to https://example.org/ in your PDF document."});
    EXPECT_EQ(statusNow(), "");
}

} // namespace
} // namespace vh::inkrest
