// The sheet and start-up: page order, the window's frame, Help, status lines, the command line.
#include "utility/sheet/tests/sheet_fixture.h"

#include "utility/sheet/editor_app.h"
#include "utility/sheet/tool_pages.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace vh::inkrest {
namespace {

using testing::SheetFixture;

// The tabs and pages are checked pairwise by index: each tab's caption and its page's templateId.
// The first tab must be current as soon as the sheet is made.
TEST_F(SheetFixture, FourteenPagesInOrderWithCombineFirst)
{
    const char* captions[] = {"Combine", "Rotate", "Autolaunch", "Auto-Name", "Page Size", "Fonts",
        "Confidential", "Stationery", "Text", "Image", "Batch", "Page Number", "Bookmark", "Links"};
    const int templates[] = {130, 131, 132, 133, 135, 136, 137, 138, 139, 140, 141, 142, 143, 145};
    MultiRowTabWidget* tabs = sheet().tabs();
    ASSERT_EQ(tabs->count(), 14);
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(captions[i]);
        EXPECT_EQ(tabs->tabText(i).toStdString(), captions[i]);
        EXPECT_EQ(sheet().pages()[std::size_t(i)]->templateId(), templates[i]);
    }
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST(TabRows, AreTheFewestThatFitAndAsEvenAsCanBe)
{
    struct Case {
        const char* name;
        std::vector<int> widths;
        int available;
        std::vector<int> rows; // the first tab of each row
    };
    // The rows value lists the index of the first tab of each row. Five tabs of 60 need 300
    // against 240, so they take two rows. Those are split 3 + 2 (0, 3) rather than filled as 4 + 1
    // (0, 4). A tab wider than the room gets a row of its own. With zero room every tab does.
    const Case cases[] = {
        {"no tabs", {}, 100, {}},
        {"all in one row", {30, 40, 30}, 100, {0}},
        {"evened out, not filled up", {60, 60, 60, 60, 60}, 240, {0, 3}},
        {"a row of its own for a tab too wide", {50, 400, 50, 50}, 300, {0, 1, 2}},
        {"no room at all", {10, 10}, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitIntoRows(c.widths, c.available), c.rows);
    }
}

TEST_F(SheetFixture, TheSheetFitsAMagnifiedScreenWithEveryTabWhole)
{
    // At 200 % a 1920 x 1080 screen is 960 x 540 of the sheet's pixels; a panel and the title bar
    // take some 70 of those lines.
    const QSize hint = sheet().sizeHint();
    EXPECT_LE(hint.width(), 960);
    // The hint must fit the 960 by 470 left over after the panel and title bar.
    EXPECT_LE(hint.height(), 470);
    // No wider than its widest page and the frame around it.
    int widest = 0;
    for (CPropertyPage* page : sheet().pages())
        widest = std::max(widest, page->sizeHint().expandedTo(page->minimumSize()).width());
    EXPECT_LE(hint.width(), widest + 60);

    // The tab checks are made at the smallest size the sheet allows, where the tabs are most
    // crowded.
    sheet().resize(sheet().minimumSizeHint());
    MultiRowTabBar* bar = sheet().tabs()->tabBar();
    ASSERT_EQ(bar->count(), 14);
    const QFontMetrics metrics(bar->font());
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(bar->tabText(i).toStdString());
        const QRect tab = bar->tabRect(i);
        EXPECT_TRUE(bar->rect().contains(tab)) << "bar " << bar->width() << "x" << bar->height();
        EXPECT_GE(tab.width(), metrics.horizontalAdvance(bar->tabText(i)));
        // Comparing each tab only with the ones before it covers every pair exactly once.
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(tab.intersects(bar->tabRect(j))) << bar->tabText(j).toStdString();
    }
}

