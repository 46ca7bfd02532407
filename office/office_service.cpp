// The office service: bus front, engine pool and per-engine worker threads.
#include "office/office_service.h"

#include "office/client/wire.h"
#include "office/office_model.h"
#include "office/prepared_prints.h"
#include "officeadaptor.h"
#include "platform/core/files.h"
#include "platform/core/process.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace vh::office {

using automation::ObjectPtr;
using automation::Variant;
namespace errors = automation::errors;
namespace wire = automation::wire;
using Clock = std::chrono::steady_clock;

ServiceOptions serviceOptionsFromEnvironment()
{
    ServiceOptions options;
    auto ms = [](const char* name, std::chrono::milliseconds& target) {
        if (const char* value = std::getenv(name); value && *value)
            target = std::chrono::milliseconds(std::atol(value));
    };
    ms("VARNHOLT_OFFICE_START_TIMEOUT_MS", options.startTimeout);
    ms("VARNHOLT_OFFICE_CALL_TIMEOUT_MS", options.callTimeout);
    ms("VARNHOLT_OFFICE_IDLE_MS", options.idleTime);
    ms("VARNHOLT_OFFICE_EXIT_MS", options.exitDelay);
    if (const char* value = std::getenv("VARNHOLT_OFFICE_ENGINE_LIMIT_MB"); value && *value)
        options.engineLimitMb = std::atol(value);
    if (const char* value = std::getenv("VARNHOLT_OFFICE_AHEAD"); value && *value)
        options.renderAhead = std::string_view(value) != "0";
    std::string program = toolPath("soffice");
    options.program = program == "soffice" ? std::string() : program;
    return options;
}

