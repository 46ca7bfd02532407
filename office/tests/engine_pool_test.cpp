// The engine pool's rules with scripted engines and a clock moved by hand: which engine serves
// whom, idle end, call time-outs, dead and grown engines, and rendering ahead.
#include "office/engine_pool.h"

#include "office/testing/fake_engine.h"
#include "platform/core/files.h"
#include "platform/printer/fake_printer_layer.h"
#include "testing/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace vh::office {
namespace {

using namespace std::chrono_literals;
using automation::Call;
using automation::CallKind;
using automation::NamedArgument;
using automation::Variant;
using testing::FakeEngines;
using testing::ManualClock;
using vh::testing::waitUntil;
namespace errors = automation::errors;
namespace fs = std::filesystem;

constexpr auto kCallTimeout = 1000ms;
constexpr auto kIdleTime = 500ms;
constexpr auto kExitDelay = 200ms;

// What a call answered, and the handle of the object it returned, if any.
struct Answer {
    Result<Variant> value;
    std::string handle;
};

template<class T> T await(std::future<T>& future)
{
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << "the pool never answered";
    return future.get();
}

class EnginePoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto folder = makeTempFolder("engine-pool-test-");
        ASSERT_TRUE(folder);
        m_folder = *folder;
        fs::create_directories(m_folder / "print");
        for (const char* name : {"a.rtf", "b.rtf", "c.rtf", "d.rtf", "e.rtf"})
            std::ofstream(m_folder / name) << "{\\rtf1 " << name << "}";
    }
    void TearDown() override
    {
        m_pool.reset();
        fs::remove_all(m_folder);
    }

    enum class Ahead { No, Yes };
    EnginePool& pool(Ahead ahead = Ahead::No, long engineLimitMb = 400)
    {
        PoolOptions options;
        options.renderAhead = ahead == Ahead::Yes;
        options.engineLimitMb = engineLimitMb;
        options.callTimeout = kCallTimeout;
        options.idleTime = kIdleTime;
        options.exitDelay = kExitDelay;
        options.scratchFolder = (m_folder / "print").string();
        options.printers = &m_printers;
        m_pool = std::make_unique<EnginePool>(options, m_engines.starter(), m_clock.function());
        return *m_pool;
    }
    std::string doc(const char* name) const { return (m_folder / name).string(); }

    // A new application object for the client: its handle, or why there is none.
    Result<std::string> create(const std::string& client, ApplicationKind kind = ApplicationKind::Word)
    {
        std::promise<Result<std::string>> promise;
        auto future = promise.get_future();
        m_pool->createApplication(client, kind, [&](Result<EnginePool::Created> created) {
            promise.set_value(
                created ? Result<std::string>(created->handle) : Result<std::string>(created.error()));
        });
        return await(future);
    }
    // Posts a call on the client's object; the answer comes through the future.
    std::future<Answer> post(const std::string& client, const std::string& handle, const std::string& member,
        std::vector<NamedArgument> named = {}, CallKind kind = CallKind::Method)
    {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        Call call;
        call.kind = kind;
        call.member = member;
        call.named = std::move(named);
        auto posted = m_pool->onObject(client, handle,
            [promise, call](Result<automation::ObjectPtr> object, EnginePool::Objects& objects) {
                if (!object)
                    return promise->set_value({object.error(), {}});
                auto value = (*object)->invoke(call);
                std::string returned;
                if (value)
                    if (auto o = value->toObject())
                        returned = objects.add(*o);
                promise->set_value({value, returned});
            });
        if (!posted)
            promise->set_value({posted.error(), {}});
        return future;
    }
    Answer call(const std::string& client, const std::string& handle, const std::string& member,
        std::vector<NamedArgument> named = {}, CallKind kind = CallKind::Method)
    {
        auto future = post(client, handle, member, std::move(named), kind);
        return await(future);
    }
    // Opens a document on the client's Word application and prints it; the document stays open.
    Result<void> print(const std::string& client, const std::string& app, const std::string& path)
    {
        auto documents = call(client, app, "Documents", {}, CallKind::PropertyGet);
        if (!documents.value)
            return documents.value.error();
        auto opened = call(client, documents.handle, "Open", {{"FileName", Variant(path)}});
        if (!opened.value)
            return opened.value.error();
        auto printed = call(client, opened.handle, "PrintOut");
        if (!printed.value)
            return printed.value.error();
        return {};
    }
    // Whether the engine ends; its retirement finishes on a thread of its own.
    bool ended(std::size_t engine)
    {
        return waitUntil([&] { return m_engines[engine] && m_engines[engine]->ended(); }, 5s, 1ms);
    }
    // Ticks until the engine ends: a tick leaves alone an engine whose thread is still at work,
    // even only at letting go of objects.
    bool endedByTicks(std::size_t engine)
    {
        return waitUntil(
            [&] {
                m_pool->tick();
                return m_engines[engine] && m_engines[engine]->ended();
            },
            5s, 1ms);
    }
    std::size_t madeAhead() const
    {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(m_folder / "print"))
            n += entry.path().filename().string().rfind("ahead-", 0) == 0;
        return n;
    }

    fs::path m_folder;
    ManualClock m_clock;
    FakeEngines m_engines {m_clock};
    printer::FakePrinterLayer m_printers;
    std::unique_ptr<EnginePool> m_pool;
};

