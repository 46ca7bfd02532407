// The class factory and the lifetime of converters and of the server.
#include "server/dbus/ferrox_server.h"

#include "server/dbus/converter_object.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace vh::ferrox {

// The scheduler pointer is put into the options before any converter exists, so each converter
// made from m_options.converter shares this server's scheduler.
FerroxServer::FerroxServer(QDBusConnection bus, ServerOptions options, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_options(std::move(options))
{
    m_options.converter.scheduler = &m_scheduler;
    m_watcher = new QDBusServiceWatcher(this);
    m_watcher->setConnection(m_bus);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &FerroxServer::ownerLeft);
    m_idleTimer.setSingleShot(true);
    // The timer starts here because a new server has no converter yet.
    m_idleTimer.setInterval(m_options.linger);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        // The timer is stopped when a converter is created, so this check only guards a timeout
        // that was already queued; while the scheduler is busy it waits another full linger
        // period.
        if (!m_converters.empty())
            return;
        if (m_scheduler.busy())
            m_idleTimer.start(); // a released converter's batch is still unwinding
        else
            emit idle();
    });
    updateIdleTimer();
}

// Only converters still in the map are deleted here; released ones have left the map already and
// go through their own deleteLater.
FerroxServer::~FerroxServer()
{
    for (auto& [path, entry] : m_converters) {
        m_bus.unregisterObject(path);
        delete entry.object;
    }
}

Result<void> FerroxServer::publish()
{
    // The factory object is registered before the name is claimed, so it is there by the time a
    // client can find the name.
    if (!m_bus.registerObject(kFactoryPath, this, QDBusConnection::ExportAllSlots))
        return makeError("cannot register the factory object " + std::string(kFactoryPath), 0, "ferrox");
    if (!m_bus.registerService(kServiceName))
        return makeError("cannot own the bus name " + std::string(kServiceName) + ": "
                + m_bus.lastError().message().toStdString(),
            0, "ferrox");
    return {};
}

QDBusObjectPath FerroxServer::CreateConverter()
{
    // The owner is the caller's unique bus name; a direct C++ call leaves it empty, and such a
    // converter is never watched and skips the owner check on release.
    const QString owner = calledFromDBus() ? message().service() : QString();
    // Ids start at 1 and grow even when registration fails, so a path is never handed out twice.
    const QString path = QStringLiteral("/org/varnholt/Ferrox/Converter/%1").arg(m_nextId++);
    auto* object = new ConverterObject(std::make_unique<cPrinzoConverter>(m_options.converter));
    if (!m_bus.registerObject(path, object, QDBusConnection::ExportAdaptors)) {
        delete object;
        if (calledFromDBus())
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot register %1").arg(path));
        return {};
    }
    m_converters[path] = Entry {object, owner};
    // Watching the owner lets ownerLeft release its converters when it leaves the bus.
    if (!owner.isEmpty())
        m_watcher->addWatchedService(owner);
    updateIdleTimer();
    return QDBusObjectPath(path);
}

void FerroxServer::ReleaseConverter(const QDBusObjectPath& path)
{
    auto it = m_converters.find(path.path());
    if (it == m_converters.end()) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::UnknownObject, QStringLiteral("no converter %1").arg(path.path()));
        return;
    }
    // Only the connection that created a converter may release it.
    if (calledFromDBus() && !it->second.owner.isEmpty() && it->second.owner != message().service()) {
        sendErrorReply(
            QDBusError::AccessDenied, QStringLiteral("%1 belongs to another client").arg(path.path()));
        return;
    }
    release(path.path());
}

// The entry leaves the map before its object is unregistered, so a second release of the same path
// just returns.
void FerroxServer::release(const QString& path)
{
    auto it = m_converters.find(path);
    if (it == m_converters.end())
        return;
    ConverterObject* object = it->second.object;
    const QString owner = it->second.owner;
    m_converters.erase(it);
    m_bus.unregisterObject(path);

    bool ownerHasMore = false;
    // The loop runs after the erase, so the released entry is not counted; an owner holding /1 and
    // /2 keeps its watch when /1 goes.
    for (const auto& [p, e] : m_converters)
        ownerHasMore = ownerHasMore || e.owner == owner;
    if (!owner.isEmpty() && !ownerHasMore)
        m_watcher->removeWatchedService(owner);

    cPrinzoConverter& converter = object->converter();
    if (converter.running()) {
        // Its batch is still running: stop it after the current document and delete the object
        // once the batch has ended.
        converter.Cancel();
        connect(&converter, &cPrinzoConverter::BatchTerminated, object,
            [object] { QTimer::singleShot(0, object, &QObject::deleteLater); });
    } else {
        object->deleteLater();
    }
    updateIdleTimer();
}

void FerroxServer::ownerLeft(const QString& owner)
{
    // Paths are gathered first because release erases entries, which would break a loop over the
    // map itself.
    std::vector<QString> paths;
    for (const auto& [path, entry] : m_converters)
        if (entry.owner == owner)
            paths.push_back(path);
    for (const QString& path : paths)
        release(path);
}

// Called after every change to the map, so the timer runs exactly while the map is empty.
void FerroxServer::updateIdleTimer()
{
    if (m_converters.empty())
        m_idleTimer.start();
    else
        m_idleTimer.stop();
}

} // namespace vh::ferrox