namespace {

// A folder of the service's or an engine's left this long unchanged, and held by no one, belongs to
// a service that was killed. A folder is held from a moment after it is made.
constexpr std::chrono::seconds kAbandonedAfter {60};

// The resident size of a process in MiB; 0 when it cannot be read.
long residentMb(pid_t pid)
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// Runs the jobs of one engine in order on a thread of its own; records when the current job
// started so that the watchdog can kill an engine that hangs.
class Worker {
public:
    Worker()
        : m_thread([this] { run(); })
    { }
    ~Worker()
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
    std::optional<Clock::time_point> busySince()
    {
        std::lock_guard lock(m_mutex);
        return m_busySince;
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
                m_busySince = Clock::now();
            }
            job();
            std::lock_guard lock(m_mutex);
            m_busySince.reset();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::optional<Clock::time_point> m_busySince;
    bool m_stop = false;
    std::thread m_thread; // last: starts after the members it uses
};

struct Slot {
    std::shared_ptr<EngineContext> context; // engine set by the worker once started
    std::unique_ptr<Worker> worker;
    QString client; // "" while free
    Clock::time_point freeSince = Clock::now();
    bool dead = false;
};

struct Entry {
    QString client;
    std::shared_ptr<Slot> slot;
    ObjectPtr object;
};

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

// Written to when a terminating signal arrives; the event loop then ends the service in order.
int g_wakePipe[2] = {-1, -1};
std::atomic<int> g_signals {0};

void onTerminate(int signal)
{
    killAllEngines();
    // The first signal lets the service end in order through its event loop (engines reaped,
    // their folders and pipe files removed); a second one ends it at once.
    if (g_signals.fetch_add(1) == 0 && g_wakePipe[1] >= 0) {
        char byte = 1;
        if (::write(g_wakePipe[1], &byte, 1) == 1)
            return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class Service : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    Service(const ServiceOptions& options, printer::PrinterLayer& printers)
        : m_options(options)
        , m_printers(printers)
    {
        m_watcher.setConnection(QDBusConnection::sessionBus());
        m_watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &Service::clientGone);
        connect(&m_tick, &QTimer::timeout, this, &Service::tick);
        m_tick.start(250);
        // Print files go into a folder made fresh for this service (mode 0700), never into one
        // that someone else could have prepared under a name known in advance.
        // Folders of services and engines that were killed go first: living ones hold theirs.
        removeAbandonedTempFolders("varnholt-office-", kAbandonedAfter);
        if (auto folder = makeTempFolder("varnholt-office-print-")) {
            m_scratch = *folder;
            // Held until the process ends.
            (void)holdFolder(m_scratch);
        } else
            std::fprintf(stderr, "office service: no folder for print files: %s\n",
                folder.error().description.c_str());
    }
    ~Service() override
    {
        // Every engine ends now; the workers are joined here (their engines' calls end at once),
        // so that each engine's folder and pipe files are gone before the process is.
        std::vector<std::unique_ptr<Worker>> workers;
        {
            std::lock_guard lock(m_mutex);
            // A print waiting for a rendering ahead goes on at once.
            for (auto& [client, store] : m_ahead)
                store->clear();
            for (auto& slot : m_slots) {
                slot->dead = true;
                if (slot->context->engine)
                    slot->context->engine->kill();
                if (slot->worker) {
                    auto context = slot->context;
                    slot->worker->post([context] {
                        disposeModels(*context);
                        context->engine.reset();
                    });
                    workers.push_back(std::move(slot->worker));
                }
            }
            m_slots.clear();
        }
        workers.clear();
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        std::error_code ignored;
        if (!m_scratch.empty())
            std::filesystem::remove_all(m_scratch, ignored);
    }

public slots:
    QString CreateObject(const QString& progId);
    QString Invoke(
        const QString& handle, int kind, const QString& member, int dispatchId, const QString& arguments);
    void Release(const QString& handle);
    void Prepare(const QString& progId, const QString& path);

private slots:
    void clientGone(const QString& client);
    void tick();

private:
    void replyError(const QDBusMessage& message, const Error& error)
    {
        QDBusConnection::sessionBus().send(
            message.createErrorReply(wire::ErrorName, wire::encodeError(error)));
    }
    QString addHandle(const QString& client, const std::shared_ptr<Slot>& slot, const ObjectPtr& object)
    {
        std::lock_guard lock(m_mutex);
        QString handle = QString::number(++m_nextHandle);
        m_entries[handle] = Entry {client, slot, object};
        return handle;
    }
    std::shared_ptr<Slot> slotFor(const QString& client);
    // The print files made ahead for a client (the caller holds m_mutex), and the name its
    // engine for them goes by among the slots: no bus name holds a newline.
    std::shared_ptr<PreparedPrints> aheadFor(const QString& client)
    {
        auto& store = m_ahead[client];
        if (!store)
            store = std::make_shared<PreparedPrints>(m_scratch);
        return store;
    }
    static QString aheadName(const QString& client) { return client + "\nahead"; }
    // Drops what was made ahead for the client and frees its engine (the caller holds m_mutex).
    void dropAhead(const QString& client);
    // On the ahead engine's worker: renders the documents named for `store` until none waits.
    void renderAhead(Slot& slot, PreparedPrints& store);
    Result<void> renewEngine(const std::weak_ptr<Slot>& weak);
    void releaseClient(const QString& client, const std::shared_ptr<Slot>& slot);
    // Ends a slot's engine and worker (the caller holds m_mutex).
    void retire(const std::shared_ptr<Slot>& slot)
    {
        slot->dead = true;
        if (slot->context && slot->context->engine)
            slot->context->engine->kill();
        auto worker = std::move(slot->worker);
        if (worker) {
            auto context = slot->context;
            worker->post([context] {
                if (context) {
                    disposeModels(*context);
                    context->engine.reset();
                }
            });
            // Joining waits for the engine's last call, which the kill above has ended.
            std::thread([worker = std::shared_ptr<Worker>(std::move(worker))] {}).detach();
        }
    }

    ServiceOptions m_options;
    printer::PrinterLayer& m_printers;
    QDBusServiceWatcher m_watcher;
    QTimer m_tick;
    std::string m_scratch;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Slot>> m_slots;
    std::map<QString, Entry> m_entries;
    std::map<QString, std::shared_ptr<PreparedPrints>> m_ahead;
    long m_nextHandle = 0;
    Clock::time_point m_emptySince = Clock::now();
};

std::shared_ptr<Slot> Service::slotFor(const QString& client)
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
        if (!slot->dead && slot->client.isEmpty()) {
            slot->client = client;
            return slot;
        }
    auto slot = std::make_shared<Slot>();
    slot->context = std::make_shared<EngineContext>();
    slot->context->printers = &m_printers;
    slot->context->scratchFolder = m_scratch;
    slot->context->renewEngine = [this, weak = std::weak_ptr<Slot>(slot)] { return renewEngine(weak); };
    slot->worker = std::make_unique<Worker>();
    slot->client = client;
    m_slots.push_back(slot);
    return slot;
}

