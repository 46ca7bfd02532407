// The notification server twin: the calls of org.freedesktop.Notifications, recorded.
#include "desktop/tests/notification_twin.h"

#include <QDBusMessage>
#include <QTimer>

namespace vh::desktop::testing {

namespace {
// Object path and interface of the notification service; the same string as the interface is also
// registered as the bus name.
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A named connection, so that the destructor disconnects exactly this one.
const QString kConnectionName = QStringLiteral("notification-twin");
} // namespace

uint NotificationServerObject::Notify(const QString& appName, uint replacesId, const QString& icon,
    const QString& summary, const QString& body, const QStringList& actions, const QVariantMap& hints,
    int timeout)
{
    // The record is copied out of the locked block, so that the reply and the later callback use
    // it without holding the lock.
    ShownNotification shown;
    {
        std::lock_guard lock(m_twin.m_mutex);
        // A nonzero replacesId keeps its id, so an update stays the same notification; otherwise
        // ids count up from m_next under the mutex. Example: two calls with 0 give 1 and 2, and a
        // call with 1 gives 1 again.
        const uint id = replacesId != 0 ? replacesId : m_twin.m_next++;
        shown = {appName, id, replacesId, icon, summary, body, actions, hints, timeout};
        // Every call is appended, replacements included, so shown() lists each update as its own
        // entry.
        m_twin.m_shown.push_back(shown);
    }
    // Answered once the reply is out, as a server does when the user clicks.
    if (m_twin.onNotify)
        QTimer::singleShot(0, this, [this, shown] { m_twin.onNotify(m_twin, shown); });
    return shown.id;
}

QStringList NotificationServerObject::GetCapabilities()
{
    return m_twin.m_capabilities;
}

void NotificationServerObject::CloseNotification(uint id)
{
    // Reason 3 is the notification specification's code for a notification closed by a
    // CloseNotification call.
    m_twin.closeNotification(id, 3);
}

QString NotificationServerObject::GetServerInformation(
    QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("Varnholt tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification-twin");
}

NotificationTwin::NotificationTwin(const std::string& address, QStringList capabilities)
    : m_connection(QDBusConnection::connectToBus(QString::fromStdString(address), kConnectionName))
    , m_capabilities(std::move(capabilities))
{
    // Created without a parent and moved to m_thread; deleteLater on finished destroys it in that
    // thread once the destructor has stopped the thread.
    m_object = new NotificationServerObject(*this);
    m_object->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_object, &QObject::deleteLater);
    m_thread.start();
    // Ok only if the connection is up, the object is exported at kPath and the name is taken.
    m_ok = m_connection.isConnected()
        && m_connection.registerObject(kPath, m_object, QDBusConnection::ExportAllSlots)
        && m_connection.registerService(kInterface);
}

NotificationTwin::~NotificationTwin()
{
    // The name and the object are withdrawn before the thread stops, and the connection is closed
    // last, after the object's thread has finished.
    m_connection.unregisterService(kInterface);
    m_connection.unregisterObject(kPath);
    m_thread.quit();
    m_thread.wait();
    QDBusConnection::disconnectFromBus(kConnectionName);
}

std::vector<ShownNotification> NotificationTwin::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

void NotificationTwin::invoke(uint id, const QString& action)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << action;
    m_connection.send(signal);
}

void NotificationTwin::closeNotification(uint id, uint reason)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    m_connection.send(signal);
}

} // namespace vh::desktop::testing
