// The window's session on its own, over a scripted converter and an in-memory registry: the list's
// rules, the conversion's events and outcomes, the hand-off, and what the end of a run writes.
#include "frontend/session.h"

#include "frontend/documents.h"
#include "frontend/frm_main.h"
#include "frontend/run_lock.h"
#include "frontend/tests/dropwell_test_support.h"

#include "platform/registry/registry_store.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vh::dropwell {
namespace {

// Runs a real session over an in-memory registry, with a FakeConverter as its server. Every signal
// is logged as a line of text, so each check compares the exact order of what the session said.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        registry.SetAppParam(HKEY_CURRENT_USER, kAppKey, 1);
        // The session talks to this FakeConverter. Tests emit its signals by hand to drive a
        // conversion step by step.
        session.attach(&server);
        // Every signal, in order, as one line each.
        auto names = [](const QList<QByteArray>& list) { return QString::fromUtf8(list.join('|')); };
        QObject::connect(
            &session, &DropwellSession::entryInserted, [this](int row) { log("inserted", row); });
        QObject::connect(&session, &DropwellSession::entryRemoved, [this](int row) { log("removed", row); });
        QObject::connect(&session, &DropwellSession::entriesCleared, [this] { events << "cleared"; });
        QObject::connect(&session, &DropwellSession::mailUsable, [this](bool on) { log("mail", on); });
        QObject::connect(&session, &DropwellSession::documentsRefused,
            [this, names](const QList<QByteArray>& d) { events << "refused " + names(d); });
        QObject::connect(&session, &DropwellSession::documentsHandedOff,
            [this, names](const QList<QByteArray>& d) { events << "handed off " + names(d); });
        QObject::connect(&session, &DropwellSession::busyChanged, [this](bool busy) { log("busy", busy); });
        QObject::connect(&session, &DropwellSession::documentFailed,
            [this](const QString& reason) { events << "failed " + reason; });
        QObject::connect(&session, &DropwellSession::mergedDocumentReady,
            [this](const QString& path) { events << "merged " + path; });
        QObject::connect(&session, &DropwellSession::conversionEnded, [this](DropwellSession::Outcome o) {
            events << (o == DropwellSession::Outcome::Converted ? "ended converted" : "ended failed");
        });
        QObject::connect(&session, &DropwellSession::serverLost, [this](bool busy) { log("lost", busy); });
    }
    // Booleans are logged through int as 0 or 1, giving lines like "mail 0" and "busy 1".
    void log(const char* what, int value) { events << QString("%1 %2").arg(what).arg(value); }
    // Returns the events and clears them, so each check sees only what was said since the last
    // take().
    QStringList take()
    {
        QStringList taken = events;
        events.clear();
        return taken;
    }

    // Members are initialized in declaration order. The store must come before the registry, and
    // the registry before the session built on it. They are destroyed in reverse, so the session
    // goes first.
    std::unique_ptr<reg::RegistryStore> store = reg::makeMemoryStore();
    Registry registry {*store};
    FakeConverter server;
    DropwellSession session {registry};
    QStringList events;
};