// On the slot's worker, between documents. The old engine ends before the new one starts, so the
// two never hold their memory at once.
Result<void> Service::renewEngine(const std::weak_ptr<Slot>& weak)
{
    auto slot = weak.lock();
    if (!slot || m_options.engineLimitMb <= 0)
        return {};
    std::shared_ptr<Engine> old;
    {
        std::lock_guard lock(m_mutex);
        auto& engine = slot->context->engine;
        if (slot->dead || !engine || !engine->alive() || residentMb(engine->pid()) <= m_options.engineLimitMb)
            return {};
        old = std::move(engine);
    }
    old.reset();
    auto engine = Engine::start({.program = m_options.program, .startTimeout = m_options.startTimeout});
    std::lock_guard lock(m_mutex);
    if (!engine) {
        // Without an engine every call answers ServerGone; the client's next application object
        // starts one again.
        return engine.error();
    }
    if (slot->dead)
        return automation::automationError(errors::ServerGone,
            "The remote procedure call failed: the application has been closed. Start the conversion again.",
            "Office");
    slot->context->engine = std::shared_ptr<Engine>(std::move(*engine));
    return {};
}

QString Service::CreateObject(const QString& progId)
{
    QDBusMessage request = message();
    auto kind = applicationFromProgId(progId.toStdString());
    if (!kind) {
        sendErrorReply(wire::ErrorName,
            wire::encodeError(automation::automationError(errors::CantCreateObject,
                "ActiveX component can't create object: unknown application \"" + progId.toStdString()
                    + "\".")));
        return {};
    }
    setDelayedReply(true);
    QString client = request.service();
    m_watcher.addWatchedService(client);
    auto slot = slotFor(client);
    ServiceOptions options = m_options;
    slot->worker->post([this, slot, client, request, kind = *kind, options] {
        if (!slot->context->engine) {
            auto engine = Engine::start({.program = options.program, .startTimeout = options.startTimeout});
            std::lock_guard lock(m_mutex);
            if (!engine) {
                // The next tick retires the slot with its worker, so a service that could not
                // start an engine still quits once it is unused.
                slot->dead = true;
                replyError(request, engine.error());
                return;
            }
            slot->context->engine = std::shared_ptr<Engine>(std::move(*engine));
        } else if (!slot->context->engine->alive()) {
            // The engine died after this slot was chosen; its objects answer ServerGone and a
            // new engine must not take their place under them.
            replyError(request,
                automation::automationError(errors::ServerGone,
                    "The office engine has gone away while the application was being created. Try "
                    "again; the service starts a new engine.",
                    "Office"));
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            slot->context->prepared = options.renderAhead ? aheadFor(client) : nullptr;
        }
        // A print waits for its document's rendering in work on the other engine rather than
        // render it a second time beside it, but never into the caller's time-out.
        slot->context->preparedWait = options.callTimeout / 2;
        ObjectPtr app = makeApplication(kind, slot->context);
        QString handle = addHandle(client, slot, app);
        QString value = wire::encodeValue(Variant(app), [&](const ObjectPtr&) { return handle; });
        QDBusConnection::sessionBus().send(request.createReply(value));
    });
    return {};
}

