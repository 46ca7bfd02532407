// The engine pool: slots of one engine and one worker thread each, handed to clients, watched by
// tick().
#include "office/engine_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <optional>
#include <thread>
#include <unistd.h>

namespace vh::office {

using automation::ObjectPtr;
namespace errors = automation::errors;
using TimePoint = std::chrono::steady_clock::time_point;

// Runs the jobs of one engine in order on a thread of its own; records when the current job
// started, so that the watchdog leaves an engine at work alone.
class PoolWorker {
public:
    explicit PoolWorker(PoolClock now)
        : m_now(std::move(now))
        , m_thread([this] { run(); })
    { }
    ~PoolWorker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_all();
    }
    // When the running job started; nullopt when idle.
    std::optional<TimePoint> busySince()
    {
        std::lock_guard lock(m_mutex);
        return m_busySince;
    }
    // Whether a job runs or waits.
    bool hasWork()
    {
        std::lock_guard lock(m_mutex);
        return m_busySince || !m_jobs.empty();
    }

private:
    void run()
    {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                m_busySince = m_now();
            }
            job();
            std::lock_guard lock(m_mutex);
            m_busySince.reset();
        }
    }

    PoolClock m_now;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::optional<TimePoint> m_busySince;
    bool m_stop = false;
    std::thread m_thread; // last: starts after the members it uses
};

struct PoolSlot {
    std::shared_ptr<EngineContext> context; // engine set on the worker once started
    std::shared_ptr<PoolWorker> worker; // null once retired
    std::string client; // "" while free
    TimePoint freeSince;
    bool dead = false; // retired, or its engine did not start (retired at the next tick)
};

namespace {

// The name a client's engine for rendering ahead goes by among the slots: no bus name holds a
// newline.
std::string aheadName(const std::string& client)
{
    return client + "\nahead";
}

// A sheet the batch printer leaves out: its used area is one blank cell and it has no chart.
bool blankSheet(Engine& engine, DocumentId workbook, long sheet)
{
    auto area = engine.usedArea(workbook, sheet);
    if (!area || area->cellCount() != 1)
        return false;
    auto value = engine.cell(workbook, sheet, area->firstColumn, area->firstRow);
    auto text = value ? value->toString() : Result<std::string>(value.error());
    auto charts = engine.chartCount(workbook, sheet);
    return text && text->empty() && charts && *charts == 0;
}

// Renders one document named ahead as the client's print will want it: a workbook sheet by
// sheet, anything else whole. A document that fails here is simply rendered by the client's own
// engine, which reports its error.
void renderDocumentAhead(Engine& engine, PreparedPrints& store, const PreparedPrints::Request& request)
{
    const FileStamp stamp = FileStamp::of(request.path);
    auto document = engine.open(request.path, request.kind);
    if (!document)
        return;
    auto render = [&](std::optional<long> sheet) {
        std::string file = store.fileFor(request);
        if (engine.exportPdf(*document, file, sheet))
            store.made(request, stamp, sheet, file);
        else
            ::unlink(file.c_str());
    };
    if (request.kind == DocumentKind::Spreadsheet) {
        auto sheets = engine.sheetCount(*document);
        for (long sheet = 0; sheets && sheet < *sheets && engine.alive(); ++sheet)
            if (!blankSheet(engine, *document, sheet))
                render(sheet);
    } else {
        render(std::nullopt);
    }
    (void)engine.close(*document);
}

} // namespace

EnginePool::EnginePool(PoolOptions options, Starter start, PoolClock now)
    : m_options(std::move(options))
    , m_start(std::move(start))
    , m_now(std::move(now))
    , m_emptySince(m_now())
{ }

EnginePool::~EnginePool()
{
    // Every engine ends now; the workers are joined here (their engines' calls end at once), so
    // that each engine's folder and pipe files are gone before the pool is.
    std::vector<std::shared_ptr<PoolWorker>> workers;
    {
        std::lock_guard lock(m_mutex);
        // A print waiting for a rendering ahead goes on at once.
        for (auto& [client, store] : m_ahead)
            store->clear();
        for (auto& slot : m_slots)
            retire(slot, &workers);
        m_slots.clear();
    }
    workers.clear();
    std::unique_lock lock(m_mutex);
    m_retired.wait(lock, [&] { return m_retiring == 0; });
    m_entries.clear();
}

