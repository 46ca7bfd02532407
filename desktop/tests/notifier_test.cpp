// Desktop notifications against a notification server twin on a bus of the test's own, and
// ferrox-desktop's notifications when nothing can be converted.
#include "desktop/notify/desktop_notifier.h"
#include "desktop/tests/desktop_test_support.h"
#include "desktop/tests/notification_twin.h"
#include "testing/private_bus.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDBusConnection>

#include <filesystem>
#include <fstream>

using namespace vh::desktop;
using namespace vh::desktop::testing;
using vh::testing::PrivateBus;
using vh::testing::PrivateBusOptions;

namespace {

struct NotifierTest : ::testing::Test {
    // Starts a fresh private bus for each test and then calls application(), in that order.
    NotifierTest()
    {
        bus.start();
        application();
    }
    PrivateBus bus;
};

} // namespace

TEST_F(NotifierTest, ShowsReplacesInPlaceAndSendsWhatTheServerReads)
{
    struct Case {
        const char* name;
        QStringList capabilities;
        QString body; // as the server receives "<b>Q&A</b>.doc"
        QStringList actions;
    };
    const QStringList actions {"open", "Open", "folder", "Open folder"};
    // The same body is sent in both cases: a server that advertises body-markup must receive it
    // escaped, with < as &lt; and & as &amp;, and a plain-text server receives it as is. Buttons
    // are sent only to a server that advertises actions.
    const Case cases[] = {
        {"markup and actions", {"actions", "body-markup"}, "&lt;b&gt;Q&amp;A&lt;/b&gt;.doc", actions},
        {"plain text, no buttons", {"body"}, "<b>Q&A</b>.doc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationTwin twin(bus.address(), c.capabilities);
        ASSERT_TRUE(twin.ok());
        DesktopNotifier notifier("Dropwell", "org.varnholt.Dropwell");
        EXPECT_TRUE(notifier.available());

        // The first call shows a progress notification; its id is passed as the replaces id of the
        // second call.
        auto first = notifier.notify(
            {.summary = "Converting to PDF", .body = "x", .progress = 40, .transient = true});
        ASSERT_TRUE(first.ok()) << first.error().description;
        auto second = notifier.notify({.summary = "PDF ready",
                                          .body = "<b>Q&A</b>.doc",
                                          .actions = actions,
                                          .urgency = Notification::Urgency::Critical},
            *first);
        ASSERT_TRUE(second.ok());
        // The twin keeps a nonzero replaces id, so equal ids show that the notifier passed *first
        // along.
        EXPECT_EQ(*second, *first) << "replaced in place";

        const auto shown = twin.shown();
        ASSERT_EQ(shown.size(), 2u);
        const ShownNotification& progress = shown[0];
        EXPECT_EQ(progress.appName, "Dropwell");
        EXPECT_EQ(progress.hints.value("value").toInt(), 40);
        EXPECT_TRUE(progress.hints.value("transient").toBool());
        EXPECT_EQ(progress.hints.value("desktop-entry").toString(), "org.varnholt.Dropwell");
        const ShownNotification& done = shown[1];
        EXPECT_EQ(done.replaces, *first);
        EXPECT_EQ(done.body, c.body);
        EXPECT_EQ(done.actions, c.actions);
        // A notification without progress must carry no value hint.
        EXPECT_FALSE(done.hints.contains("value"));
        // Urgency::Critical must arrive as 2 in the urgency hint.
        EXPECT_EQ(done.hints.value("urgency").toInt(), 2);
    }
}

TEST_F(NotifierTest, AnswersAreReportedForItsOwnNotificationsOnly)
{
    NotificationTwin twin(bus.address());
    ASSERT_TRUE(twin.ok());
    DesktopNotifier notifier("Dropwell", "org.varnholt.Dropwell");
    auto id = notifier.notify({.summary = "PDF ready", .actions = {"open", "Open"}});
    ASSERT_TRUE(id.ok());
    std::vector<std::pair<uint, QString>> answers;
    QObject::connect(&notifier, &DesktopNotifier::actionInvoked,
        [&](std::uint32_t on, const QString& action) { answers.emplace_back(on, action); });
    QObject::connect(&notifier, &DesktopNotifier::closed,
        [&](std::uint32_t on, std::uint32_t reason) { answers.emplace_back(on, QString::number(reason)); });

    // The signal for another id is sent first; the notifier must ignore it, so only two answers
    // are expected.
    twin.invoke(*id + 100, "open"); // another program's notification
    twin.invoke(*id, "open");
    twin.closeNotification(*id, 2);
    // After two answers have arrived, the loop turns once more with a condition that never holds,
    // bounded by 100, so an extra answer that arrives late is still counted.
    ASSERT_TRUE(turnUntil([&] { return answers.size() >= 2; }));
    turnUntil([] { return false; }, 100);
    // The action and the closing are two signals, which may be delivered in either order.
    std::sort(answers.begin(), answers.end());
    // Sorted pairs with the same id: "2" sorts before "open", so the closing comes first.
    const std::vector<std::pair<uint, QString>> expected {{*id, "2"}, {*id, "open"}};
    EXPECT_EQ(answers, expected);
}

TEST_F(NotifierTest, WithoutANotificationServerNothingBreaksOrWaits)
{
    // No twin is started, so nothing owns the notification name; each call must fail or do
    // nothing, all within 2000 ms.
    DesktopNotifier notifier("Dropwell", "org.varnholt.Dropwell");
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(notifier.available());
    EXPECT_TRUE(notifier.capabilities().isEmpty());
    EXPECT_FALSE(notifier.notify({.summary = "PDF ready"}).ok());
    // Closing an id that was never shown must neither block nor fail.
    notifier.close(7);
    EXPECT_LT(clock.elapsed(), 2000);
}

// ferrox-desktop on a bus with the Ferrox server (no office needed: nothing gets that far) or
// without one. Names that a shell would act on, a newline and bytes that are not UTF-8 arrive
// as they are and are named in the notification.
TEST(DesktopConvertProgram, TellsWhyNothingWasConverted)
{
    struct Case {
        const char* name;
        std::vector<std::string> serviceFolders;
        int exitCode;
        QString summary;
        std::vector<QString> bodyHas;
    };
    // The cases differ only in the bus's service folders, and so in whether the server can be
    // started. Both expect the same summary, but different exit codes and reasons.
    const Case cases[] = {
        {"documents Ferrox does not take", {""}, 1, "Conversion to PDF failed",
            {"photo $(touch PWNED) 'x'.png: not a document type",
                "caf\u00e9\nline.doc: not a document type"}},
        {"no server to start", {}, 3, "Conversion to PDF failed",
            {"The conversion server could not be started"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("FERROX_LINGER_MS", "300", 1);
        ::setenv("LC_ALL", "C", 1);
        PrivateBus bus(PrivateBusOptions {.serviceFolders = c.serviceFolders});
        ASSERT_TRUE(bus.start());
        application();
        NotificationTwin twin(bus.address());
        ASSERT_TRUE(twin.ok());
        const std::string folder = bus.folder() + "/docs";
        std::filesystem::create_directories(folder);
        const std::string picture = folder + "/photo $(touch PWNED) 'x'.png";
        std::ofstream(picture) << "not a document";
        const std::string missing = folder + "/caf\xe9\nline.doc"; // not there

        // The picture and the missing file are passed as two plain arguments, with no shell; a
        // PWNED file in the folder afterwards would mean that a name had been run by a shell.
        const ChildRun run
            = runChild({FERROX_DESKTOP_EXE, picture, missing}, 30000, folder, bus.folder() + "/output.txt");
        ASSERT_TRUE(run.finished) << run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder + "/PWNED"));
        const auto shown = twin.shown();
        ASSERT_FALSE(shown.empty());
        const ShownNotification& last = shown.back();
        EXPECT_EQ(last.summary, c.summary);
        for (const QString& text : c.bodyHas)
            EXPECT_TRUE(last.body.contains(text.toHtmlEscaped())) << last.body.toStdString();
        EXPECT_TRUE(last.actions.isEmpty()) << "no PDF to open";
        // Every notification shares the first one's id, so the progress and the failure were shown
        // as one notification, replaced in place.
        for (const ShownNotification& n : shown)
            EXPECT_EQ(n.id, shown.front().id) << "one notification, updated in place";
    }
}