// One engine per client for all its objects; a second client at the same time gets its own; a
// client that lets go of everything leaves its engine to the next one.
TEST_F(EnginePoolTest, EachClientHasOneEngineAndAFreedEngineServesTheNext)
{
    pool();
    auto word = create("a");
    auto excel = create("a", ApplicationKind::Excel);
    ASSERT_TRUE(word && excel);
    EXPECT_NE(*word, *excel);
    EXPECT_EQ(m_engines.started(), 1u);
    auto other = create("b");
    ASSERT_TRUE(other);
    EXPECT_EQ(m_engines.started(), 2u);

    // Another client's handle is not this client's object.
    EXPECT_EQ(
        call("b", *word, "Visible", {}, CallKind::PropertyGet).value.error().number, errors::ServerGone);

    m_pool->release("a", *word);
    ASSERT_TRUE(create("c"));
    EXPECT_EQ(m_engines.started(), 3u) << "an engine still holding an object was handed out";
    m_pool->release("a", *excel);
    ASSERT_TRUE(create("d"));
    EXPECT_EQ(m_engines.started(), 3u) << "the freed engine did not serve the next client";
    EXPECT_EQ(m_pool->engineCount(), 3u);
}

// A free engine ends once it has been free for the idle time and nothing runs on it; the pool,
// empty, quits after the exit delay. An engine whose client has left is free at once.
TEST_F(EnginePoolTest, AFreeEngineEndsAfterTheIdleTimeAndThenThePoolQuits)
{
    pool();
    auto app = create("a");
    ASSERT_TRUE(app);
    m_clock.advance(kIdleTime * 4);
    EXPECT_FALSE(m_pool->tick());
    EXPECT_TRUE(m_engines[0]->alive()) << "an engine in use ended";

    m_pool->clientGone("a");
    ASSERT_TRUE(waitUntil([&] { return m_pool->busyEngines() == 0; }, 5s, 1ms));
    m_clock.advance(kIdleTime);
    EXPECT_FALSE(m_pool->tick());
    EXPECT_TRUE(m_engines[0]->alive()) << "ended before its idle time was over";
    m_clock.advance(1ms);
    EXPECT_FALSE(m_pool->tick());
    EXPECT_TRUE(ended(0));
    EXPECT_EQ(m_pool->engineCount(), 0u);
    // The exit delay counts from the last tick that found an engine.
    m_clock.advance(kExitDelay / 2);
    EXPECT_FALSE(m_pool->tick());
    m_clock.advance(kExitDelay);
    EXPECT_TRUE(m_pool->tick());
}

// A call on the engine past the call time-out kills it: that call and every later one on its
// objects answer ServerGone, and the client's next application gets a new engine. Time spent on
// the engine's thread outside an engine call does not count.
TEST_F(EnginePoolTest, AnEngineCallPastTheTimeOutKillsTheEngine)
{
    pool();
    auto app = create("a");
    ASSERT_TRUE(app);

    std::promise<void> latch;
    auto waiting = m_pool->onObject("a", *app, [&](auto, auto&) { latch.get_future().wait(); });
    ASSERT_TRUE(waiting);
    m_clock.advance(kCallTimeout * 3);
    m_pool->tick();
    EXPECT_TRUE(m_engines[0]->alive()) << "killed for time the engine did not spend";
    latch.set_value();

    auto documents = call("a", *app, "Documents", {}, CallKind::PropertyGet);
    ASSERT_TRUE(documents.value);
    auto opened = call("a", documents.handle, "Open", {{"FileName", Variant(doc("a.rtf"))}});
    ASSERT_TRUE(opened.value) << opened.value.error().description;
    m_engines[0]->holdRendering();
    auto printing = post("a", opened.handle, "PrintOut");
    ASSERT_TRUE(waitUntil([&] { return m_engines[0]->inRendering(); }, 5s, 1ms));
    m_clock.advance(kCallTimeout);
    m_pool->tick();
    EXPECT_TRUE(m_engines[0]->alive()) << "killed at the time-out, not past it";
    m_clock.advance(1ms);
    m_pool->tick();
    EXPECT_FALSE(m_engines[0]->alive());

    auto printed = await(printing);
    ASSERT_FALSE(printed.value);
    EXPECT_EQ(printed.value.error().number, errors::ServerGone);
    for (const auto& handle : {*app, documents.handle, opened.handle}) {
        auto again = call("a", handle, "Visible", {}, CallKind::PropertyGet);
        ASSERT_FALSE(again.value);
        EXPECT_EQ(again.value.error().number, errors::ServerGone) << again.value.error().description;
    }
    EXPECT_TRUE(ended(0));
    ASSERT_TRUE(create("a"));
    EXPECT_EQ(m_engines.started(), 2u);
    EXPECT_TRUE(m_printers.submitted().empty());
}