Error EnginePool::applicationGone()
{
    return automation::automationError(errors::ServerGone,
        "The remote procedure call failed: the application has been closed. Start the conversion again.",
        "Office");
}

void EnginePool::retire(const SlotPtr& slot, std::vector<std::shared_ptr<PoolWorker>>* joinHere)
{
    slot->dead = true;
    if (slot->context->engine)
        slot->context->engine->kill();
    auto worker = std::move(slot->worker);
    if (!worker)
        return;
    worker->post([context = slot->context] {
        disposeModels(*context);
        context->engine.reset();
    });
    if (joinHere) {
        joinHere->push_back(std::move(worker));
        return;
    }
    // Joining waits for the engine's last call, which the kill above has ended; the pool's end
    // waits for it.
    ++m_retiring;
    std::thread([this, worker = std::move(worker)]() mutable {
        worker.reset();
        std::lock_guard lock(m_mutex);
        --m_retiring;
        m_retired.notify_all();
    }).detach();
}

EnginePool::SlotPtr EnginePool::slotFor(const std::string& client)
{
    std::lock_guard lock(m_mutex);
    // An engine that died since the last tick is retired here, so that no new object is made on
    // it: the client's next object gets a live engine.
    for (auto& slot : m_slots)
        if (!slot->dead && slot->context->engine && !slot->context->engine->alive())
            retire(slot);
    for (auto& slot : m_slots)
        if (!slot->dead && slot->client == client)
            return slot;
    for (auto& slot : m_slots)
        if (!slot->dead && slot->client.empty()) {
            slot->client = client;
            return slot;
        }
    auto slot = std::make_shared<PoolSlot>();
    slot->context = std::make_shared<EngineContext>();
    slot->context->printers = m_options.printers;
    slot->context->scratchFolder = m_options.scratchFolder;
    slot->context->renewEngine = [this, weak = std::weak_ptr<PoolSlot>(slot)] { return renewEngine(weak); };
    slot->worker = std::make_shared<PoolWorker>(m_now);
    slot->client = client;
    slot->freeSince = m_now();
    m_slots.push_back(slot);
    return slot;
}

std::string EnginePool::addHandle(const std::string& client, const SlotPtr& slot, const ObjectPtr& object)
{
    std::lock_guard lock(m_mutex);
    std::string handle = std::to_string(++m_nextHandle);
    m_entries[handle] = Entry {client, slot, object};
    return handle;
}

Result<void> EnginePool::startEngine(PoolSlot& slot)
{
    auto engine = m_start();
    std::lock_guard lock(m_mutex);
    if (!engine)
        return engine.error();
    if (slot.dead)
        return applicationGone();
    slot.context->engine = std::shared_ptr<Engine>(std::move(*engine));
    return {};
}

// The old engine ends before the new one starts, so the two never hold their memory at once.
Result<void> EnginePool::renewEngine(const std::weak_ptr<PoolSlot>& weak)
{
    auto slot = weak.lock();
    if (!slot || m_options.engineLimitMb <= 0)
        return {};
    std::shared_ptr<Engine> old;
    {
        std::lock_guard lock(m_mutex);
        auto& engine = slot->context->engine;
        if (slot->dead || !engine || !engine->alive() || engine->residentMb() <= m_options.engineLimitMb)
            return {};
        old = std::move(engine);
    }
    old.reset();
    // Without an engine every call answers ServerGone; the client's next application object
    // starts one again.
    return startEngine(*slot);
}

void EnginePool::createApplication(
    const std::string& client, ApplicationKind kind, std::function<void(Result<Created>)> done)
{
    auto slot = slotFor(client);
    slot->worker->post([this, slot, client, kind, done = std::move(done)] {
        if (!slot->context->engine) {
            if (auto started = startEngine(*slot); !started) {
                // The next tick retires the slot with its worker, so a service that could not
                // start an engine still quits once it is unused.
                std::lock_guard lock(m_mutex);
                slot->dead = true;
                done(started.error());
                return;
            }
        } else if (!slot->context->engine->alive()) {
            // The engine died after this slot was chosen; its objects answer ServerGone and a
            // new engine must not take their place under them.
            done(automation::automationError(errors::ServerGone,
                "The office engine has gone away while the application was being created. Try "
                "again; the service starts a new engine.",
                "Office"));
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            slot->context->prepared = m_options.renderAhead ? aheadFor(client) : nullptr;
        }
        // A print waits for its document's rendering in work on the other engine rather than
        // render it a second time beside it, but never into the caller's time-out.
        slot->context->preparedWait = m_options.callTimeout / 2;
        ObjectPtr app = makeApplication(kind, slot->context);
        done(Created {addHandle(client, slot, app), app});
    });
}

