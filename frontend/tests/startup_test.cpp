// Start-up: the fatal boxes, the single-instance hand-off through "Run" and "File", the stale
// marker of a process that is gone.
#include "frontend/startup.h"

#include "frontend/documents.h"
#include "frontend/run_lock.h"

#include "frontend/tests/dropwell_test_support.h"

#include "testing/wait_until.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace vh::dropwell {
namespace {

using test::DropwellTest;

class StartupTest : public DropwellTest {
protected:
    std::unique_ptr<ModMain> launch(
        std::vector<std::string> arguments, ModMain::Outcome expected, std::string activationToken = {})
    {
        auto program = std::make_unique<ModMain>(StartupServices {*store, dialogs, factory(),
            folder().toStdString(), "/home/user", std::move(activationToken), windowSystem});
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
    EXPECT_EQ(w->session().callMode(), CallMode::Plain);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->session().handOffPoll().isActive());
    EXPECT_EQ(w->entryCount(), 0);
    EXPECT_EQ(w->windowTitle(), "Dropwell");
    EXPECT_EQ(lastConverter->errGestion, 1);
    EXPECT_EQ(appValue("Run"), "");
    // A later launch with a document starts a primary instance of its own.
    auto second = launch({"/docs/a.doc"}, ModMain::Outcome::WindowShown);
    EXPECT_EQ(second->window()->session().callMode(), CallMode::Primary);
    w->close();
    EXPECT_EQ(appValue("Run"), "1");
    second->window()->close();
    EXPECT_EQ(appValue("Run"), "0");
}

TEST_F(StartupTest, EachArgumentIsOneDocument)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        QList<QByteArray> entries;
        QString refused; // the names in the refusal box, or "" for no box
    };
    const Case cases[] = {
        {"two arguments", {"/docs/a.xls", "b.doc"}, {"/docs/a.xls", "/home/user/b.doc"}, ""},
        {"blanks and commas in one name", {"/docs/My Report, final.doc"}, {"/docs/My Report, final.doc"}, ""},
        {"a third is refused", {"/d/1.doc", "/d/2.doc", "/d/3.doc", "/d/4.doc"}, {"/d/1.doc", "/d/2.doc"},
            "\n/d/3.doc\n/d/4.doc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = {};
        auto program = launch(c.arguments, ModMain::Outcome::WindowShown);
        frmMain* w = program->window();
        QList<QByteArray> entries;
        for (int i = 0; i < w->entryCount(); ++i)
            entries << w->entry(i);
        EXPECT_EQ(entries, c.entries);
        EXPECT_FALSE(w->session().converted());
        if (c.refused.isEmpty()) {
            EXPECT_TRUE(dialogs.boxes.empty());
        } else {
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].text, w->texts()[Text::ErrorTooManyDocuments] + c.refused);
            EXPECT_EQ(dialogs.boxes[0].title, w->texts()[Text::ErrorWindowTitle]);
        }
        w->close();
    }
}

TEST_F(StartupTest, LaterLaunchesAreHandedToThePrimaryInstance)
{
    auto primary = launch({"/docs/a.doc"}, ModMain::Outcome::WindowShown);
    frmMain* w = primary->window();
    EXPECT_EQ(w->session().callMode(), CallMode::Primary);
    EXPECT_EQ(appValue("Run"), "1");
    EXPECT_EQ(w->session().handOffPoll().interval(), 100);
    w->session().setConverted(true);
    w->session().clear(); // the user removed it

    // Each later launch ends at once; the next tick of the 100 ms poll puts its documents in the list.
    int ticks = 0;
    QObject::connect(&w->session().handOffPoll(), &QTimer::timeout, [&] { ++ticks; });
    for (const char* doc : {"/docs/b.xls", "/docs/c, 100% final.doc"}) {
        SCOPED_TRACE(doc);
        const int before = w->entryCount();
        launch({doc}, ModMain::Outcome::HandedOff);
        const int ticksBefore = ticks;
        ASSERT_TRUE(vh::testing::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return w->entryCount() > before;
            },
            std::chrono::seconds(2), std::chrono::milliseconds(10)));
        EXPECT_EQ(ticks - ticksBefore, 1);
    }
    EXPECT_EQ(w->entryCount(), 2);
    EXPECT_EQ(w->entry(0), "/docs/b.xls");
    EXPECT_EQ(w->entry(1), "/docs/c, 100% final.doc");
    EXPECT_FALSE(w->session().converted());
    EXPECT_EQ(appValue("File"), "");
    EXPECT_TRUE(dialogs.boxes.empty());

    // Launches that arrive together are gathered; nothing written meanwhile is lost, and what
    // does not fit is refused aloud.
    w->session().clear();
    w->session().handOffPoll().stop();
    launch({"/docs/d.doc"}, ModMain::Outcome::HandedOff);
    launch({"/docs/e.doc", "/docs/f.doc"}, ModMain::Outcome::HandedOff);
    w->session().handOff();
    EXPECT_EQ(w->entry(0), "/docs/d.doc");
    EXPECT_EQ(w->entry(1), "/docs/e.doc");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, w->texts()[Text::ErrorTooManyDocuments] + "\n/docs/f.doc");

    w->close();
    EXPECT_EQ(appValue("Run"), "0");
    EXPECT_EQ(appValue("File"), "");
}