QString Service::Invoke(
    const QString& handle, int kind, const QString& member, int dispatchId, const QString& arguments)
{
    QDBusMessage request = message();
    std::shared_ptr<Slot> slot;
    ObjectPtr object;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(handle);
        if (it != m_entries.end() && it->second.client == request.service()) {
            slot = it->second.slot;
            object = it->second.object;
        }
    }
    auto goneError = automation::automationError(errors::ServerGone,
        "The remote procedure call failed: the application has been closed. Start the conversion again.",
        "Office");
    if (!slot || slot->dead || !slot->worker) {
        sendErrorReply(wire::ErrorName, wire::encodeError(goneError));
        return {};
    }
    setDelayedReply(true);
    QString client = request.service();
    slot->worker->post([this, slot, object, client, request, kind, member, dispatchId, arguments, goneError] {
        // Every object of an engine that has gone answers ServerGone, also those that would not
        // need the engine for this call.
        if (!slot->context->engine || !slot->context->engine->alive()) {
            replyError(request, goneError);
            return;
        }
        automation::Call call;
        call.kind = static_cast<automation::CallKind>(kind);
        call.member = member.toStdString();
        call.dispatchId = dispatchId;
        auto decoded = wire::decodeCall(arguments, call.arguments, call.named,
            [&](const QString& h, const QString&) -> Result<ObjectPtr> {
                std::lock_guard lock(m_mutex);
                auto it = m_entries.find(h);
                if (it == m_entries.end() || it->second.client != client)
                    return goneError;
                return it->second.object;
            });
        if (!decoded) {
            replyError(request, decoded.error());
            return;
        }
        auto result = object->invoke(call);
        if (!result) {
            replyError(request, result.error());
            return;
        }
        QString value
            = wire::encodeValue(*result, [&](const ObjectPtr& o) { return addHandle(client, slot, o); });
        QDBusConnection::sessionBus().send(request.createReply(value));
    });
    return {};
}

void Service::Release(const QString& handle)
{
    QString client = message().service();
    std::shared_ptr<Slot> slot;
    ObjectPtr object;
    bool last = true;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(handle);
        if (it == m_entries.end() || it->second.client != client)
            return;
        slot = it->second.slot;
        object = std::move(it->second.object);
        m_entries.erase(it);
        // The slot is free once the client holds nothing on it; objects it still holds on an
        // engine that has gone do not keep its new engine from going idle.
        for (const auto& [h, entry] : m_entries)
            if (entry.client == client && entry.slot == slot)
                last = false;
    }
    // Objects go on the engine's thread, where their documents are closed.
    if (slot->worker)
        slot->worker->post([object = std::move(object)]() mutable { object.reset(); });
    if (last)
        releaseClient(client, slot);
}

void Service::releaseClient(const QString& client, const std::shared_ptr<Slot>& slot)
{
    std::lock_guard lock(m_mutex);
    if (slot->worker) {
        auto context = slot->context;
        slot->worker->post([context] {
            disposeModels(*context);
            context->prepared.reset();
        });
    }
    if (slot->client == client) {
        slot->client.clear();
        slot->freeSince = Clock::now();
    }
    dropAhead(client);
}

void Service::dropAhead(const QString& client)
{
    if (auto it = m_ahead.find(client); it != m_ahead.end()) {
        it->second->clear();
        m_ahead.erase(it);
    }
    for (auto& slot : m_slots)
        if (slot->client == aheadName(client)) {
            slot->client.clear();
            slot->freeSince = Clock::now();
        }
}

void Service::Prepare(const QString& progId, const QString& path)
{
    auto kind = applicationFromProgId(progId.toStdString());
    auto value = wire::decodeValue(path, [](const QString&, const QString&) -> Result<ObjectPtr> {
        return makeError("no object is wanted here");
    });
    auto file = value ? value->get<std::string>() : nullptr;
    if (!m_options.renderAhead || m_scratch.empty() || !kind || !file || file->empty())
        return;
    QString client = message().service();
    m_watcher.addWatchedService(client);
    std::shared_ptr<PreparedPrints> store;
    {
        std::lock_guard lock(m_mutex);
        store = aheadFor(client);
    }
    if (!store->add(documentKindOf(*kind), *file))
        return;
    auto slot = slotFor(aheadName(client));
    slot->worker->post([this, slot, store] { renderAhead(*slot, *store); });
}

