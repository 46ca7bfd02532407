// The office service on the bus: an adaptor that translates each bus call into the engine pool
// (office/engine_pool.h), and the process around it (signals, the folder for print files).
#include "office/office_service.h"

#include "office/client/wire.h"
#include "office/engine_pool.h"
#include "office/office_model.h"
#include "officeadaptor.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/termination_signals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vh::office {

using automation::ObjectPtr;
using automation::Variant;
namespace errors = automation::errors;
namespace wire = automation::wire;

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

// Print files go into a folder made fresh for this service (mode 0700), never into one that
// someone else could have prepared under a name known in advance. Folders of services and engines
// that were killed go first: living ones hold theirs. "" when none can be made.
std::string makeScratchFolder()
{
    removeAbandonedTempFolders("varnholt-office-", kAbandonedAfter);
    auto folder = makeTempFolder("varnholt-office-print-");
    if (!folder) {
        std::fprintf(
            stderr, "office service: no folder for print files: %s\n", folder.error().description.c_str());
        return {};
    }
    // Held until the process ends. One that cannot be held is used all the same: another
    // service's sweep takes it only after a minute without a change.
    (void)holdFolder(*folder);
    return *folder;
}

// The bus object: each call is answered from the pool, the replies of those that need an engine
// later from the engine's thread. A client is known by its unique bus name.
class Service : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    Service(const ServiceOptions& options, printer::PrinterLayer& printers)
        : m_scratch(makeScratchFolder())
    {
        EngineOptions engine {.program = options.program, .startTimeout = options.startTimeout};
        m_pool = std::make_unique<EnginePool>(PoolOptions {.callTimeout = options.callTimeout,
                                                  .idleTime = options.idleTime,
                                                  .exitDelay = options.exitDelay,
                                                  .engineLimitMb = options.engineLimitMb,
                                                  .renderAhead = options.renderAhead,
                                                  .scratchFolder = m_scratch,
                                                  .printers = &printers},
            [engine] { return Engine::start(engine); });
        m_watcher.setConnection(QDBusConnection::sessionBus());
        m_watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &Service::clientGone);
        connect(&m_tick, &QTimer::timeout, this, &Service::tick);
        m_tick.start(250);
    }
    ~Service() override
    {
        // The engines end before their print files' folder goes.
        m_pool.reset();
        std::error_code ignored;
        if (!m_scratch.empty())
            std::filesystem::remove_all(m_scratch, ignored);
    }

public slots:
    QString CreateObject(const QString& progId)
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
        m_pool->createApplication(
            client.toStdString(), *kind, [request](Result<EnginePool::Created> created) {
                if (!created)
                    return replyError(request, created.error());
                QString handle = QString::fromStdString(created->handle);
                reply(request,
                    wire::encodeValue(Variant(created->object), [&](const ObjectPtr&) { return handle; }));
            });
        return {};
    }

    QString Invoke(
        const QString& handle, int kind, const QString& member, int dispatchId, const QString& arguments)
    {
        QDBusMessage request = message();
        automation::Call call;
        call.kind = static_cast<automation::CallKind>(kind);
        call.member = member.toStdString();
        call.dispatchId = dispatchId;
        auto work
            = [request, call, arguments](Result<ObjectPtr> object, EnginePool::Objects& objects) mutable {
                  if (!object)
                      return replyError(request, object.error());
                  auto decoded = wire::decodeCall(arguments, call.arguments, call.named,
                      [&](const QString& h, const QString&) { return objects.find(h.toStdString()); });
                  if (!decoded)
                      return replyError(request, decoded.error());
                  auto result = (*object)->invoke(call);
                  if (!result)
                      return replyError(request, result.error());
                  reply(request, wire::encodeValue(*result, [&](const ObjectPtr& o) {
                      return QString::fromStdString(objects.add(o));
                  }));
              };
        if (auto posted = m_pool->onObject(request.service().toStdString(), handle.toStdString(), work);
            !posted) {
            sendErrorReply(wire::ErrorName, wire::encodeError(posted.error()));
            return {};
        }
        setDelayedReply(true);
        return {};
    }

    void Release(const QString& handle)
    {
        m_pool->release(message().service().toStdString(), handle.toStdString());
    }

    void Prepare(const QString& progId, const QString& path)
    {
        auto kind = applicationFromProgId(progId.toStdString());
        auto value = wire::decodeValue(path, [](const QString&, const QString&) -> Result<ObjectPtr> {
            return makeError("no object is wanted here");
        });
        auto file = value ? value->get<std::string>() : nullptr;
        if (!m_pool->rendersAhead() || !kind || !file || file->empty())
            return;
        QString client = message().service();
        m_watcher.addWatchedService(client);
        m_pool->prepare(client.toStdString(), documentKindOf(*kind), *file);
    }

private slots:
    void clientGone(const QString& client)
    {
        m_watcher.removeWatchedService(client);
        m_pool->clientGone(client.toStdString());
    }

    void tick()
    {
        // Without its bus (the session has ended) no client can reach or release anything.
        if (!QDBusConnection::sessionBus().isConnected() || m_pool->tick())
            QCoreApplication::quit();
    }

private:
    // Replies from an engine's thread (a connection sends from any thread).
    static void reply(const QDBusMessage& request, const QString& value)
    {
        QDBusConnection::sessionBus().send(request.createReply(value));
    }
    static void replyError(const QDBusMessage& request, const Error& error)
    {
        QDBusConnection::sessionBus().send(
            request.createErrorReply(wire::ErrorName, wire::encodeError(error)));
    }

    QDBusServiceWatcher m_watcher;
    QTimer m_tick;
    std::string m_scratch;
    std::unique_ptr<EnginePool> m_pool;
};

} // namespace

int runOfficeService(const ServiceOptions& options, printer::PrinterLayer& printers)
{
    // The first ending signal lets the service end in order through its event loop (engines
    // reaped, their folders and pipe files removed); a second one ends it at once. Each kills the
    // engines first, so that none outlives the service.
    const int wakeFd = watchTerminationSignals({.inHandler = killAllEngines, .secondSignalEndsAtOnce = true});
    // A write to an engine that has just died must come back as an error the caller turns into
    // 0x800706BE, not end the service with every other client's engine.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<QSocketNotifier> wake;
    if (wakeFd >= 0) {
        wake = std::make_unique<QSocketNotifier>(wakeFd, QSocketNotifier::Read);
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
