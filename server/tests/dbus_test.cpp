// The server as clients see it: started by the bus, one converter per factory call, the
// interface with its annotations, events, release and the server's end. No office needed.
#include "server/client/convert_cli.h"
#include "server/client/ferrox_client.h"
#include "testing/private_bus.h"
#include "testing/turn_events.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vh::ferrox;
using vh::testing::PrivateBus;

namespace {

// Builds the one QCoreApplication on the first call and returns it on every later call. argc and
// argv are static because Qt keeps references to them for the application's whole life, and the
// object is never deleted, so it outlives every test in the process.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "ferrox_dbus_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Hands the condition and the limit, in milliseconds, to turnEventsUntil. Callers wrap the result
// in ASSERT or EXPECT where a timeout must fail the test, and ignore it where the call is only a
// bounded wait.
bool runUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    return vh::testing::turnEventsUntil(done, std::chrono::milliseconds(limitMs));
}

bool serverRunning()
{
    // Asks the bus whether any connection owns the server's well-known name; this is how the tests
    // see the server start and end.
    return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.varnholt.Ferrox").value();
}

struct BusTest : ::testing::Test {
    // FERROX_LINGER_MS is set before start() so that processes the bus launches from then on can
    // inherit it; each test builds its own bus, so no server state carries over between tests.
    BusTest()
    {
        ::setenv("FERROX_LINGER_MS", "300", 1);
        bus = std::make_unique<PrivateBus>();
        bus->start();
        application();
    }
    // Owned by the fixture, so the private bus goes away with each test.
    std::unique_ptr<PrivateBus> bus;
};

} // namespace

TEST_F(BusTest, AConverterAnswersItsPropertiesAndMethods)
{
    ASSERT_TRUE(bus->ok());
    // create() yields a result; on failure its error's description is printed and the test stops.
    auto created = FerroxClient::create();
    ASSERT_TRUE(created.ok()) << created.error().description;
    FerroxClient& c = **created;

    EXPECT_FALSE(c.FullInstalled()) << "no printer in this registry";
    EXPECT_EQ(c.Compression(), 3);
    c.setQuality(3);
    EXPECT_EQ(c.Quality(), 3);
    // The language is written in upper case and reads back in lower case, so the server stores it
    // in one case.
    c.setLanguage("DEUTSCH");
    EXPECT_EQ(c.Language(), "deutsch");
    // The quality list follows the language set just before: with deutsch, its four entries come
    // back in German.
    EXPECT_EQ(c.QualityList(), (QStringList {"Standardwerte", "Niedrig", "Mittel", "Hoch"}));
    // Appending to the returned list must not change the server's list; the next read still has 10
    // entries.
    QStringList extensions = c.ExtensionValidList();
    extensions.append("pdf");
    EXPECT_EQ(c.ExtensionValidList().size(), 10) << "each read is a new list";
    EXPECT_TRUE(c.RegRClickRef().isEmpty());
    EXPECT_FALSE(c.DllLock());

    // The name holds a space, a dollar sign and parentheses, so the check passes only if the path
    // reaches the server exactly as written.
    const std::string doc = bus->folder() + "/with space $(x).doc";
    std::ofstream(doc) << "text";
    EXPECT_TRUE(c.IsValidFile(QString::fromStdString(doc)));
    // A file that does not exist is not valid, even though its extension is one the server
    // accepts.
    EXPECT_FALSE(c.IsValidFile(QString::fromStdString(bus->folder() + "/missing.doc")));

    // A batch the server refuses: events, then the error in the chosen mode.
    QStringList events;
    QObject::connect(&c, &FerroxClient::BatchStarted, [&] { events << "started"; });
    QObject::connect(&c, &FerroxClient::BatchTerminated, [&] { events << "terminated"; });
    QObject::connect(&c, &FerroxClient::OnProgress, [&](short) { events << "progress"; });
    // Mode 1 keeps the error for ErrType and ErrLibelle; in mode 0 both stay empty, as the
    // end-to-end tests show.
    c.setErrGestion(1);
    // English is chosen so that ErrLibelle can be compared with the English message below.
    c.setLanguage("english");
    // The call's result only says that the request was taken; the batch's outcome is read after
    // BatchTerminated arrives.
    ASSERT_TRUE(c.ConvertFile(QString::fromStdString(doc)).ok());
    ASSERT_TRUE(runUntil([&] { return events.contains("terminated"); }));
    // No progress event is recorded, because no document was converted before the refusal.
    EXPECT_EQ(events, (QStringList {"started", "terminated"}));
    EXPECT_EQ(c.ErrType(), 4) << "PrinzoNotFound";
    EXPECT_EQ(c.ErrLibelle(), "Can't found the PRINZO dll : command canceled");

    // Start runs the batch within the call.
    events.clear();
    // With the queue emptied, Start runs a batch with nothing in it, which the server refuses with
    // InvalidFormat.
    ASSERT_TRUE(c.ClearListOfFile().ok());
    ASSERT_TRUE(c.Start().ok());
    // ErrType is read right after Start returns, without turning events, so the error must already
    // be set when the call answers.
    EXPECT_EQ(c.ErrType(), 5) << "InvalidFormat";
    // The two events may still wait on the event loop; this waits at most 2 s and ignores the
    // result, because the next line checks the events.
    runUntil([&] { return events.size() >= 2; }, 2000);
    EXPECT_EQ(events, (QStringList {"started", "terminated"}));
}