// An engine that dies is retired whether the watchdog sees it first or the client's next
// application: the objects on it answer ServerGone, the next application is served by a new one,
// and the objects left on the dead one do not hold the new one.
TEST_F(EnginePoolTest, ADeadEngineIsRetiredAndItsObjectsAnswerServerGone)
{
    for (bool tick : {true, false}) {
        SCOPED_TRACE(tick ? "seen by the watchdog" : "seen at the next application");
        pool();
        auto app = create("a");
        ASSERT_TRUE(app);
        auto engine = m_engines[m_engines.started() - 1];
        engine->die();
        if (tick)
            m_pool->tick();
        auto gone = call("a", *app, "Documents", {}, CallKind::PropertyGet);
        ASSERT_FALSE(gone.value);
        EXPECT_EQ(gone.value.error().number, errors::ServerGone);
        std::size_t before = m_engines.started();
        auto again = create("a");
        ASSERT_TRUE(again);
        EXPECT_EQ(m_engines.started(), before + 1);
        EXPECT_TRUE(waitUntil([&] { return engine->ended(); }, 5s, 1ms));
        // The objects still held on the dead engine do not keep the new one from being free.
        m_pool->release("a", *again);
        auto other = create("b");
        ASSERT_TRUE(other);
        EXPECT_EQ(m_engines.started(), before + 1) << "the client's new engine was not freed";
        EXPECT_TRUE(print("b", *other, doc("a.rtf"))) << "the new engine does not serve";
    }
}

// An engine that does not start: the application answers CantCreateObject, the pool still
// empties and quits, and a later start is tried again.
TEST_F(EnginePoolTest, AnEngineThatDoesNotStartFailsTheApplicationAndLeavesNothing)
{
    pool();
    m_engines.failStarts(true);
    auto app = create("a");
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().number, errors::CantCreateObject);
    m_pool->tick();
    EXPECT_EQ(m_pool->engineCount(), 0u);
    m_clock.advance(kExitDelay + 1ms);
    EXPECT_TRUE(m_pool->tick());

    m_engines.failStarts(false);
    EXPECT_TRUE(create("a"));
}

