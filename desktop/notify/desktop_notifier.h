// Desktop notifications over org.freedesktop.Notifications on the session bus: a notification
// shown, replaced in place (progress), and the user's answer to it (an action, or its closing).
// With no notification server on the bus every call fails quietly with an error value and the
// caller goes on; nothing waits for a server to appear.
#pragma once

#include "platform/core/result.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

namespace vh::desktop {

struct Notification {
    QString summary;
    QString body; // plain text: escaped here when the server reads markup
    QString icon; // an icon name of the theme ("dropwell") or a file URL
    // Pairs of action key and label, in the order shown ("open", "Open", ...). "default" is the
    // click on the notification itself.
    QStringList actions {};
    // 0 to 100 shows a progress bar where the server draws one ("value" hint); -1 shows none.
    int progress = -1;
    enum class Urgency : std::uint8_t { Low = 0, Normal = 1, Critical = 2 } urgency = Urgency::Normal;
    // Milliseconds; -1 leaves it to the server, 0 keeps it until the user closes it.
    int timeout = -1;
    // Keeps it out of the server's history ("transient" hint): progress that is replaced anyway.
    bool transient = false;
};

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // appName is what the server shows as the sender ("Dropwell"); desktopEntry the .desktop
    // file's name without ".desktop", by which the server finds the icon and settings.
    DesktopNotifier(
        QString appName, QString desktopEntry, QDBusConnection bus = QDBusConnection::sessionBus());

    // Whether a notification server is on the bus (or can be started by it).
    bool available() const;
    // The server's capabilities ("actions", "body-markup", ...); empty without a server.
    QStringList capabilities();

    // Shows `n`, or replaces notification `replaces` (an id this notifier was given) in place.
    // Returns the notification's id. Fails without a server or when the server refuses.
    Result<std::uint32_t> notify(const Notification& n, std::uint32_t replaces = 0);
    // Takes a notification away. Quietly does nothing without a server.
    void close(std::uint32_t id);

    // Escapes the characters the notification markup gives meaning to (&, <, >, quotes).
    static QString escapeMarkup(const QString& text);

signals:
    // The user chose `action` on notification `id` (only for ids this notifier was given).
    void actionInvoked(std::uint32_t id, const QString& action);
    // Notification `id` is gone: 1 expired, 2 dismissed, 3 closed by a call, 4 other.
    void closed(std::uint32_t id, std::uint32_t reason);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    QString m_appName;
    QString m_desktopEntry;
    QDBusConnection m_bus;
    QStringList m_capabilities;
    bool m_capabilitiesKnown = false;
    QList<std::uint32_t> m_ids; // notifications this notifier showed
};

} // namespace vh::desktop