TEST_F(SheetFixture, EveryTabIsReachedByClickAndByKeyboard)
{
    MultiRowTabWidget* tabs = sheet().tabs();
    MultiRowTabBar* bar = tabs->tabBar();
    // The row-moving check below needs the default sheet to wrap its tabs onto more than one row.
    ASSERT_GT(bar->rowCount(), 1) << "one row needs no turning round";
    // Clicked in any order, each tab shows its page and moves to the row nearest the page.
    for (int i : {13, 0, 6, 12, 1, 7, 9, 2, 11, 3, 10, 4, 8, 5}) {
        SCOPED_TRACE(bar->tabText(i).toStdString());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        EXPECT_EQ(tabs->currentIndex(), i);
        EXPECT_EQ(tabs->currentWidget(), sheet().pages()[std::size_t(i)]);
        EXPECT_TRUE(tabs->currentWidget()->isVisible());
        // Only the bottom row touches the page, so the clicked tab's row must end at the bar's
        // last pixel line.
        EXPECT_EQ(bar->tabRect(i).bottom(), bar->height() - 1);
    }
    tabs->setCurrentIndex(0);
    for (int i = 1; i < tabs->count(); ++i) {
        // Right arrow steps through the indices in order, even where the next tab sits on another
        // row.
        QTest::keyClick(bar, Qt::Key_Right);
        EXPECT_EQ(tabs->currentIndex(), i);
    }
    // Ctrl+Tab from within a page goes round to the first page, Ctrl+Shift+Tab back to the last.
    QTest::keyClick(tabs->currentWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 0);
    QTest::keyClick(tabs->currentWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentIndex(), 13);
}