TEST_F(SessionTest, TheListTakesTwoAndSaysWhatItRefuses)
{
    struct Case {
        const char* name;
        QList<QByteArray> before, offered;
        QList<QByteArray> after;
        QStringList said;
    };
    // The empty path is skipped without being refused. Every take that ends with two entries says
    // "mail 0", even when the list was already full. Refusals come last.
    const Case cases[] = {
        {"room for both", {}, {"/a", "", "/b"}, {"/a", "/b"}, {"inserted 0", "inserted 1", "mail 0"}},
        {"one place left", {"/a"}, {"/b", "/c", "/d"}, {"/a", "/b"},
            {"inserted 1", "mail 0", "refused /c|/d"}},
        {"full", {"/a", "/b"}, {"/c"}, {"/a", "/b"}, {"mail 0", "refused /c"}},
        {"one alone keeps mail usable", {}, {"/a"}, {"/a"}, {"inserted 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.clear();
        for (const QByteArray& d : c.before)
            session.append(d);
        // Discards the signals of setting up, so only the take() call is compared.
        take();
        session.take(c.offered);
        EXPECT_EQ(session.entries(), c.after);
        EXPECT_EQ(take(), c.said);
        // hasRoom holds exactly while the list has fewer than kMaxDocuments entries.
        EXPECT_EQ(session.hasRoom(), c.after.size() < kMaxDocuments);
    }

    // A drop: refused files are not replaced by later ones, and the refusal is said once the
    // drop has returned.
    server.valid = [](const QString& src) { return !src.endsWith(".exe"); };
    session.clear();
    session.setConverted(true);
    take();
    session.drop({"/setup.exe", "/e.doc", "/f.doc"});
    EXPECT_EQ(session.entries(), QList<QByteArray>({"/e.doc"}));
    EXPECT_FALSE(session.converted());
    EXPECT_EQ(take(), QStringList({"inserted 0"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(take(), QStringList({"refused /f.doc"}));

    // Nothing is dropped while busy.
    session.setBusy(true);
    session.drop({"/g.doc"});
    session.setBusy(false);
    EXPECT_EQ(session.count(), 1);

    // Removing the last entry leaves nothing to convert; clearing leaves that state alone.
    session.append("/g.doc");
    session.setConverted(false);
    take();
    session.removeAt(5);
    session.removeAt(0);
    EXPECT_EQ(take(), QStringList({"removed 0", "mail 1"}));
    EXPECT_FALSE(session.converted());
    session.removeAt(0);
    // Removing the final entry marks the list as converted, while clear() leaves converted as it
    // was.
    EXPECT_TRUE(session.converted());
    session.setConverted(false);
    session.clear();
    EXPECT_FALSE(session.converted());
}

TEST_F(SessionTest, MovesStopAtTheEnds)
{
    using Move = DropwellSession::Move;
    struct Case {
        int row;
        Move move;
        int target;
        QList<QByteArray> after;
    };
    // move returns the row the entry ends on. It returns -1 when the entry is already at that end
    // or the row is out of range, and the list is then unchanged.
    const Case cases[] = {
        {1, Move::First, 0, {"b", "a", "c"}},
        {1, Move::Last, 2, {"a", "c", "b"}},
        {2, Move::Previous, 1, {"a", "c", "b"}},
        {0, Move::Next, 1, {"b", "a", "c"}},
        {0, Move::First, -1, {"a", "b", "c"}},
        {0, Move::Previous, -1, {"a", "b", "c"}},
        {2, Move::Next, -1, {"a", "b", "c"}},
        {2, Move::Last, -1, {"a", "b", "c"}},
        {3, Move::First, -1, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        session.clear();
        for (const char* e : {"a", "b", "c"})
            session.append(e);
        EXPECT_EQ(session.move(c.row, c.move), c.target);
        EXPECT_EQ(session.entries(), c.after);
    }
}

TEST_F(SessionTest, ConversionEventsAndOutcomes)
{
    // Nothing to convert, then a list already converted.
    EXPECT_EQ(session.convert({}), DropwellSession::Start::Nothing);
    session.append("/d/a.doc");
    session.setConverted(true);
    EXPECT_EQ(session.convert({}), DropwellSession::Start::AlreadyConverted);
    EXPECT_TRUE(server.calls.isEmpty());

    // Merged: every entry equal to the source goes; the first one's PDF is the merged document.
    session.append("/d/a.doc");
    session.append("/d/b.doc");
    session.setConverted(false);
    take();
    // show maps to Autolaunch=1 and mail to EMail=0. merge sends the whole list, duplicate
    // included, as one ConvertListOfFile call. converted is set as soon as the batch starts.
    ASSERT_EQ(session.convert({.quality = 3, .show = true, .mail = false, .merge = true}),
        DropwellSession::Start::Started);
    EXPECT_EQ(server.calls,
        QStringList(
            {"Quality=3", "Autolaunch=1", "EMail=0", "ConvertListOfFile(/d/a.doc|/d/a.doc|/d/b.doc,,0)"}));
    EXPECT_TRUE(session.busy());
    EXPECT_TRUE(session.converted());
    EXPECT_EQ(session.convert({}), DropwellSession::Start::Nothing); // while busy
    // The first end for /d/a.doc removes both copies of it, which gives two "removed 0" lines
    // before b's removal. "merged" comes after the removals and before "busy 0".
    emit server.EndConvertion("/d/a.doc", "/d/all.pdf", true);
    emit server.EndConvertion("/d/b.doc", "/d/all.pdf", true);
    emit server.BatchTerminated();
    EXPECT_EQ(take(),
        QStringList({"busy 1", "removed 0", "removed 0", "removed 0", "merged /d/all.pdf", "busy 0",
            "ended converted"}));

    // One by one, one failing: it stays, the batch ends failed, and the list can be converted again.
    session.append("/d/c.doc");
    session.append("/d/e.doc");
    session.setConverted(false);
    server.calls.clear();
    take();
    // Without merge, each entry is added on its own after ClearListOfFile and the batch is then
    // started. Default options give Autolaunch=0.
    session.convert({.quality = 1});
    EXPECT_EQ(server.calls,
        QStringList({"Quality=1", "Autolaunch=0", "EMail=0", "ClearListOfFile", "AddFile(/d/c.doc,)",
            "AddFile(/d/e.doc,)", "StartBatch"}));
    // The server's error text is set before the failing end, and the session passes it on as the
    // reason, giving "failed kaputt".
    server.errLibelle = "kaputt";
    server.errType = 3;
    emit server.EndConvertion("/d/c.doc", "/d/c.pdf", true);
    emit server.EndConvertion("/d/e.doc", "", false);
    emit server.BatchTerminated();
    EXPECT_EQ(take(), QStringList({"busy 1", "removed 0", "failed kaputt", "busy 0", "ended failed"}));
    // A failed batch clears converted, so the remaining /d/e.doc can be converted again.
    EXPECT_FALSE(session.converted());

    // The server goes while busy: the busy state ends, the converter is let go, the batch failed.
    session.convert({});
    take();
    emit server.ServerLost();
    EXPECT_EQ(take(), QStringList({"busy 0", "lost 1", "ended failed"}));
    EXPECT_EQ(session.converter(), nullptr);
    EXPECT_FALSE(session.converted());
    EXPECT_EQ(session.convert({}), DropwellSession::Start::Nothing);
}

TEST_F(SessionTest, HandOffTakesFileOnceAndTheEndReleasesTheRun)
{
    // begin() reads the mode from the registry.
    registry.SetAppData("Mode", "Advanced");
    session.begin();
    EXPECT_EQ(session.mode(), Mode::Advanced);
    // The run is claimed in the registry before the session acts as the primary instance. end()
    // later writes "0" to Run.
    ASSERT_TRUE(claimRun(registry));
    session.setCallMode(CallMode::Primary);
    session.append("/a.doc");
    take();

    // One place is left. "/b, final.doc" is taken whole, comma included, and /c.doc is refused.
    // File is emptied once read, so the second handOff says nothing.
    registry.SetAppData("File", appendHandOff("", {"/b, final.doc", "/c.doc"}));
    session.handOff();
    EXPECT_EQ(session.entries(), QList<QByteArray>({"/a.doc", "/b, final.doc"}));
    EXPECT_FALSE(session.converted());
    EXPECT_EQ(
        take(), QStringList({"inserted 1", "mail 0", "handed off /b, final.doc|/c.doc", "refused /c.doc"}));
    EXPECT_EQ(registry.GetAppData("File"), "");
    session.handOff();
    EXPECT_TRUE(take().isEmpty());

    // A refusal box of the hand-off runs the event loop, and with it the poll: no second hand-off
    // starts inside the first.
    int nested = 0;
    QObject::connect(&session, &DropwellSession::documentsRefused, [&] {
        registry.SetAppData("File", "/e.doc");
        session.handOff();
        ++nested;
    });
    session.clear();
    registry.SetAppData("File", appendHandOff("", {"/1", "/2", "/3"}));
    session.handOff();
    // The nested handler ran once, but its handOff did nothing. /1 and /2 fill the list, /3 is
    // refused, and the "/e.doc" it wrote stays in File because the outer call had already emptied
    // File.
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(session.count(), 2);
    EXPECT_EQ(registry.GetAppData("File"), "/e.doc");

    session.startHandOffPoll();
    session.setMode(Mode::Classic);
    // end(false) stops the poll, empties File and sets Run to "0". It keeps the stored Mode,
    // Advanced, even though the session is in Classic. end(true) writes the session's mode.
    session.end(false);
    EXPECT_FALSE(session.handOffPoll().isActive());
    EXPECT_EQ(registry.GetAppData("File"), "");
    EXPECT_EQ(registry.GetAppData("Run"), "0");
    EXPECT_EQ(registry.GetAppData("Mode"), "Advanced");
    session.end(true);
    EXPECT_EQ(registry.GetAppData("Mode"), "Classic");
}

} // namespace
} // namespace vh::dropwell
