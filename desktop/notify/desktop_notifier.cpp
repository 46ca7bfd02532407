// Desktop notifications: the calls and signals of org.freedesktop.Notifications.
#include "desktop/notify/desktop_notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace vh::desktop {

namespace {

// The name, object path and interface of the notification server; the signal subscriptions and
// every method call below use the same three.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A server that hangs must not hold up a conversion's end for long.
constexpr int kCallTimeoutMs = 5000;

} // namespace

// Subscribing here, before any notify, means an answer that comes right after the first
// notification still reaches the slots.
DesktopNotifier::DesktopNotifier(QString appName, QString desktopEntry, QDBusConnection bus)
    : m_appName(std::move(appName))
    , m_desktopEntry(std::move(desktopEntry))
    , m_bus(std::move(bus))
{
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(
        kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

// A server counts as there when it is registered now or the bus can start it; if the
// activatable-names call fails, it counts as absent.
bool DesktopNotifier::available() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    auto* bus = m_bus.interface();
    if (bus->isServiceRegistered(kService))
        return true;
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kService);
}

// The first call blocks for at most kCallTimeoutMs; every later call returns the cached list, even
// an empty one from a failed call.
QStringList DesktopNotifier::capabilities()
{
    if (m_capabilitiesKnown)
        return m_capabilities;
    QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    const QDBusReply<QStringList> reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    // Asked once: without a server the answer stays empty rather than costing a call each time.
    m_capabilitiesKnown = true;
    if (reply.isValid())
        m_capabilities = reply.value();
    return m_capabilities;
}

// The urgency goes out as a byte, as the hint requires. Progress is clamped, so 150 is sent as
// 100, and -1 sends no "value" hint at all. A replaces of 0 asks for a new notification.
Result<std::uint32_t> DesktopNotifier::notify(const Notification& n, std::uint32_t replaces)
{
    if (!m_bus.isConnected())
        return makeError("no session bus");
    QVariantMap hints;
    if (!m_desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(n.urgency)));
    if (n.progress >= 0)
        hints.insert(QStringLiteral("value"), qBound(0, n.progress, 100));
    if (n.transient)
        hints.insert(QStringLiteral("transient"), true);
    // The body is escaped only for a server that reads markup, so "a<b" is shown literally on both
    // kinds of server.
    const bool markup = capabilities().contains(QStringLiteral("body-markup"));
    QStringList actions = n.actions;
    // A server without actions shows their labels as buttons that do nothing, or refuses.
    if (!capabilities().contains(QStringLiteral("actions")))
        actions.clear();

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The arguments follow the Notify signature in order: app name, replaced id, icon, summary,
    // body, actions, hints, timeout.
    call << m_appName << QVariant::fromValue(static_cast<uint>(replaces)) << n.icon << n.summary
         << (markup ? escapeMarkup(n.body) : n.body) << actions << hints << n.timeout;
    const QDBusReply<uint> reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid())
        return makeError("notification not shown: " + reply.error().message().toStdString());
    // Replacing in place returns the same id, so it is recorded only once; these ids decide which
    // signals are passed on.
    const std::uint32_t id = reply.value();
    if (!m_ids.contains(id))
        m_ids.push_back(id);
    return id;
}

// The reply is ignored; a server that closes the notification also sends NotificationClosed with
// reason 3, which reaches closed for our ids.
void DesktopNotifier::close(std::uint32_t id)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << QVariant::fromValue(static_cast<uint>(id));
    m_bus.call(call, QDBus::Block, kCallTimeoutMs);
}

QString DesktopNotifier::escapeMarkup(const QString& text)
{
    return text.toHtmlEscaped();
}

// The server broadcasts for every application's notifications; only ids this notifier was given
// are passed on.
void DesktopNotifier::onActionInvoked(uint id, const QString& action)
{
    if (m_ids.contains(id))
        emit actionInvoked(id, action);
}

void DesktopNotifier::onClosed(uint id, uint reason)
{
    if (m_ids.contains(id))
        emit closed(id, reason);
}

} // namespace vh::desktop