// A later launch hands the desktop's activation token over with its documents, and the running
// window is raised with it. Launches and windows that know nothing of the token still hand over.
TEST_F(StartupTest, HandOffRaisesTheRunningWindowWithTheLaunchsToken)
{
    test::RecordingWindowSystem system;
    windowSystem = &system;
    auto primary = launch({"/docs/a.doc"}, ModMain::Outcome::WindowShown);
    frmMain* w = primary->window();
    w->session().handOffPoll().stop();
    EXPECT_TRUE(system.raises.empty()); // its own documents raise nothing

    struct Case {
        const char* name;
        std::string token; // "" for a launch that has none (or predates it)
    };
    const Case cases[] = {{"with a token", "weston-7f3a:12"}, {"without", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system.raises.clear();
        w->session().clear();
        launch({"/docs/b.doc"}, ModMain::Outcome::HandedOff, c.token);
        // The documents keep their own value, as a window that does not know the token reads it.
        EXPECT_EQ(splitHandOff(appValue("File")), QList<QByteArray> {"/docs/b.doc"});
        w->session().handOff();
        EXPECT_EQ(w->entry(0), "/docs/b.doc");
        EXPECT_EQ(system.raises, QList<QByteArray> {QByteArray::fromStdString(c.token)});
        EXPECT_EQ(appValue("Activation"), ""); // a token is used once
    }

    // A token left unread when the window closes is not used by the next window.
    setAppValue("Activation", "weston-7f3a:13");
    w->close();
    EXPECT_EQ(appValue("Activation"), "");
}

TEST_F(StartupTest, TheWindowIsCentredOnlyWhereTheProgramPlacesWindows)
{
    for (const bool places : {true, false}) {
        SCOPED_TRACE(places ? "X11" : "Wayland");
        test::RecordingWindowSystem system;
        system.places = places;
        windowSystem = &system;
        auto program = launch({}, ModMain::Outcome::WindowShown);
        EXPECT_EQ(system.moves.size(), places ? 1u : 0u);
        program->window()->close();
    }
}

TEST_F(StartupTest, StaleRunMarkerIsTakenOver)
{
    setAppValue("Run", "1");
    setAppValue("RunProcess", deadProcessTag());
    auto program = launch({"relative/a.doc"}, ModMain::Outcome::WindowShown);
    EXPECT_EQ(program->window()->session().callMode(), CallMode::Primary);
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

// Twenty launches with a document each, released at the same moment, as a file manager opening a
// selection does: one window, which gets two of the documents and names the other eighteen.
TEST(LaunchRace, LaunchesAtTheSameMomentOpenOneWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString go = dir.filePath("go"), stop = dir.filePath("stop");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARNHOLT_REGISTRY_DIR", dir.filePath("registry"));
    env.remove("VARNHOLT_MACHINE_REGISTRY_DIR");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DROPWELL_TWIN_GO", go);
    env.insert("DROPWELL_TWIN_STOP", stop);
    env.insert("DROPWELL_TWIN_FOLDER", test::shippedData());

    constexpr int kLaunches = 20;
    std::vector<std::unique_ptr<QProcess>> launches;
    for (int i = 0; i < kLaunches; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(DROPWELL_LAUNCH_TWIN, {QString("/docs/%1.doc").arg(i)});
        launches.push_back(std::move(p));
    }
    for (auto& p : launches) {
        ASSERT_TRUE(p->waitForReadyRead(60000)) << p->readAllStandardError().toStdString();
        ASSERT_EQ(p->readLine().trimmed(), "ready");
    }
    test::writeFile(go, {});

    QProcess* window = nullptr;
    int handedOff = 0;
    for (auto& p : launches) {
        ASSERT_TRUE(p->canReadLine() || p->waitForReadyRead(60000))
            << p->readAllStandardError().toStdString();
        const QByteArray outcome = p->readLine().trimmed();
        if (outcome == "window") {
            EXPECT_EQ(window, nullptr) << "a second window";
            window = p.get();
        } else {
            EXPECT_EQ(outcome, "handed-off");
            ++handedOff;
        }
    }
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(handedOff, kLaunches - 1);
    for (auto& p : launches)
        if (p.get() != window)
            EXPECT_TRUE(p->waitForFinished(60000));

    test::writeFile(stop, {});
    ASSERT_TRUE(window->waitForFinished(60000));
    EXPECT_EQ(window->readAllStandardOutput().trimmed(), "entries 2 refused 18");
    for (auto& p : launches)
        if (p->state() != QProcess::NotRunning)
            p->kill();
}

TEST(HandOff, PiecesKeepEveryName)
{
    const std::vector<std::string> names {"/a b/c.doc", "/x,y.doc", "/100%,.doc", "/%2C.doc"};
    const std::string text = appendHandOff(appendHandOff("", {names[0]}), {names[1], names[2], names[3]});
    QList<QByteArray> expected;
    for (const std::string& n : names)
        expected << QByteArray::fromStdString(n);
    EXPECT_EQ(splitHandOff(text), expected);
    // Pieces an older launch wrote, commas unescaped and a "%" that escapes nothing, as they are.
    EXPECT_EQ(splitHandOff("/a.doc,/b 5%.doc"), (QList<QByteArray> {"/a.doc", "/b 5%.doc"}));
    EXPECT_EQ(commandLineDocuments({"\"/q.doc\"", "", "/r.doc"}, "/w/"),
        (std::vector<std::string> {"/w/\"/q.doc\"", "/r.doc"})); // quotes are not removed
}

} // namespace
} // namespace vh::dropwell
