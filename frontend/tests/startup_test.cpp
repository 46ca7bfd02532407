// Start-up: the fatal boxes, the single-instance hand-off through "Run" and "File", the stale
// marker of a process that is gone.
#include "frontend/startup.h"

#include "frontend/run_lock.h"

#include "frontend/tests/dropwell_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace vh::dropwell {
namespace {

using test::DropwellTest;

class StartupTest : public DropwellTest {
protected:
    std::unique_ptr<ModMain> launch(std::vector<std::string> arguments, ModMain::Outcome expected)
    {
        auto program = std::make_unique<ModMain>(
            StartupServices {*store, dialogs, factory(), folder().toStdString(), "/home/user"});
        EXPECT_EQ(program->Main(arguments), expected);
        return program;
    }
    // The tag of a process that has ended.
    std::string deadProcessTag()
    {
        pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        std::string tag = std::to_string(child) + " 1";
        ::waitpid(child, nullptr, 0);
        return tag;
    }
};

TEST_F(StartupTest, FatalBoxes)
{
    struct Case {
        const char* name;
        bool failCreate, fullInstalled;
        const char* text;
    };
    const Case cases[] = {
        {"no server", true, true, "Can't find the Ferrox component"},
        {"printer not installed", false, false, "Can't find Prinzo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = {};
        failCreate = c.failCreate;
        fullInstalled = c.fullInstalled;
        launch({"/docs/a.doc"}, ModMain::Outcome::Ended);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text, c.text);
        EXPECT_EQ(dialogs.boxes[0].title, "Error");
        EXPECT_EQ(dialogs.boxes[0].icon, Icon::Critical);
        EXPECT_EQ(appValue("Run"), "");
    }
}

TEST_F(StartupTest, WindowLoadFailureReleasesRunAndKeepsTheUsersChoices)
{
    setAppValue("Language", "francais");
    setAppValue("Skin", "Corvale");
    // The probe finds the server; by the time the window asks, it has gone.
    int created = 0;
    configure = [&](FakeConverter& c) {
        if (++created == 2)
            c.fullInstalled = false;
    };
    launch({"/docs/a.doc"}, ModMain::Outcome::Ended);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text,
        QString::fromUtf8("La bibliothèque Prinzo est introuvable : le programme va se fermer"));
    EXPECT_EQ(dialogs.boxes[0].title, "Erreur");
    EXPECT_EQ(appValue("Run"), "0");
    EXPECT_EQ(appValue("Language"), "francais");
    EXPECT_EQ(appValue("Skin"), "Corvale");
}

TEST_F(StartupTest, LaunchWithoutCommandLineLeavesRunAlone)
{
    auto program = launch({}, ModMain::Outcome::WindowShown);
    frmMain* w = program->window();
    EXPECT_EQ(w->CallMode, 0);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(w->entryCount(), 0);
    EXPECT_EQ(w->windowTitle(), "Dropwell");
    EXPECT_EQ(lastConverter->errGestion, 1);
    EXPECT_EQ(appValue("Run"), "");
    // A later launch with a document starts a primary instance of its own.
    auto second = launch({"/docs/a.doc"}, ModMain::Outcome::WindowShown);
    EXPECT_EQ(second->window()->CallMode, 1);
    w->close();
    EXPECT_EQ(appValue("Run"), "1");
    second->window()->close();
    EXPECT_EQ(appValue("Run"), "0");
}

TEST_F(StartupTest, LaterLaunchesAreHandedToThePrimaryInstance)
{
    auto primary = launch({"/docs/My", "Report.doc"}, ModMain::Outcome::WindowShown);
    frmMain* w = primary->window();
    EXPECT_EQ(w->CallMode, 1);
    EXPECT_EQ(appValue("Run"), "1");
    ASSERT_EQ(w->entryCount(), 1);
    EXPECT_EQ(w->entry(0), "/docs/My Report.doc"); // one argument per blank: one path
    EXPECT_FALSE(w->Converted);
    EXPECT_EQ(w->Timer1->interval(), 100);
    w->Converted = true;
    w->LstFile->clear(); // the user removed it

    // Each later launch ends at once; the next tick of the 100 ms poll puts its document in the list.
    int ticks = 0;
    QObject::connect(w->Timer1, &QTimer::timeout, [&] { ++ticks; });
    for (const char* doc : {"/docs/b.xls", "/docs/c, final.doc"}) {
        SCOPED_TRACE(doc);
        const int before = w->entryCount();
        launch({doc}, ModMain::Outcome::HandedOff);
        const int ticksBefore = ticks;
        QTRY_VERIFY_WITH_TIMEOUT(w->entryCount() > before, 2000);
        EXPECT_EQ(ticks - ticksBefore, 1);
    }
    // "c" and " final.doc" (split at the comma): the second piece passes the limit of two.
    EXPECT_EQ(w->entryCount(), 2);
    EXPECT_EQ(w->entry(0), "/docs/b.xls");
    EXPECT_EQ(w->entry(1), "/docs/c");
    EXPECT_FALSE(w->Converted);
    EXPECT_EQ(appValue("File"), "");

    // Launches that arrive together are gathered; nothing written meanwhile is lost.
    w->LstFile->clear();
    w->Timer1->stop();
    launch({"/docs/d.doc"}, ModMain::Outcome::HandedOff);
    launch({"/docs/e.doc"}, ModMain::Outcome::HandedOff);
    EXPECT_EQ(appValue("File"), "/docs/d.doc,/docs/e.doc");
    w->handOff();
    EXPECT_EQ(w->entry(0), "/docs/d.doc");
    EXPECT_EQ(w->entry(1), "/docs/e.doc");

    w->close();
    EXPECT_EQ(appValue("Run"), "0");
    EXPECT_EQ(appValue("File"), "");
}

TEST_F(StartupTest, StaleRunMarkerIsTakenOver)
{
    setAppValue("Run", "1");
    setAppValue("RunProcess", deadProcessTag());
    auto program = launch({"relative/a.doc"}, ModMain::Outcome::WindowShown);
    EXPECT_EQ(program->window()->CallMode, 1);
    EXPECT_EQ(program->window()->entry(0), "/home/user/relative/a.doc");
    EXPECT_EQ(appValue("RunProcess"), currentProcessTag());

    // A marker without its process, as an older version left it, is stale too.
    program->window()->close();
    setAppValue("Run", "1");
    setAppValue("RunProcess", "");
    EXPECT_FALSE(primaryInstanceRunning(*registry));
    claimRun(*registry);
    EXPECT_TRUE(primaryInstanceRunning(*registry));
    EXPECT_TRUE(processTagAlive(currentProcessTag()));
    EXPECT_FALSE(processTagAlive(deadProcessTag()));
    EXPECT_FALSE(processTagAlive("garbage"));
}

TEST(CommandLine, ArgumentsJoinedByOneBlank)
{
    EXPECT_EQ(commandLineText({}, "/w"), "");
    EXPECT_EQ(commandLineText({"/a b/c.doc"}, "/w"), "/a b/c.doc");
    EXPECT_EQ(commandLineText({"/a", "b.doc"}, "/w"), "/a b.doc");
    EXPECT_EQ(commandLineText({"c.doc"}, "/w/"), "/w/c.doc");
    EXPECT_EQ(commandLineText({"\"/q.doc\""}, "/w"), "/w/\"/q.doc\""); // quotes are not removed
}

} // namespace
} // namespace vh::dropwell