TEST_F(BusTest, AColdStartLeavesNoNoteAboutTheServersName)
{
    ASSERT_TRUE(bus->ok());
    // No server may be running yet, so that the create below starts it cold.
    ASSERT_FALSE(serverRunning());
    // Static so that the lambda without captures, which qInstallMessageHandler needs as a plain
    // function pointer, can still reach the vector.
    static std::vector<std::string> notes;
    // From here on, every Qt message in this process is recorded until the handler is removed.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        notes.push_back(text.toStdString());
    });
    {
        auto created = FerroxClient::create();
        ASSERT_TRUE(created.ok()) << created.error().description;
        // The bus's notes on the server's start arrive on the event loop.
        runUntil([] { return false; }, 500);
        (void)(*created)->FullInstalled(); // a call through the converter's proxy
    }
    // Passing nullptr restores Qt's default handler before the checks, so later output is not
    // recorded.
    qInstallMessageHandler(nullptr);
    // Any note that mentions "had owner" fails the test, whatever else was logged.
    for (const std::string& note : notes)
        EXPECT_EQ(note.find("had owner"), std::string::npos) << note;
}

TEST_F(BusTest, TheInterfaceCarriesItsTypeLibraryAnnotations)
{
    ASSERT_TRUE(bus->ok());
    auto created = FerroxClient::create();
    ASSERT_TRUE(created.ok()) << created.error().description;
    // Introspect is called directly on the converter's own object path; its reply is the XML
    // description of the interface, annotations included.
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.varnholt.Ferrox", (*created)->objectPath(), "org.freedesktop.DBus.Introspectable", "Introspect");
    QDBusReply<QString> xml = QDBusConnection::sessionBus().call(call);
    ASSERT_TRUE(xml.isValid());
    // Each string only has to appear somewhere in the XML; SCOPED_TRACE names the one that is
    // missing.
    for (const char* expected :
        {"Varnholt Kalyx Converter for PRINZO", "org.varnholt.Ferrox.Enum.PrinzoConverterError",
            "InvalidFormat=5", "org.varnholt.Ferrox.Enum.PrinzoConverterErrorGestion",
            "name=\"EndConvertion\"", "name=\"ConvertListOfFile\""}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(xml.value().contains(expected));
    }
}