EnginePool::Objects::Objects(EnginePool& pool, std::string client, std::shared_ptr<PoolSlot> slot)
    : m_pool(pool)
    , m_client(std::move(client))
    , m_slot(std::move(slot))
{ }

Result<ObjectPtr> EnginePool::Objects::find(const std::string& handle) const
{
    std::lock_guard lock(m_pool.m_mutex);
    auto it = m_pool.m_entries.find(handle);
    if (it == m_pool.m_entries.end() || it->second.client != m_client)
        return applicationGone();
    return it->second.object;
}

std::string EnginePool::Objects::add(const ObjectPtr& object)
{
    return m_pool.addHandle(m_client, m_slot, object);
}

Result<void> EnginePool::onObject(const std::string& client, const std::string& handle, Work work)
{
    SlotPtr slot;
    ObjectPtr object;
    std::shared_ptr<PoolWorker> worker;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(handle);
        if (it != m_entries.end() && it->second.client == client) {
            slot = it->second.slot;
            object = it->second.object;
            if (!slot->dead)
                worker = slot->worker;
        }
    }
    if (!worker)
        return applicationGone();
    worker->post([this, slot, object, client, work = std::move(work)] {
        Objects objects(*this, client, slot);
        // Every object of an engine that has gone answers ServerGone, also those that would not
        // need the engine for this call.
        if (!slot->context->engine || !slot->context->engine->alive())
            work(applicationGone(), objects);
        else
            work(object, objects);
    });
    return {};
}

void EnginePool::release(const std::string& client, const std::string& handle)
{
    SlotPtr slot;
    ObjectPtr object;
    std::shared_ptr<PoolWorker> worker;
    bool last = true;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(handle);
        if (it == m_entries.end() || it->second.client != client)
            return;
        slot = it->second.slot;
        object = std::move(it->second.object);
        worker = slot->worker;
        m_entries.erase(it);
        // The slot is free once the client holds nothing on it; objects it still holds on an
        // engine that has gone do not keep its new engine from going idle.
        for (const auto& [h, entry] : m_entries)
            if (entry.client == client && entry.slot == slot)
                last = false;
    }
    // Objects go on the engine's thread, where their documents are closed.
    if (worker)
        worker->post([object = std::move(object)]() mutable { object.reset(); });
    if (last)
        releaseClient(client, slot);
}

void EnginePool::releaseClient(const std::string& client, const SlotPtr& slot)
{
    std::lock_guard lock(m_mutex);
    if (slot->worker) {
        slot->worker->post([context = slot->context] {
            disposeModels(*context);
            context->prepared.reset();
        });
    }
    if (slot->client == client) {
        slot->client.clear();
        slot->freeSince = m_now();
    }
    dropAhead(client);
}

std::shared_ptr<PreparedPrints> EnginePool::aheadFor(const std::string& client)
{
    auto& store = m_ahead[client];
    if (!store)
        store = std::make_shared<PreparedPrints>(m_options.scratchFolder);
    return store;
}

void EnginePool::dropAhead(const std::string& client)
{
    if (auto it = m_ahead.find(client); it != m_ahead.end()) {
        it->second->clear();
        m_ahead.erase(it);
    }
    for (auto& slot : m_slots)
        if (slot->client == aheadName(client)) {
            slot->client.clear();
            slot->freeSince = m_now();
        }
}

bool EnginePool::prepare(const std::string& client, DocumentKind kind, const std::string& path)
{
    if (!rendersAhead() || path.empty())
        return false;
    std::shared_ptr<PreparedPrints> store;
    {
        std::lock_guard lock(m_mutex);
        store = aheadFor(client);
    }
    if (!store->add(kind, path))
        return false;
    auto slot = slotFor(aheadName(client));
    slot->worker->post([this, slot, store] { renderAhead(*slot, *store); });
    return true;
}