TEST_F(SheetFixture, TheWindowHasACaptionAMinimiseBoxAndNoDialogButtons)
{
    EXPECT_EQ(sheet().windowTitle().toStdString(), "Inkrest");
    EXPECT_TRUE(sheet().windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(sheet().findChildren<QDialogButtonBox*>().isEmpty());
    for (QPushButton* button : sheet().findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        // No push button may sit directly on the sheet; buttons belong to the pages.
        EXPECT_TRUE(button->parentWidget() != &sheet());
        for (const char* text : {"OK", "Cancel", "Apply"})
            EXPECT_NE(button->text().toStdString(), text);
    }
}

TEST_F(SheetFixture, EveryPageHasHelpItsSizeAndItsStatusLine)
{
    struct Case {
        const char* caption;
        const char* status; // "" for pages without one
    };
    const Case cases[]
        = {{"Combine", ""}, {"Rotate", ""}, {"Autolaunch", ""}, {"Auto-Name", ""}, {"Page Size", ""},
            {"Fonts", ""}, {"Confidential", "lblStatus_1010"}, {"Stationery", "lblStatus_1009"},
            {"Text", "lblStatus_1010"}, {"Image", "lblStatus_1010"}, {"Batch", ""},
            {"Page Number", "lblStatus_1022"}, {"Bookmark", "lblStatus_1028"}, {"Links", "lblStatus_1033"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        CPropertyPage& page = visit(c.caption);
        // The minimum of 294 by 145 is given in dialog units and converted with each page's own
        // font, which must be 8 points.
        const QSize least = dialogUnitsToPixels(page.font(), 294, 145);
        EXPECT_GE(page.minimumSize().width(), least.width());
        EXPECT_GE(page.minimumSize().height(), least.height());
        EXPECT_EQ(page.font().pointSize(), 8);
        auto statuses = page.findChildren<QLabel*>(QRegularExpression("^lblStatus_"));
        EXPECT_EQ(statuses.size(), *c.status ? 1 : 0);
        if (*c.status) {
            EXPECT_EQ(statuses.front()->objectName().toStdString(), c.status);
            EXPECT_TRUE(statuses.front()->text().isEmpty());
        }
        // The launcher's record is cleared for each page, so each page's Help click is counted on
        // its own. Every click must open readme.html once, without waiting for it.
        launcher.calls.clear();
        control<QPushButton>(page, "cmdHelp_1000")->click();
        ASSERT_EQ(launcher.calls.size(), 1u);
        EXPECT_FALSE(launcher.calls[0].waited);
        EXPECT_EQ(launcher.calls[0].options.arguments,
            std::vector<std::string> {path("prinzo/res/utilities/readme.html")});
    }
    EXPECT_TRUE(shown.empty());
}

TEST(CommandLine, IsTheArgumentsJoinedByBlanks)
{
    struct Case {
        std::vector<const char*> argv;
        std::string line;
    };
    for (const auto& c : {Case {{"inkrest"}, ""}, Case {{"inkrest", "stationery"}, "stationery"},
             Case {{"inkrest", " stationery"}, " stationery"},
             Case {{"inkrest", "stationery", "now"}, "stationery now"}}) {
        SCOPED_TRACE(c.line);
        std::vector<char*> argv;
        for (const char* a : c.argv)
            argv.push_back(const_cast<char*>(a));
        // The program name is dropped and the remaining arguments are joined by single blanks.
        // Leading blanks are kept, and no arguments give an empty line.
        EXPECT_EQ(CEditorApp::commandLineOf(int(argv.size()), argv.data()), c.line);
    }
}

TEST_F(SheetFixture, OnlyTheExactWordStationeryImposesWithoutAWindow)
{
    write("prinzo/stationery.eps", "%!PS\n(letterhead) show showpage\n");
    const std::string job = "%!PS-Adobe-3.0\n%%Page: 1 1\n(body) show showpage\n%%EOF\n";
    struct Case {
        const char* commandLine;
        bool windowless;
    };
    // Only the exact lower-case word runs windowless. A different case, a leading or trailing
    // blank, or an empty line all show the sheet.
    for (auto c : {Case {"stationery", true}, Case {"Stationery", false}, Case {" stationery", false},
             Case {"stationery ", false}, Case {"", false}}) {
        SCOPED_TRACE(std::string("\"") + c.commandLine + "\"");
        // temp.ps is rewritten for every case because a windowless run changes it in place.
        write("prinzo/temp.ps", job);
        launcher.calls.clear();
        std::vector<std::chrono::milliseconds> splashPauses;
        int sheetsShown = 0;
        CEditorApp app(c.commandLine);
        int status = app.run({
            .environment = environment,
            .pause = [&](std::chrono::milliseconds d) { splashPauses.push_back(d); },
            .showModal =
                [&](CEditorPropertySheet& s) {
                    ++sheetsShown;
                    EXPECT_EQ(s.tabs()->currentIndex(), 0);
                },
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(sheetsShown, c.windowless ? 0 : 1);
        if (c.windowless) {
            EXPECT_TRUE(launcher.calls.empty()) << "no splash, no regeneration";
            EXPECT_TRUE(splashPauses.empty());
            // The stationery is put into the job with its own showpage turned into a comment.
            EXPECT_NE(read("prinzo/temp.ps").find("(letterhead) show %showpage"), std::string::npos);
        } else {
            ASSERT_EQ(launcher.calls.size(), 1u);
            EXPECT_EQ(launcher.calls[0].options.program, path("prinzo/res/utilities/splash"));
            EXPECT_EQ(launcher.calls[0].options.window, Window::Hidden);
            EXPECT_FALSE(launcher.calls[0].waited);
            // The sheet path launches the splash hidden and without waiting, and pauses once for
            // kSplashPause.
            EXPECT_EQ(splashPauses, std::vector<std::chrono::milliseconds> {kSplashPause});
            EXPECT_EQ(read("prinzo/temp.ps"), job);
        }
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(SheetFixture, WindowlessImpositionReportsAMissingStationery)
{
    const std::string job = "%!PS-Adobe-3.0\n%%Page: 1 1\nshowpage\n%%EOF\n";
    write("prinzo/temp.ps", job);
    CEditorApp app("stationery");
    // A missing stationery file makes run return 1, shows one message naming the relative path,
    // and leaves temp.ps unchanged.
    EXPECT_EQ(app.run({.environment = environment, .pause = {}, .showModal = {}}), 1);
    EXPECT_EQ(messages(),
        std::vector<std::string> {
            "The file: ../prinzo/stationery.eps could not be opened. Please create your "
            "stationery and try again."});
    EXPECT_EQ(read("prinzo/temp.ps"), job);
}

} // namespace
} // namespace vh::inkrest