TEST_F(BusTest, ConvertersLiveUntilReleasedOrTheirClientLeavesAndThenTheServerEnds)
{
    ASSERT_TRUE(bus->ok());
    auto first = FerroxClient::create();
    ASSERT_TRUE(first.ok()) << first.error().description;
    // Creating the first converter is what started the server.
    ASSERT_TRUE(serverRunning());

    // A second client on a connection of its own, which then leaves the bus without releasing.
    {
        // A second, named connection to the private bus's address stands for another client; its
        // name "other" is what closes it after the block.
        QDBusConnection other
            = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), "other");
        QDBusInterface factory(
            "org.varnholt.Ferrox", "/org/varnholt/Ferrox", "org.varnholt.Ferrox.Factory", other);
        QDBusReply<QDBusObjectPath> path = factory.call("CreateConverter");
        ASSERT_TRUE(path.isValid());
        EXPECT_NE(path.value().path(), (*first)->objectPath()) << "one converter per call";
        // Only its owner may release it.
        QDBusInterface ours("org.varnholt.Ferrox", "/org/varnholt/Ferrox", "org.varnholt.Ferrox.Factory");
        QDBusMessage refused = ours.call("ReleaseConverter", QVariant::fromValue(path.value()));
        EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    }
    // Closing the connection takes the second client off the bus without releasing its converter;
    // the server ending later shows that it dropped that converter itself.
    QDBusConnection::disconnectFromBus("other");

    // Our converter still works; once it is released the server ends by itself.
    (*first)->setQuality(2);
    EXPECT_EQ((*first)->Quality(), 2);
    // Destroying the client releases the only converter left.
    first->reset();
    // Waits up to the default 10 s for the server's name to lose its owner.
    EXPECT_TRUE(runUntil([] { return !serverRunning(); }));
}

TEST_F(BusTest, PathsThatAreNotUtf8CrossTheBusByteForByte)
{
    ASSERT_TRUE(bus->ok());
    auto created = FerroxClient::create();
    ASSERT_TRUE(created.ok()) << created.error().description;
    FerroxClient& c = **created;
    // doc's name is not UTF-8; utf8 is the same name in UTF-8, which the check below treats as a
    // different file.
    const std::string doc = bus->folder() + "/caf\xe9.doc", utf8 = bus->folder() + "/caf\xc3\xa9.doc";
    std::ofstream(doc) << "text";
    // busPath is used instead of QString::fromStdString, which reads the bytes as UTF-8 and would
    // not keep the invalid byte.
    EXPECT_TRUE(c.IsValidFile(busPath(doc)));
    EXPECT_FALSE(c.IsValidFile(busPath(utf8))) << "the name in UTF-8 is another file";
    const std::string folder = "/d\xe9p\xf4t/out put/";
    // A folder whose name is not UTF-8 must survive the round trip unchanged:
    // localPath(busPath(x)) equals x, trailing slash included.
    c.setFixedDir(busPath(folder));
    EXPECT_EQ(localPath(c.FixedDir()), folder);
}

TEST_F(BusTest, FerroxConvertLeavesOutWhatTheServerRefusesAndReportsIt)
{
    ASSERT_TRUE(bus->ok());
    auto created = FerroxClient::create();
    ASSERT_TRUE(created.ok()) << created.error().description;
    const std::string doc = bus->folder() + "/caf\xe9.doc", missing = bus->folder() + "/missing.doc";
    std::ofstream(doc) << "text";
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> expected; // lines of the error output
    };
    // The text runConvert writes after each path it leaves out of the batch.
    const std::string skipped
        = ": skipped: not found, hidden, or not a type Ferrox converts (doc, rtf, txt, htm, html, xhtm, xls, "
          "csv, ppt, pps)";
    // In both cases the missing file is reported and dropped. The first case then fails on the
    // printer; the second has nothing left.
    const Case cases[] = {
        // No printer in this registry: the batch of what is left is refused as a whole.
        {"one bad of two", {missing, doc},
            {"ferrox-convert: " + missing + skipped,
                "ferrox-convert: Can't found the PRINZO dll : command canceled"}},
        {"nothing left", {missing},
            {"ferrox-convert: " + missing + skipped, "ferrox-convert: nothing to convert"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::ostringstream out, err;
        // Only files is set in the options; runConvert must return 1 in both cases and write
        // nothing to standard output.
        EXPECT_EQ(runConvert({.files = k.files}, **created, out, err), 1);
        std::vector<std::string> lines;
        std::istringstream text(err.str());
        // The error output is split into lines without their newlines, so it compares with the
        // expected list.
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        EXPECT_EQ(lines, k.expected);
        EXPECT_EQ(out.str(), "");
    }
}