void EnginePool::renderAhead(PoolSlot& slot, PreparedPrints& store)
{
    while (store.waiting()) {
        // Between documents, as for a client's engine: one that has grown is replaced. A
        // document is taken on only once the engine is up, so that no print waits for an
        // engine's start: until then the client's engine renders it.
        if (slot.context->renewEngine)
            (void)slot.context->renewEngine();
        std::shared_ptr<Engine> engine;
        bool dead = false;
        {
            std::lock_guard lock(m_mutex);
            engine = slot.context->engine;
            dead = slot.dead;
        }
        if (!engine && !dead) {
            auto started = startEngine(slot);
            std::lock_guard lock(m_mutex);
            if (!started)
                slot.dead = true; // retired at the next tick; the client renders its documents itself
            engine = slot.context->engine;
            dead = slot.dead;
        }
        auto request = store.next();
        if (!request)
            return;
        if (engine && !dead && engine->alive())
            renderDocumentAhead(*engine, store, *request);
        store.finished(*request);
    }
}

void EnginePool::clientGone(const std::string& client)
{
    std::vector<std::pair<SlotPtr, ObjectPtr>> dropped;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->second.client == client) {
                dropped.emplace_back(it->second.slot, std::move(it->second.object));
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& [slot, object] : dropped) {
        std::shared_ptr<PoolWorker> worker;
        {
            std::lock_guard lock(m_mutex);
            worker = slot->worker;
        }
        if (worker)
            worker->post([object = std::move(object)]() mutable { object.reset(); });
    }
    std::vector<SlotPtr> owned;
    {
        std::lock_guard lock(m_mutex);
        for (auto& slot : m_slots)
            if (slot->client == client)
                owned.push_back(slot);
    }
    for (auto& slot : owned)
        releaseClient(client, slot);
    std::lock_guard lock(m_mutex);
    dropAhead(client);
}

bool EnginePool::tick()
{
    std::lock_guard lock(m_mutex);
    auto now = m_now();
    for (auto& slot : m_slots) {
        if (slot->dead && slot->worker) {
            retire(slot); // its engine did not start
            continue;
        }
        if (slot->dead || !slot->worker)
            continue;
        // An engine call that outlives the time-out: the engine is killed, the call and every
        // later one on its objects answer ServerGone, and the client's next object gets a new
        // engine. Only the engine's own time counts: a print that first waited for its rendering
        // ahead, then renders the document itself, has the whole time-out for that.
        auto busy = slot->worker->busySince();
        auto& engine = slot->context->engine;
        auto engineBusy = engine ? engine->busySince() : std::nullopt;
        if (engineBusy && now - *engineBusy > m_options.callTimeout) {
            std::fprintf(stderr, "office service: engine %d killed: a call took longer than %lld s\n",
                int(engine->pid()), static_cast<long long>(m_options.callTimeout.count() / 1000));
            retire(slot);
            continue;
        }
        if (engine && !engine->alive()) {
            retire(slot);
            continue;
        }
        if (slot->client.empty() && !busy && now - slot->freeSince > m_options.idleTime)
            retire(slot);
    }
    std::erase_if(m_slots, [](const auto& slot) { return slot->dead && !slot->worker; });
    // Dead slots whose objects are still held stay in the entries only.
    bool empty = m_slots.empty() && m_entries.empty();
    if (!empty)
        m_emptySince = now;
    else if (now - m_emptySince > m_options.exitDelay)
        return true;
    return false;
}

std::size_t EnginePool::engineCount()
{
    std::lock_guard lock(m_mutex);
    return std::size_t(
        std::count_if(m_slots.begin(), m_slots.end(), [](const auto& slot) { return !slot->dead; }));
}

std::size_t EnginePool::busyEngines()
{
    std::lock_guard lock(m_mutex);
    return std::size_t(std::count_if(m_slots.begin(), m_slots.end(),
        [](const auto& slot) { return !slot->dead && slot->worker && slot->worker->hasWork(); }));
}

} // namespace vh::office