void Service::renderAhead(Slot& slot, PreparedPrints& store)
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
            auto started
                = Engine::start({.program = m_options.program, .startTimeout = m_options.startTimeout});
            std::lock_guard lock(m_mutex);
            if (!started)
                slot.dead = true; // retired at the next tick; the client renders its documents itself
            else if (!slot.dead)
                engine = slot.context->engine = std::shared_ptr<Engine>(std::move(*started));
        }
        auto request = store.next();
        if (!request)
            return;
        if (engine && !dead && engine->alive())
            renderDocumentAhead(*engine, store, *request);
        store.finished(*request);
    }
}

void Service::clientGone(const QString& client)
{
    m_watcher.removeWatchedService(client);
    std::vector<std::pair<std::shared_ptr<Slot>, ObjectPtr>> dropped;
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
    for (auto& [slot, object] : dropped)
        if (slot->worker)
            slot->worker->post([object = std::move(object)]() mutable { object.reset(); });
    std::vector<std::shared_ptr<Slot>> owned;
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

void Service::tick()
{
    // Without its bus (the session has ended) no client can reach or release anything.
    if (!QDBusConnection::sessionBus().isConnected()) {
        QCoreApplication::quit();
        return;
    }
    std::lock_guard lock(m_mutex);
    auto now = Clock::now();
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
        auto engineBusy = slot->context->engine ? slot->context->engine->busySince() : std::nullopt;
        if (engineBusy && now - *engineBusy > m_options.callTimeout) {
            std::fprintf(stderr, "office service: engine %d killed: a call took longer than %lld s\n",
                int(slot->context->engine->pid()),
                static_cast<long long>(m_options.callTimeout.count() / 1000));
            retire(slot);
            continue;
        }
        if (slot->context->engine && !slot->context->engine->alive()) {
            retire(slot);
            continue;
        }
        if (slot->client.isEmpty() && !busy && now - slot->freeSince > m_options.idleTime)
            retire(slot);
    }
    std::erase_if(m_slots, [](const auto& slot) { return slot->dead && !slot->worker; });
    // Dead slots whose objects are still held stay in the entries only.
    bool empty = m_slots.empty() && m_entries.empty();
    if (!empty)
        m_emptySince = now;
    else if (now - m_emptySince > m_options.exitDelay)
        QCoreApplication::quit();
}

} // namespace

int runOfficeService(const ServiceOptions& options, printer::PrinterLayer& printers)
{
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_wakePipe[0] = g_wakePipe[1] = -1;
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);
    std::signal(SIGHUP, onTerminate);
    // A write to an engine that has just died must come back as an error the caller turns into
    // 0x800706BE, not end the service with every other client's engine.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<QSocketNotifier> wake;
    if (g_wakePipe[0] >= 0) {
        wake = std::make_unique<QSocketNotifier>(g_wakePipe[0], QSocketNotifier::Read);
        QObject::connect(wake.get(), &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "office service: no session bus\n");
        return 1;
    }
    Service service(options, printers);
    new OfficeAdaptor(&service); // owned by the service
    if (!bus.registerObject("/org/varnholt/Office", &service)) {
        std::fprintf(stderr, "office service: cannot register the object\n");
        return 1;
    }
    if (!bus.registerService("org.varnholt.Office")) {
        std::fprintf(stderr, "office service: the name org.varnholt.Office is taken\n");
        return 1;
    }
    int code = QCoreApplication::exec();
    bus.unregisterService("org.varnholt.Office");
    killAllEngines();
    return code;
}

} // namespace vh::office

#include "office_service.moc"