// Before a document opens with none other open, an engine past the memory limit is replaced:
// the old one ends before the new one starts, and the document opens on the new one.
TEST_F(EnginePoolTest, AnEnginePastTheMemoryLimitIsReplacedBeforeTheNextDocument)
{
    struct Case {
        const char* name;
        long limitMb, residentMb;
        bool replaced;
    };
    const Case cases[] = {
        {"past the limit", 400, 401, true},
        {"at the limit", 400, 400, false},
        {"no limit", 0, 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pool(Ahead::No, c.limitMb);
        auto app = create("a");
        ASSERT_TRUE(app);
        std::size_t first = m_engines.started() - 1;
        m_engines[first]->setResidentMb(c.residentMb);
        ASSERT_TRUE(print("a", *app, doc("a.rtf")));
        EXPECT_EQ(m_engines.started(), first + (c.replaced ? 2 : 1));
        auto current = m_engines[m_engines.started() - 1];
        EXPECT_EQ(current->opened(), std::vector<std::string> {doc("a.rtf")});
        EXPECT_EQ(current->renderings(), 1);
        if (c.replaced) {
            EXPECT_TRUE(m_engines[first]->ended());
            EXPECT_TRUE(m_engines[first]->opened().empty());
            EXPECT_EQ(m_engines.livingAtStart(first + 1), 0u) << "the two engines lived at once";
        }
    }
}

// A document named ahead is rendered on a second engine of the client's, and its print hands that
// rendering to the printer without the client's engine rendering it; what was never printed goes
// when the client does.
TEST_F(EnginePoolTest, ADocumentNamedAheadIsRenderedOnASecondEngineAndTakenByItsPrint)
{
    pool(Ahead::Yes);
    auto app = create("a");
    ASSERT_TRUE(app);
    ASSERT_TRUE(m_pool->prepare("a", DocumentKind::Text, doc("a.rtf")));
    EXPECT_FALSE(m_pool->prepare("a", DocumentKind::Text, doc("a.rtf"))) << "named twice, rendered twice";
    ASSERT_TRUE(waitUntil([&] { return madeAhead() == 1; }, 5s, 1ms));
    ASSERT_EQ(m_engines.started(), 2u);

    ASSERT_TRUE(print("a", *app, doc("a.rtf")));
    EXPECT_EQ(m_engines[1]->renderings(), 1);
    EXPECT_EQ(m_engines[0]->renderings(), 0) << "the rendering made ahead was not used";
    EXPECT_EQ(madeAhead(), 0u);
    ASSERT_EQ(m_printers.submitted().size(), 1u);
    EXPECT_EQ(m_printers.submitted()[0].title, "a.rtf");

    ASSERT_TRUE(m_pool->prepare("a", DocumentKind::Text, doc("b.rtf")));
    ASSERT_TRUE(waitUntil([&] { return madeAhead() == 1; }, 5s, 1ms));
    m_pool->clientGone("a");
    EXPECT_TRUE(waitUntil([&] { return madeAhead() == 0; }, 5s, 1ms)) << "a rendering never printed was left";
}

// The engine ahead at work is not ended for being free, however long it works within the
// time-out; a rendering finished after its client has gone leaves no file; the engine then ends
// after the idle time.
TEST_F(EnginePoolTest, ARenderingInWorkKeepsItsEngineUntilItIsDone)
{
    pool(Ahead::Yes);
    auto app = create("a");
    ASSERT_TRUE(app);
    m_engines.holdRenderings();
    ASSERT_TRUE(m_pool->prepare("a", DocumentKind::Text, doc("a.rtf")));
    ASSERT_TRUE(waitUntil([&] { return m_engines[1] && m_engines[1]->inRendering(); }, 5s, 1ms));

    m_pool->clientGone("a");
    m_clock.advance(kIdleTime + (kCallTimeout - kIdleTime) / 2);
    EXPECT_TRUE(endedByTicks(0)) << "the client's free engine did not end";
    EXPECT_TRUE(m_engines[1]->alive()) << "the engine ahead ended in the middle of its work";

    m_engines[1]->letGo();
    EXPECT_TRUE(waitUntil([&] { return m_engines[1]->renderings() == 1 && madeAhead() == 0; }, 5s, 1ms))
        << "a rendering for a client that has gone was kept";
    m_clock.advance(kIdleTime + 1ms);
    EXPECT_TRUE(endedByTicks(1));
    EXPECT_TRUE(m_pool->engineCount() == 0);
}

// Only the newest few documents named ahead are kept: older ones are dropped with their files,
// also one in work, and their prints render them on the client's engine.
TEST_F(EnginePoolTest, OnlyTheNewestDocumentsNamedAheadAreKept)
{
    pool(Ahead::Yes);
    auto app = create("a");
    ASSERT_TRUE(app);
    m_engines.holdRenderings();
    ASSERT_TRUE(m_pool->prepare("a", DocumentKind::Text, doc("a.rtf")));
    ASSERT_TRUE(waitUntil([&] { return m_engines[1] && m_engines[1]->inRendering(); }, 5s, 1ms));
    for (const char* name : {"b.rtf", "c.rtf", "d.rtf", "e.rtf"})
        ASSERT_TRUE(m_pool->prepare("a", DocumentKind::Text, doc(name)));
    m_engines[1]->letGo();
    // a (dropped in work), then c, d and e; b was dropped before it began.
    ASSERT_TRUE(waitUntil([&] { return m_engines[1]->renderings() == 4 && madeAhead() == 3; }, 5s, 1ms));
    EXPECT_EQ(m_engines[1]->opened(),
        (std::vector<std::string> {doc("a.rtf"), doc("c.rtf"), doc("d.rtf"), doc("e.rtf")}));

    ASSERT_TRUE(print("a", *app, doc("e.rtf")));
    EXPECT_EQ(m_engines[0]->renderings(), 0);
    ASSERT_TRUE(print("a", *app, doc("b.rtf")));
    EXPECT_EQ(m_engines[0]->renderings(), 1);
    EXPECT_EQ(madeAhead(), 2u);
    EXPECT_EQ(m_printers.submitted().size(), 2u);
}

} // namespace
} // namespace vh::office
